// The registry hive over SQLite: schema, key paths folded for case-insensitive look-up, cached
// statements and the write transactions that let many processes share one database.
//
// Tables: keys(id, root, parent, name, name_folded, path_folded) and vals(id, key, name,
// name_folded, type, data). path_folded is the folded path below the root ("" for the root key
// itself), so that a value is found with one indexed statement and a key's subtree is one range
// of that index ("a\b" and everything starting with "a\b\"). Row ids give the creation order of
// keys and the order in which values were first stored. A database is recognised as a hive by
// its application id; any other file is refused and never written to.
#include "platform/registry_hive.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/database.h"
#include "platform/database_watch.h"
#include "platform/files.h"
#include "platform/registry_hive_upgrade.h"
#include "platform/registry_names.h"

namespace quillora::platform {
namespace {

constexpr int kApplicationId = 0x51524547;  // "QREG"
constexpr int kSchemaVersion = kHiveSchemaVersion;

constexpr const char* kSchema = R"sql(
CREATE TABLE keys(
  id INTEGER PRIMARY KEY,
  root INTEGER NOT NULL,
  parent INTEGER,
  name TEXT NOT NULL,
  name_folded TEXT NOT NULL,
  path_folded TEXT NOT NULL,
  UNIQUE(root, path_folded));
CREATE INDEX keys_parent ON keys(parent, id);
CREATE TABLE vals(
  id INTEGER PRIMARY KEY,
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  name_folded TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, name_folded));
INSERT INTO keys(root, parent, name, name_folded, path_folded) VALUES
  (2147483648, NULL, '', '', ''), (2147483649, NULL, '', '', ''),
  (2147483650, NULL, '', '', ''), (2147483651, NULL, '', '', '');
)sql";

// Statements kept prepared for the life of the connection.
enum Stmt {
  kFindKey,
  kGetValue,
  kInsertKey,
  kUpsertValue,
  kDeleteValue,
  kDeleteSubtreeValues,
  kDeleteSubtreeKeys,
  kSubKeys,
  kValues,
  kKeyRow,
  kStmtCount,
};

constexpr const char* kStmtSql[kStmtCount] = {
    "SELECT id FROM keys WHERE root=?1 AND path_folded=?2",
    "SELECT v.name, v.type, v.data FROM keys k JOIN vals v ON v.key=k.id "
    "WHERE k.root=?1 AND k.path_folded=?2 AND v.name_folded=?3",
    "INSERT INTO keys(root, parent, name, name_folded, path_folded) VALUES(?1,?2,?3,?4,?5)",
    "INSERT INTO vals(key, name, name_folded, type, data) VALUES(?1,?2,?3,?4,?5) "
    "ON CONFLICT(key, name_folded) DO UPDATE SET type=excluded.type, data=excluded.data",
    "DELETE FROM vals WHERE key=?1 AND name_folded=?2",
    "DELETE FROM vals WHERE key IN (SELECT id FROM keys WHERE root=?1 AND "
    "(path_folded=?2 OR (path_folded>=?2||'\\' AND path_folded<?2||']')))",
    "DELETE FROM keys WHERE root=?1 AND "
    "(path_folded=?2 OR (path_folded>=?2||'\\' AND path_folded<?2||']'))",
    "SELECT name FROM keys WHERE parent=?1 ORDER BY id",
    "SELECT name, type, data FROM vals WHERE key=?1 ORDER BY id",
    "SELECT parent, name FROM keys WHERE id=?1",
};

// Names fold as Windows folds them, over the Basic Multilingual Plane (registry_names.h).
std::string Fold(std::string_view text) { return FoldedRegistryName(text); }

