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
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/change_notice.h"
#include "platform/file_stamp.h"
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

bool IsBusy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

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

// A statement taken from the cache, reset and unbound again when it goes out of scope.
class Bound {
 public:
  explicit Bound(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Bound() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Bound(const Bound&) = delete;
  Bound& operator=(const Bound&) = delete;
  Bound& Int(int index, std::int64_t v) {
    sqlite3_bind_int64(stmt_, index, v);
    return *this;
  }
  // Text and blobs are copied by SQLite: callers bind temporaries (a folded name) in the same
  // chain, and those are gone by the time the statement is stepped.
  Bound& Text(int index, std::string_view v) {
    sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
  }
  Bound& Blob(int index, std::string_view v) {
    sqlite3_bind_blob64(stmt_, index, v.empty() ? "" : v.data(), v.size(), SQLITE_TRANSIENT);
    return *this;
  }
  /// Steps once, waiting out a busy database; true for a row, false when done.
  bool Step() {
    while (true) {
      int rc = sqlite3_step(stmt_);
      if (rc == SQLITE_ROW) {
        rows_ = true;
        return true;
      }
      if (rc == SQLITE_DONE) return false;
      if (IsBusy(rc) && !rows_) {  // before the first row a retry cannot repeat rows
        sqlite3_reset(stmt_);
        continue;
      }
      throw HiveError{sqlite3_errmsg(sqlite3_db_handle(stmt_))};
    }
  }
  std::int64_t ColumnInt(int i) { return sqlite3_column_int64(stmt_, i); }
  bool ColumnNull(int i) { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
  std::string ColumnText(int i) {
    const void* p = sqlite3_column_blob(stmt_, i);
    int n = sqlite3_column_bytes(stmt_, i);
    return p ? std::string(static_cast<const char*>(p), n) : std::string();
  }

 private:
  sqlite3_stmt* stmt_;
  bool rows_ = false;
};

struct RegistryHive::Impl {
  std::string path;
  sqlite3* db = nullptr;
  sqlite3_stmt* stmts[kStmtCount] = {};
  std::string wal_path;  // the write-ahead log beside it
  std::recursive_mutex mutex;
  int depth = 0;  // open transactions and savepoints of this connection
  std::string last_error;

  // Reads remembered while the hive shows no change: values (nullopt for a missing one) and
  // value lists, by CacheKey, with the stamps of the two files they were read under.
  struct ReadCache {
    FileStamp db_stamp, wal_stamp;
    bool settled = false;  // what the last look at the stamps found
    std::unordered_map<std::string, std::optional<RegValue>> values;
    std::unordered_map<std::string, std::vector<RegValue>> lists;
    // The same values by the key path and name as the caller spelled them, so that a read asked
    // again in the same words is answered without folding them.
    std::unordered_map<std::string, std::optional<RegValue>> spelled;
    size_t bytes = 0;
    void Clear() {
      values.clear();
      lists.clear();
      spelled.clear();
      bytes = 0;
    }
  } cache;
  // The database's and its log's change notice, when notices are on in this process.
  std::unique_ptr<ChangeNotice> files_notice;
  bool files_notice_tried = false;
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
    if (CacheQuiet()) return true;
    FileStamp db_stamp = StampOf(path);
    FileStamp wal_stamp = StampOf(wal_path);
    if (db_stamp != cache.db_stamp || wal_stamp != cache.wal_stamp) {
      cache.Clear();
      cache.db_stamp = db_stamp;
      cache.wal_stamp = wal_stamp;
    }
    if (StampIsRecent(db_stamp) || StampIsRecent(wal_stamp)) {
      cache.Clear();
      cache.settled = false;
      return false;
    }
    cache.settled = true;
    return true;
  }

  // With change notices on: whether the files need no look because the kernel told of no write
  // to them since they were last found settled. Starts the notice on first use (and then gives
  // false, so that the files are looked at once with the notice in place). Called with the mutex
  // held.
  bool CacheQuiet() {
    if (!files_notice) {
      if (files_notice_tried || !ChangeNoticesInUse()) return false;
      files_notice_tried = true;
      size_t slash = path.rfind('/');
      if (slash == std::string::npos) return false;
      files_notice = ChangeNotice::Watch(path.substr(0, slash),
                                         {path.substr(slash + 1), wal_path.substr(slash + 1)});
      if (files_notice) files_notice->Changed();
      return false;
    }
    // Asked every time, so that a notice is taken once and not again after this look.
    bool noticed = files_notice->Changed();
    return !noticed && cache.settled;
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

  ~Impl() {
    for (auto* s : stmts) sqlite3_finalize(s);
    if (db) sqlite3_close_v2(db);
  }

  Bound Use(Stmt id) {
    if (!stmts[id]) {
      int rc =
          sqlite3_prepare_v3(db, kStmtSql[id], -1, SQLITE_PREPARE_PERSISTENT, &stmts[id], nullptr);
      if (rc != SQLITE_OK) throw HiveError{path + ": " + sqlite3_errmsg(db)};
    }
    return Bound(stmts[id]);
  }

  // Runs one statement without results; busy is waited out, other errors thrown.
  void Exec(const char* sql) {
    // Some lock waits come back at once instead of through the busy timeout (a new database
    // switching to WAL while another process lays down its schema): those are retried every
    // few milliseconds, and a wait is only worth a word once it has lasted a while.
    constexpr int kRetryMs = 5, kSayAfterMs = 2000;
    for (int waited = 0;; waited += kRetryMs) {
      int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) return;
      if (IsBusy(rc)) {
        static bool said = false;
        if (!said && waited >= kSayAfterMs) {
          std::fprintf(stderr, "%s: still locked by another program, waiting\n", path.c_str());
          said = true;
        }
        sqlite3_sleep(kRetryMs);
        continue;
      }
      throw HiveError{path + ": " + sqlite3_errmsg(db)};
    }
  }

  // Runs fn inside a write transaction: BEGIN IMMEDIATE at the outermost level, a savepoint
  // when already inside one, so that a failing inner step undoes only itself.
  template <typename Fn>
  auto Write(Fn&& fn) -> decltype(fn()) {
    std::lock_guard lock(mutex);
    // What this connection writes is not in the files' stamps until it commits, and a stamp that
    // moves within one tick of the file system's clock may not move at all: forget every read.
    cache.Clear();
    const bool outer = depth == 0;
    Exec(outer ? "BEGIN IMMEDIATE" : "SAVEPOINT inner");
    ++depth;
    auto undo = [&] {
      if (outer) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      } else {
        sqlite3_exec(db, "ROLLBACK TO inner; RELEASE inner", nullptr, nullptr, nullptr);
      }
    };
    std::optional<decltype(fn())> result;
    try {
      result.emplace(fn());
    } catch (...) {
      --depth;
      undo();
      throw;
    }
    --depth;
    // On a full disk it is the commit that fails (the pages reach the log only then): the
    // transaction is undone and the failure goes to the caller like any other.
    try {
      Exec(outer ? "COMMIT" : "RELEASE inner");
    } catch (...) {
      undo();
      throw;
    }
    return *result;
  }

