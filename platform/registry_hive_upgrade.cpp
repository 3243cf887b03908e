// The upgrade of a hive's stored form: every row read once, its names made and folded anew, the
// tables written back with the same ids.
//
// A hive holds a user's settings, a few hundred rows: it is read whole into memory and written
// back, which keeps the upgrade one plain pass with no ordering of updates around the tables'
// unique folded names.
#include "platform/registry_hive_upgrade.h"

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/registry_hive.h"
#include "platform/registry_names.h"

namespace quillora::platform {
namespace {

// One statement, finalized when it goes out of scope; errors thrown with the file's path.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql, const std::string& path) : db_(db), path_(path) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) Fail();
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Fail();
    sqlite3_reset(stmt_);
    return false;
  }
  void Int(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void Null(int i) { sqlite3_bind_null(stmt_, i); }
  void Text(int i, const std::string& v) {
    sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  void Blob(int i, const std::string& v) {
    sqlite3_bind_blob64(stmt_, i, v.empty() ? "" : v.data(), v.size(), SQLITE_TRANSIENT);
  }
  std::int64_t ColumnInt(int i) { return sqlite3_column_int64(stmt_, i); }
  bool ColumnNull(int i) { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
  std::string ColumnBytes(int i) {
    const void* p = sqlite3_column_blob(stmt_, i);
    return p ? std::string(static_cast<const char*>(p), sqlite3_column_bytes(stmt_, i)) : "";
  }

 private:
  [[noreturn]] void Fail() { throw HiveError{path_ + ": " + sqlite3_errmsg(db_)}; }
  sqlite3* db_;
  const std::string& path_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Exec(sqlite3* db, const char* sql, const std::string& path) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw HiveError{path + ": " + sqlite3_errmsg(db)};
  }
}

struct KeyRow {
  std::int64_t id, root;
  std::optional<std::int64_t> parent;
  std::string name, name_folded, path_folded;
};

struct ValueRow {
  std::int64_t id, key, type;
  std::string name, name_folded, data;
};

}  // namespace

void UpgradeHive(sqlite3* db, int from_version, const std::string& path) {
  if (from_version != 1)
    throw HiveError{path + ": no upgrade from stored form " + std::to_string(from_version)};
  // Keys in the order they were made: a parent is always made before its subkeys.
  std::vector<KeyRow> keys;
  {
    Statement s(db, "SELECT id, root, parent, name FROM keys ORDER BY id", path);
    while (s.Step()) {
      KeyRow row;
      row.id = s.ColumnInt(0);
      row.root = s.ColumnInt(1);
      if (!s.ColumnNull(2)) row.parent = s.ColumnInt(2);
      row.name = s.ColumnBytes(3);
      keys.push_back(std::move(row));
    }
  }
  std::map<std::int64_t, std::int64_t> same_as;   // a key's id -> the id it is kept under
  std::map<std::int64_t, std::string> folded_of;  // a kept key's id -> its folded path
  std::map<std::pair<std::int64_t, std::string>, std::int64_t> kept_at;  // (root, path) -> id
  std::vector<KeyRow> kept;
  for (KeyRow& row : keys) {
    row.name = StoredRegistryName(row.name);
    row.name_folded = FoldedRegistryName(row.name);
    if (row.parent) {
      auto parent = same_as.find(*row.parent);
      if (parent == same_as.end()) continue;  // an orphan, which no look-up ever reached
      row.parent = parent->second;
      const std::string& above = folded_of[*row.parent];
      row.path_folded = above.empty() ? row.name_folded : above + "\\" + row.name_folded;
    }
    auto [at, added] = kept_at.try_emplace({row.root, row.path_folded}, row.id);
    same_as[row.id] = at->second;
    if (!added) continue;  // folds like a key made before it: joins that one
    folded_of[row.id] = row.path_folded;
    kept.push_back(row);
  }

  std::vector<ValueRow> values;
  {
    Statement s(db, "SELECT id, key, name, type, data FROM vals ORDER BY id", path);
    while (s.Step()) {
      ValueRow row;
      row.id = s.ColumnInt(0);
      row.key = s.ColumnInt(1);
      row.name = s.ColumnBytes(2);
      row.type = s.ColumnInt(3);
      row.data = s.ColumnBytes(4);
      values.push_back(std::move(row));
    }
  }

  Exec(db, "DELETE FROM vals", path);
  Exec(db, "DELETE FROM keys", path);
  {
    Statement s(db,
                "INSERT INTO keys(id, root, parent, name, name_folded, path_folded) "
                "VALUES(?1,?2,?3,?4,?5,?6)",
                path);
    for (const KeyRow& row : kept) {
      s.Int(1, row.id);
      s.Int(2, row.root);
      if (row.parent) {
        s.Int(3, *row.parent);
      } else {
        s.Null(3);
      }
      s.Text(4, row.name);
      s.Text(5, row.name_folded);
      s.Text(6, row.path_folded);
      s.Step();
    }
  }
  {
    Statement s(
        db, "INSERT INTO vals(id, key, name, name_folded, type, data) VALUES(?1,?2,?3,?4,?5,?6)",
        path);
    std::set<std::pair<std::int64_t, std::string>> stored;
    for (ValueRow& row : values) {
      auto key = same_as.find(row.key);
      if (key == same_as.end()) continue;
      row.key = key->second;
      row.name = StoredRegistryName(row.name);
      row.name_folded = FoldedRegistryName(row.name);
      if (!stored.insert({row.key, row.name_folded}).second) continue;  // the first stored stays
      s.Int(1, row.id);
      s.Int(2, row.key);
      s.Text(3, row.name);
      s.Text(4, row.name_folded);
      s.Int(5, row.type);
      s.Blob(6, row.data);
      s.Step();
    }
  }
  Exec(db, ("PRAGMA user_version=" + std::to_string(kHiveSchemaVersion)).c_str(), path);
}

}  // namespace quillora::platform