// Splits "a\b\c" into its parts; a leading or trailing "\" is dropped. nullopt for an empty
// part in the middle ("a\\b"), which names no key.
std::optional<std::vector<std::string_view>> SplitKey(std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  std::vector<std::string_view> parts;
  if (key.empty()) return parts;
  size_t start = 0;
  while (true) {
    size_t end = key.find('\\', start);
    std::string_view part = key.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty()) return std::nullopt;
    parts.push_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// The folded path of a key ("SOFTWARE\VB AND VBA PROGRAM SETTINGS\..."), nullopt when
// malformed. Each name is folded on its own, as each is stored.
std::optional<std::string> FoldedPath(std::string_view key) {
  auto parts = SplitKey(key);
  if (!parts) return std::nullopt;
  std::string path;
  for (size_t i = 0; i < parts->size(); ++i) {
    if (i) path += '\\';
    path += Fold((*parts)[i]);
  }
  return path;
}

// The length of UTF-8 text in UTF-16 units, as Windows counts the characters of a name: a
// letter beyond the Basic Multilingual Plane counts twice.
size_t WindowsChars(std::string_view text) {
  size_t n = 0;
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

// The key a read is remembered under: the root, the folded path and (for a value) the folded
// name, each part kept apart by its length so that no two reads share a key.
// Numbers for RegistryHive::Generation, unique in the process.
std::uint64_t NewGeneration() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

std::string CacheKey(RootKey root, std::string_view folded_path, std::string_view folded_name) {
  std::string key = std::to_string(static_cast<std::uint32_t>(root));
  key += ':';
  key += std::to_string(folded_path.size());
  key += ':';
  key += folded_path;
  key += folded_name;
  return key;
}

size_t BytesOf(const RegValue& value) { return value.name.size() + value.data.size() + 64; }

}  // namespace

std::string KeyPathProblem(std::string_view key) {
  auto parts = SplitKey(key);
  if (!parts) return "empty key name in \"" + std::string(key) + "\"";
  if (parts->size() > kMostKeyDepth) {
    return "key more than " + std::to_string(kMostKeyDepth) + " levels deep";
  }
  for (std::string_view part : *parts) {
    if (WindowsChars(part) > kMostKeyNameChars) {
      return "key name longer than " + std::to_string(kMostKeyNameChars) + " characters";
    }
  }
  return "";
}

std::string ValueNameProblem(std::string_view name) {
  if (WindowsChars(name) > kMostValueNameChars) {
    return "value name longer than " + std::to_string(kMostValueNameChars) + " characters";
  }
  return "";
}

std::string ValueProblem(const RegValue& value) {
  if (std::string problem = ValueNameProblem(value.name); !problem.empty()) return problem;
  if (value.data.size() > kMostValueBytes) {
    return "value larger than " + std::to_string(kMostValueBytes) + " bytes";
  }
  return "";
}

std::optional<RootKey> ParseRootKey(std::string_view name) {
  static constexpr struct {
    const char* long_name;
    const char* short_name;
    RootKey root;
  } kRoots[] = {
      {"HKEY_CLASSES_ROOT", "HKCR", RootKey::kClassesRoot},
      {"HKEY_CURRENT_USER", "HKCU", RootKey::kCurrentUser},
      {"HKEY_LOCAL_MACHINE", "HKLM", RootKey::kLocalMachine},
      {"HKEY_USERS", "HKU", RootKey::kUsers},
  };
  std::string folded = Fold(name);
  for (const auto& r : kRoots) {
    if (folded == Fold(r.long_name) || folded == Fold(r.short_name)) return r.root;
  }
  return std::nullopt;
}

std::string RootKeyName(RootKey root) {
  switch (root) {
    case RootKey::kClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case RootKey::kCurrentUser:
      return "HKEY_CURRENT_USER";
    case RootKey::kLocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case RootKey::kUsers:
      return "HKEY_USERS";
  }
  return "";
}

struct RegistryHive::Impl {
  std::string path;
  std::unique_ptr<sql::Db> db;
  std::recursive_mutex mutex;
  int depth = 0;  // open transactions and savepoints of this connection
  std::string last_error;

  // Reads remembered while the hive shows no change: values (nullopt for a missing one) and
  // value lists, by CacheKey, while the files keep the stamps they were read under.
  struct ReadCache {
    std::unordered_map<std::string, std::optional<RegValue>> values;
    std::unordered_map<std::string, std::vector<RegValue>> lists;
    // The same values by the key path and name as the caller spelled them, so that a read asked
    // again in the same words is answered without folding them.
    std::unordered_map<std::string, std::optional<RegValue>> spelled;
    size_t bytes = 0;
    // Moves on whenever what was read may no longer hold (see RegistryHive::Generation); never
    // the same for two hives of one process, so a number kept from a hive opened before
    // (another QUILLORA_HOME) cannot pass for this one's.
    std::uint64_t generation = NewGeneration();
    void Clear() {
      values.clear();
      lists.clear();
      spelled.clear();
      bytes = 0;
      generation = NewGeneration();
    }
  } cache;
  std::unique_ptr<DatabaseWatch> watch;  // whether any process wrote to the files
  // Reads remembered up to this many bytes; past it the cache starts again (a hive's settings
  // are a few kilobytes; a script that reads many large values is not worth keeping for).
  static constexpr size_t kMostCachedBytes = size_t{4} << 20;

  // Whether what the cache holds may be used, and reads made now kept: the database and its log
  // have the stamps the cache was filled under, and they are old enough that a commit could not
  // have left them unchanged (a file system's times are coarser than its writes). Inside a
  // transaction the cache is left alone: the transaction sees its own changes. Called with the
  // mutex held.
  bool CacheUsable() {
    if (depth > 0) return false;
    if (watch->Quiet()) return true;
    DatabaseWatch::Look look = watch->LookAtFiles();
    if (!look.unchanged || !look.settled) cache.Clear();
    return look.settled;
  }

  void Remember(std::string key, std::optional<RegValue> value) {
    size_t bytes = value ? BytesOf(*value) : 64;
    if (cache.bytes + bytes > kMostCachedBytes) cache.Clear();
    cache.bytes += bytes;
    cache.values.insert_or_assign(std::move(key), std::move(value));
  }

  void RememberSpelled(std::string key, const std::optional<RegValue>& value) {
    size_t bytes = key.size() + (value ? BytesOf(*value) : 64);
    if (cache.bytes + bytes > kMostCachedBytes) cache.Clear();
    cache.bytes += bytes;
    cache.spelled.insert_or_assign(std::move(key), value);
  }

  void RememberList(std::string key, const std::vector<RegValue>& list) {
    size_t bytes = 64;
    for (const RegValue& v : list) bytes += BytesOf(v);
    if (cache.bytes + bytes > kMostCachedBytes) cache.Clear();
    cache.bytes += bytes;
    cache.lists.insert_or_assign(std::move(key), list);
  }

  sql::Stmt Use(Stmt id) { return sql::Stmt(*db, kStmtSql[id]); }

  // Runs fn inside a write transaction: BEGIN IMMEDIATE at the outermost level, a savepoint
  // when already inside one, so that a failing inner step undoes only itself.
  template <typename Fn>
  auto Write(Fn&& fn) -> decltype(fn()) {
    std::lock_guard lock(mutex);
    // What this connection writes is not in the files' stamps until it commits, and a stamp that
    // moves within one tick of the file system's clock may not move at all: forget every read.
    cache.Clear();
    sql::WriteTx tx(*db, sql::WriteTx::Nesting::kSavepoint);
    ++depth;
    std::optional<decltype(fn())> result;
    try {
      result.emplace(fn());
    } catch (...) {
      --depth;
      throw;
    }
    --depth;
    tx.Commit();
    return *result;
  }

  // Stores (or replaces) a value of the key with that id, inside a write transaction.
  void UpsertValueLocked(std::int64_t key_id, const RegValue& value) {
    auto s = Use(kUpsertValue);
    s.Bind(1, key_id).Bind(2, StoredRegistryName(value.name)).Bind(3, Fold(value.name));
    s.Bind(4, value.type);
    s.BindBlob(5, value.data);
    s.Step();
  }

  std::optional<std::int64_t> FindKey(RootKey root, const std::string& folded) {
    auto s = Use(kFindKey);
    s.Bind(1, static_cast<std::uint32_t>(root)).Bind(2, folded);
    if (!s.Step()) return std::nullopt;
    return s.Int(0);
  }

  // Creates the key and its missing parents inside a write transaction; its id.
  std::optional<std::int64_t> CreateKeyLocked(RootKey root, std::string_view key) {
    auto parts = SplitKey(key);
    if (!parts) return std::nullopt;
    std::string folded;
    std::optional<std::int64_t> id = FindKey(root, folded);
    if (!id) throw sql::DatabaseError(path + ": root key missing");
    for (size_t i = 0; i < parts->size(); ++i) {
      std::string name = StoredRegistryName((*parts)[i]);
      std::string name_folded = Fold(name);
      if (i) folded += '\\';
      folded += name_folded;
      auto next = FindKey(root, folded);
      if (!next) {
        auto s = Use(kInsertKey);
        s.Bind(1, static_cast<std::uint32_t>(root))
            .Bind(2, *id)
            .Bind(3, name)
            .Bind(4, name_folded)
            .Bind(5, folded);
        s.Step();
        next = db->LastInsertId();
      }
      id = next;
    }
    return id;
  }
};

RegistryHive::RegistryHive() : impl_(std::make_unique<Impl>()) {}
RegistryHive::~RegistryHive() = default;

const std::string& RegistryHive::path() const { return impl_->path; }

namespace {

// The programs that use the hive are mostly short-lived and end without closing it, so the
// next one to open it, finding no other connection, reads the whole write-ahead log back to
// rebuild its index: a log left to grow to SQLite's default thousand pages costs every start
// several milliseconds. Written back every few dozen pages instead, it costs a start little,
// and the checkpoint's two flushes are shared by the runs in between.
// A connection that cannot take the setting works as before.
void KeepTheLogShort(sqlite3* db) {
  sqlite3_exec(db, "PRAGMA wal_autocheckpoint=32", nullptr, nullptr, nullptr);
}

}  // namespace

std::unique_ptr<RegistryHive> RegistryHive::Open(const std::string& path, HiveError* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<RegistryHive> {
    if (error) error->message = "registry database " + path + ": " + why;
    return nullptr;
  };
  std::unique_ptr<RegistryHive> hive(new RegistryHive());
  Impl& impl = *hive->impl_;
  impl.path = path;
  impl.watch = std::make_unique<DatabaseWatch>(path);
  try {
    // Errors name the file: "registry database /home/ann/.../registry.db: ...".
    impl.db = std::make_unique<sql::Db>(path, "registry database " + path);
    // Read the header before anything writes: a file that is not SQLite fails here untouched.
    auto pragma_int = [&](const char* sql) { return impl.db->QueryInt(sql).value_or(0); };
    auto table_count = [&] { return pragma_int("SELECT count(*) FROM sqlite_master"); };
    static constexpr std::string_view kUpgrade = "upgrade";
    auto check = [&]() -> std::optional<std::string> {
      std::int64_t app = pragma_int("PRAGMA application_id");
      if (app == kApplicationId) {
        std::int64_t version = pragma_int("PRAGMA user_version");
        if (version == kSchemaVersion) return std::nullopt;
        if (version == 1) return std::string(kUpgrade);
        return std::string("written by another version of this program");
      }
      if (app != 0 || table_count() != 0) return std::string("not a registry database");
      return std::string();  // empty: a new database
    };
    // Both reads of the check in one read transaction: another process laying down the schema
    // between them would otherwise make a new database look like someone else's.
    impl.db->Exec("BEGIN");
    std::optional<std::string> state;
    try {
      state = check();
    } catch (...) {
      sqlite3_exec(impl.db->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    impl.db->Exec("COMMIT");
    if (state && *state == kUpgrade) {
      // Written by an earlier version: brought to this version's stored form once, by whichever
      // process gets there first.
      impl.db->Exec("PRAGMA journal_mode=WAL");
      impl.Write([&] {
        auto again = check();
        if (again && *again == kUpgrade) {
          UpgradeHive(*impl.db, 1);
        } else if (again) {
          throw sql::DatabaseError(impl.db->name() + ": " + *again);
        }
        return true;
      });
    } else if (state && !state->empty()) {
      return fail(*state);
    } else if (state) {
      // A new, empty database: lay down the schema once, even with several processes racing.
      impl.db->Exec("PRAGMA journal_mode=WAL");
      impl.Write([&] {
        auto again = check();
        if (again && !again->empty()) throw sql::DatabaseError(impl.db->name() + ": " + *again);
        if (again) {
          impl.db->Exec(kSchema);
          impl.db->Exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
          impl.db->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
        }
        return true;
      });
    } else {
      impl.db->Exec("PRAGMA journal_mode=WAL");
    }
    impl.db->Exec("PRAGMA synchronous=NORMAL");
    KeepTheLogShort(impl.db->handle());
    // What is overwritten or deleted is zeroed, not left readable in free pages (a password
    // moved out of the settings, for one).
    impl.db->Exec("PRAGMA secure_delete=ON");
  } catch (const sql::DatabaseError& e) {
    if (error) error->message = e.what();
    return nullptr;
  }
  return hive;
}

RegistryHive* RegistryHive::Default() {
  static std::mutex mutex;
  static std::string home_env;  // QUILLORA_HOME the cached hive was opened for
  static bool have_env = false;
  static pid_t owner = 0;
  static RegistryHive* hive = nullptr;
  static std::string reported;  // the last path whose failure was said on stderr

  std::lock_guard lock(mutex);
  const char* env = std::getenv("QUILLORA_HOME");
  // A fork is noticed by a handler rather than by asking for the process id on every call (the
  // watch loop reads a setting twice a second).
  static std::atomic<bool> forked{false};
  static bool handler_set = false;
  if (!handler_set) {
    ::pthread_atfork(nullptr, nullptr, [] { forked = true; });
    handler_set = true;
  }
  if (hive && !forked && have_env == (env != nullptr) && (!env || home_env == env)) {
    return hive;
  }
  pid_t pid = ::getpid();
  if (forked) {
    forked = false;
    if (owner != pid) hive = nullptr;  // the parent's connection: left alone
  }
  if (hive && owner == pid) delete hive;
  // A connection inherited over fork() belongs to the parent: leave it alone, open our own.
  hive = nullptr;
  have_env = env != nullptr;
  home_env = env ? env : "";
  owner = pid;
  std::string path = QuilloraHome() + "/registry.db";  // QuilloraHome creates the folder
  HiveError error;
  hive = Open(path, &error).release();
  if (!hive && reported != path) {
    std::fprintf(stderr, "%s\n", error.message.c_str());
    reported = path;
  }
  return hive;
}

// Refuses a write beyond the registry's limits: false, with the reason kept as the last error.
bool RegistryHive::Refused(std::string_view key, const RegValue* value) {
  std::string problem = KeyPathProblem(key);
  if (problem.empty() && value) problem = ValueProblem(*value);
  if (problem.empty()) return false;
  std::lock_guard lock(impl_->mutex);
  impl_->last_error = problem;
  return true;
}

bool RegistryHive::CreateKey(RootKey root, std::string_view key) {
  try {
    if (Refused(key, nullptr)) return false;
    auto folded = FoldedPath(key);
    if (!folded) return false;
    std::lock_guard lock(impl_->mutex);
    if (impl_->FindKey(root, *folded)) return true;
    return impl_->Write([&] { return impl_->CreateKeyLocked(root, key).has_value(); });
  } catch (const sql::DatabaseError& e) {
    impl_->last_error = e.what();
    return false;
  }
}

bool RegistryHive::KeyExists(RootKey root, std::string_view key) {
  try {
    auto folded = FoldedPath(key);
    if (!folded) return false;
    std::lock_guard lock(impl_->mutex);
    return impl_->FindKey(root, *folded).has_value();
  } catch (const sql::DatabaseError& e) {
    impl_->last_error = e.what();
    return false;
  }
}

bool RegistryHive::DeleteKey(RootKey root, std::string_view key) {
  try {
    auto folded = FoldedPath(key);
    if (!folded || folded->empty()) return false;  // a root key cannot be deleted
    return impl_->Write([&] {
      for (Stmt id : {kDeleteSubtreeValues, kDeleteSubtreeKeys}) {
        auto s = impl_->Use(id);
        s.Bind(1, static_cast<std::uint32_t>(root)).Bind(2, *folded);
        s.Step();
      }
      return true;
    });
  } catch (const sql::DatabaseError& e) {
    impl_->last_error = e.what();
    return false;
  }
}

RegStatus RegistryHive::SetValue(RootKey root, std::string_view key, const RegValue& value) {
  try {
    auto folded = FoldedPath(key);
    if (!folded) return kErrorFileNotFound;
    if (Refused(key, &value)) return kErrorInvalidParameter;
    return impl_->Write([&] {
      auto id = impl_->FindKey(root, *folded);
      if (!id) return kErrorFileNotFound;
      impl_->UpsertValueLocked(*id, value);
      return kErrorSuccess;
    });
  } catch (const sql::DatabaseError& e) {
    impl_->last_error = e.what();
    return kErrorAccessDenied;
  }
}

RegStatus RegistryHive::SetValueCreating(RootKey root, std::string_view key,
                                         const RegValue& value) {
  try {
    if (!SplitKey(key)) return kErrorFileNotFound;
    if (Refused(key, &value)) return kErrorInvalidParameter;
    return impl_->Write([&] {
      auto id = impl_->CreateKeyLocked(root, key);
      if (!id) return kErrorFileNotFound;
      impl_->UpsertValueLocked(*id, value);
      return kErrorSuccess;
    });
  } catch (const sql::DatabaseError& e) {
    impl_->last_error = e.what();
    return kErrorAccessDenied;
  }
}

std::optional<RegValue> RegistryHive::GetValue(RootKey root, std::string_view key,
                                               std::string_view name) {
  try {
    std::lock_guard lock(impl_->mutex);
    const bool usable = impl_->CacheUsable();
    std::string spelled_key;
    if (usable) {
      spelled_key = CacheKey(root, key, name);
      auto cached = impl_->cache.spelled.find(spelled_key);
      if (cached != impl_->cache.spelled.end()) return cached->second;
    }
    auto folded = FoldedPath(key);
    if (!folded) return std::nullopt;
    std::string name_folded = Fold(name);
    std::string cache_key;
    if (usable) {
      cache_key = CacheKey(root, *folded, name_folded);
      auto cached = impl_->cache.values.find(cache_key);
      if (cached != impl_->cache.values.end()) {
        impl_->RememberSpelled(std::move(spelled_key), cached->second);
        return cached->second;
      }
    }
    std::optional<RegValue> v;
    {
      auto s = impl_->Use(kGetValue);
      s.Bind(1, static_cast<std::uint32_t>(root)).Bind(2, *folded).Bind(3, name_folded);
      if (s.Step()) {
        v.emplace();
        v->name = s.Text(0);
        v->type = static_cast<std::uint32_t>(s.Int(1));
        v->data = s.Text(2);
      }
    }
    if (usable) {
      impl_->Remember(std::move(cache_key), v);
      impl_->RememberSpelled(std::move(spelled_key), v);
    }
    return v;
  } catch (const sql::DatabaseError& e) {
    impl_->last_error = e.what();
    return std::nullopt;
  }
}

bool RegistryHive::DeleteValue(RootKey root, std::string_view key, std::string_view name) {
  try {
    auto folded = FoldedPath(key);
    if (!folded) return true;
    std::string name_folded = Fold(name);
    return impl_->Write([&] {
      auto id = impl_->FindKey(root, *folded);
      if (!id) return true;
      auto s = impl_->Use(kDeleteValue);
      s.Bind(1, *id).Bind(2, name_folded);
      s.Step();
      return true;
    });
  } catch (const sql::DatabaseError& e) {
    impl_->last_error = e.what();
    return false;
  }
}

std::vector<std::string> RegistryHive::SubKeys(RootKey root, std::string_view key) {
  std::vector<std::string> out;
  try {
    auto folded = FoldedPath(key);
    if (!folded) return out;
    std::lock_guard lock(impl_->mutex);
    auto id = impl_->FindKey(root, *folded);
    if (!id) return out;
    auto s = impl_->Use(kSubKeys);
    s.Bind(1, *id);
    while (s.Step()) out.push_back(s.Text(0));
    std::sort(out.begin(), out.end(),
              [](const std::string& a, const std::string& b) { return RegistryNameBefore(a, b); });
  } catch (const sql::DatabaseError& e) {
    impl_->last_error = e.what();
    out.clear();
  }
  return out;
}

std::vector<RegValue> RegistryHive::Values(RootKey root, std::string_view key) {
  std::vector<RegValue> out;
  try {
    auto folded = FoldedPath(key);
    if (!folded) return out;
    std::lock_guard lock(impl_->mutex);
    const bool usable = impl_->CacheUsable();
    std::string cache_key;
    if (usable) {
      cache_key = CacheKey(root, *folded, "");
      auto cached = impl_->cache.lists.find(cache_key);
      if (cached != impl_->cache.lists.end()) return cached->second;
    }
    if (auto id = impl_->FindKey(root, *folded)) {
      auto s = impl_->Use(kValues);
      s.Bind(1, *id);
      while (s.Step()) {
        RegValue v;
        v.name = s.Text(0);
        v.type = static_cast<std::uint32_t>(s.Int(1));
        v.data = s.Text(2);
        out.push_back(std::move(v));
      }
    }
    if (usable) impl_->RememberList(std::move(cache_key), out);
  } catch (const sql::DatabaseError& e) {
    impl_->last_error = e.what();
    out.clear();
  }
  return out;
}

std::optional<std::string> RegistryHive::KeySpelling(RootKey root, std::string_view key) {
  try {
    auto folded = FoldedPath(key);
    if (!folded) return std::nullopt;
    std::lock_guard lock(impl_->mutex);
    auto id = impl_->FindKey(root, *folded);
    if (!id) return std::nullopt;
    std::vector<std::string> names;
    while (true) {
      auto s = impl_->Use(kKeyRow);
      s.Bind(1, *id);
      if (!s.Step() || s.IsNull(0)) break;
      names.push_back(s.Text(1));
      id = s.Int(0);
    }
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      if (!out.empty()) out += '\\';
      out += *it;
    }
    return out;
  } catch (const sql::DatabaseError& e) {
    impl_->last_error = e.what();
    return std::nullopt;
  }
}

bool RegistryHive::Transaction(const std::function<bool()>& body) {
  struct Rollback {};
  try {
    return impl_->Write([&] {
      if (!body()) throw Rollback{};
      return true;
    });
  } catch (const Rollback&) {
    return false;
  } catch (const sql::DatabaseError& e) {
    impl_->last_error = e.what();
    return false;
  }
}

TestAndSetOutcome RegistryHive::TestAndSet(RootKey root, std::string_view key,
                                           std::string_view name, std::string_view text) {
  using Outcome = TestAndSetOutcome;
  try {
    if (!SplitKey(key)) return Outcome::kFailed;
    RegValue stored{std::string(name), kRegSz, std::string(text)};
    stored.data.push_back('\0');
    if (Refused(key, &stored)) return Outcome::kFailed;
    return impl_->Write([&] {
      auto id = impl_->CreateKeyLocked(root, key);
      if (!id) return Outcome::kFailed;
      std::string name_folded = Fold(name);
      std::string folded = *FoldedPath(key);
      {
        auto s = impl_->Use(kGetValue);
        s.Bind(1, static_cast<std::uint32_t>(root)).Bind(2, folded).Bind(3, name_folded);
        if (s.Step()) {
          std::string data = s.Text(2);
          if (!data.empty() && data != std::string_view("\0", 1)) return Outcome::kHeld;
        }
      }
      // Stored as text with its terminating zero, as the settings store writes it.
      impl_->UpsertValueLocked(*id, stored);
      return Outcome::kSet;
    });
  } catch (const sql::DatabaseError& e) {
    impl_->last_error = e.what();
    return Outcome::kFailed;
  }
}

std::uint64_t RegistryHive::Generation() {
  std::lock_guard lock(impl_->mutex);
  // Files that cannot be trusted without a look give a number never given before.
  if (!impl_->CacheUsable()) return impl_->cache.generation = NewGeneration();
  return impl_->cache.generation;
}

bool RegistryHive::Checkpoint() {
  std::lock_guard lock(impl_->mutex);
  int log = 0, copied = 0;
  int rc = sqlite3_wal_checkpoint_v2(impl_->db->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log,
                                     &copied);
  return rc == SQLITE_OK;
}

std::string RegistryHive::LastError() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->last_error;
}

}  // namespace quillora::platform
