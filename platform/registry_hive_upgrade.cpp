// The upgrade of a hive's stored form: every row read once, its names made and folded anew, the
// tables written back with the same ids.
//
// A hive holds a user's settings, a few hundred rows: it is read whole into memory and written
// back, which keeps the upgrade one plain pass with no ordering of updates around the tables'
// unique folded names.
#include "platform/registry_hive_upgrade.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "platform/registry_names.h"

namespace quillora::platform {
namespace {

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

void UpgradeHive(sql::Db& db, int from_version) {
  if (from_version != 1) {
    throw sql::DatabaseError(db.name() + ": no upgrade from stored form " +
                             std::to_string(from_version));
  }
  // Keys in the order they were made: a parent is always made before its subkeys.
  std::vector<KeyRow> keys;
  {
    sql::Stmt s(db, "SELECT id, root, parent, name FROM keys ORDER BY id");
    while (s.Step()) {
      KeyRow row;
      row.id = s.Int(0);
      row.root = s.Int(1);
      if (!s.IsNull(2)) row.parent = s.Int(2);
      row.name = s.Text(3);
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
    sql::Stmt s(db, "SELECT id, key, name, type, data FROM vals ORDER BY id");
    while (s.Step()) {
      ValueRow row;
      row.id = s.Int(0);
      row.key = s.Int(1);
      row.name = s.Text(2);
      row.type = s.Int(3);
      row.data = s.Text(4);
      values.push_back(std::move(row));
    }
  }

  db.Exec("DELETE FROM vals");
  db.Exec("DELETE FROM keys");
  {
    sql::Stmt s(db,
                "INSERT INTO keys(id, root, parent, name, name_folded, path_folded) "
                "VALUES(?1,?2,?3,?4,?5,?6)");
    for (const KeyRow& row : kept) {
      s.Reset();
      s.Bind(1, row.id);
      s.Bind(2, row.root);
      if (row.parent) {
        s.Bind(3, *row.parent);
      } else {
        s.BindNull(3);
      }
      s.Bind(4, row.name);
      s.Bind(5, row.name_folded);
      s.Bind(6, row.path_folded);
      s.Run();
    }
  }
  {
    sql::Stmt s(
        db, "INSERT INTO vals(id, key, name, name_folded, type, data) VALUES(?1,?2,?3,?4,?5,?6)");
    std::set<std::pair<std::int64_t, std::string>> stored;
    for (ValueRow& row : values) {
      auto key = same_as.find(row.key);
      if (key == same_as.end()) continue;
      row.key = key->second;
      row.name = StoredRegistryName(row.name);
      row.name_folded = FoldedRegistryName(row.name);
      if (!stored.insert({row.key, row.name_folded}).second) continue;  // the first stored stays
      s.Reset();
      s.Bind(1, row.id);
      s.Bind(2, row.key);
      s.Bind(3, row.name);
      s.Bind(4, row.name_folded);
      s.Bind(5, row.type);
      s.BindBlob(6, row.data);
      s.Run();
    }
  }
  db.Exec("PRAGMA user_version=" + std::to_string(kHiveSchemaVersion));
}

}  // namespace quillora::platform