  // Stores (or replaces) a value of the key with that id, inside a write transaction.
  void UpsertValueLocked(std::int64_t key_id, const RegValue& value) {
    auto s = Use(kUpsertValue);
    s.Int(1, key_id).Text(2, StoredRegistryName(value.name)).Text(3, Fold(value.name));
    s.Int(4, value.type);
    s.Blob(5, value.data);
    s.Step();
  }

  std::optional<std::int64_t> FindKey(RootKey root, const std::string& folded) {
    auto s = Use(kFindKey);
    s.Int(1, static_cast<std::uint32_t>(root)).Text(2, folded);
    if (!s.Step()) return std::nullopt;
    return s.ColumnInt(0);
  }

  // Creates the key and its missing parents inside a write transaction; its id.
  std::optional<std::int64_t> CreateKeyLocked(RootKey root, std::string_view key) {
    auto parts = SplitKey(key);
    if (!parts) return std::nullopt;
    std::string folded;
    std::optional<std::int64_t> id = FindKey(root, folded);
    if (!id) throw HiveError{path + ": root key missing"};
    for (size_t i = 0; i < parts->size(); ++i) {
      std::string name = StoredRegistryName((*parts)[i]);
      std::string name_folded = Fold(name);
      if (i) folded += '\\';
      folded += name_folded;
      auto next = FindKey(root, folded);
      if (!next) {
        auto s = Use(kInsertKey);
        s.Int(1, static_cast<std::uint32_t>(root))
            .Int(2, *id)
            .Text(3, name)
            .Text(4, name_folded)
            .Text(5, folded);
        s.Step();
        next = sqlite3_last_insert_rowid(db);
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
  impl.wal_path = path + "-wal";
  PrepareDatabaseFile(path);
  int rc =
      sqlite3_open_v2(path.c_str(), &impl.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    return fail(impl.db ? sqlite3_errmsg(impl.db) : "cannot be opened");
  }
  sqlite3_extended_result_codes(impl.db, 1);
  sqlite3_busy_timeout(impl.db, 10000);
  try {
    // Read the header before anything writes: a file that is not SQLite fails here untouched.
    auto pragma_int = [&](const char* sql) {
      sqlite3_stmt* stmt = nullptr;
      int prc = sqlite3_prepare_v2(impl.db, sql, -1, &stmt, nullptr);
      if (prc != SQLITE_OK) throw HiveError{sqlite3_errmsg(impl.db)};
      std::int64_t v = 0;
      try {
        Bound b(stmt);
        v = b.Step() ? b.ColumnInt(0) : 0;
      } catch (...) {
        sqlite3_finalize(stmt);
        throw;
      }
      sqlite3_finalize(stmt);
      return v;
    };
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
    impl.Exec("BEGIN");
    std::optional<std::string> state;
    try {
      state = check();
    } catch (...) {
      sqlite3_exec(impl.db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    impl.Exec("COMMIT");
    if (state && *state == kUpgrade) {
      // Written by an earlier version: brought to this version's stored form once, by whichever
      // process gets there first.
      impl.Exec("PRAGMA journal_mode=WAL");
      impl.Write([&] {
        auto again = check();
        if (again && *again == kUpgrade) {
          UpgradeHive(impl.db, 1, path);
        } else if (again) {
          throw HiveError{*again};
        }
        return true;
      });
    } else if (state && !state->empty()) {
      return fail(*state);
    } else if (state) {
      // A new, empty database: lay down the schema once, even with several processes racing.
      impl.Exec("PRAGMA journal_mode=WAL");
      impl.Write([&] {
        auto again = check();
        if (again && !again->empty()) throw HiveError{*again};
        if (again) {
          impl.Exec(kSchema);
          impl.Exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
          impl.Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
        }
        return true;
      });
    } else {
      impl.Exec("PRAGMA journal_mode=WAL");
    }
    impl.Exec("PRAGMA synchronous=NORMAL");
    KeepTheLogShort(impl.db);
    // What is overwritten or deleted is zeroed, not left readable in free pages (a password
    // moved out of the settings, for one).
    impl.Exec("PRAGMA secure_delete=ON");
  } catch (const HiveError& e) {
    return fail(e.message);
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
  } catch (const HiveError& e) {
    impl_->last_error = e.message;
    return false;
  }
}

bool RegistryHive::KeyExists(RootKey root, std::string_view key) {
  try {
    auto folded = FoldedPath(key);
    if (!folded) return false;
    std::lock_guard lock(impl_->mutex);
    return impl_->FindKey(root, *folded).has_value();
  } catch (const HiveError& e) {
    impl_->last_error = e.message;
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
        s.Int(1, static_cast<std::uint32_t>(root)).Text(2, *folded);
        s.Step();
      }
      return true;
    });
  } catch (const HiveError& e) {
    impl_->last_error = e.message;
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
  } catch (const HiveError& e) {
    impl_->last_error = e.message;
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
  } catch (const HiveError& e) {
    impl_->last_error = e.message;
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
      s.Int(1, static_cast<std::uint32_t>(root)).Text(2, *folded).Text(3, name_folded);
      if (s.Step()) {
        v.emplace();
        v->name = s.ColumnText(0);
        v->type = static_cast<std::uint32_t>(s.ColumnInt(1));
        v->data = s.ColumnText(2);
      }
    }
    if (usable) {
      impl_->Remember(std::move(cache_key), v);
      impl_->RememberSpelled(std::move(spelled_key), v);
    }
    return v;
  } catch (const HiveError& e) {
    impl_->last_error = e.message;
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
      s.Int(1, *id).Text(2, name_folded);
      s.Step();
      return true;
    });
  } catch (const HiveError& e) {
    impl_->last_error = e.message;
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
    s.Int(1, *id);
    while (s.Step()) out.push_back(s.ColumnText(0));
  } catch (const HiveError& e) {
    impl_->last_error = e.message;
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
      s.Int(1, *id);
      while (s.Step()) {
        RegValue v;
        v.name = s.ColumnText(0);
        v.type = static_cast<std::uint32_t>(s.ColumnInt(1));
        v.data = s.ColumnText(2);
        out.push_back(std::move(v));
      }
    }
    if (usable) impl_->RememberList(std::move(cache_key), out);
  } catch (const HiveError& e) {
    impl_->last_error = e.message;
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
      s.Int(1, *id);
      if (!s.Step() || s.ColumnNull(0)) break;
      names.push_back(s.ColumnText(1));
      id = s.ColumnInt(0);
    }
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      if (!out.empty()) out += '\\';
      out += *it;
    }
    return out;
  } catch (const HiveError& e) {
    impl_->last_error = e.message;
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
  } catch (const HiveError& e) {
    impl_->last_error = e.message;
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
        s.Int(1, static_cast<std::uint32_t>(root)).Text(2, folded).Text(3, name_folded);
        if (s.Step()) {
          std::string data = s.ColumnText(2);
          if (!data.empty() && data != std::string_view("\0", 1)) return Outcome::kHeld;
        }
      }
      // Stored as text with its terminating zero, as the settings store writes it.
      impl_->UpsertValueLocked(*id, stored);
      return Outcome::kSet;
    });
  } catch (const HiveError& e) {
    impl_->last_error = e.message;
    return Outcome::kFailed;
  }
}

bool RegistryHive::Checkpoint() {
  std::lock_guard lock(impl_->mutex);
  int log = 0, copied = 0;
  int rc = sqlite3_wal_checkpoint_v2(impl_->db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log, &copied);
  return rc == SQLITE_OK;
}

std::string RegistryHive::LastError() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->last_error;
}

}  // namespace quillora::platform
