// The keys of calendar items and contacts, in the item_keys table.
#include "pim/item_keys.h"

namespace quillora::pim {
namespace {

// Keeps one key row per item in SQLite and finds it again by item, by UID or by digest, joining
// items when a folder limits the search. Lookups check for the table first and report nothing
// found without it, so reading never creates it; PutItemKey creates it through PrepareItemKeys.
bool HasTable(Store& store) {
  return store.db()
      .QueryInt("SELECT count(*) FROM sqlite_master WHERE name = 'item_keys'")
      .value_or(0);
}

ItemKey Row(sql::Stmt& stmt) {
  ItemKey key;
  key.item_id = stmt.Int(0);
  key.uid = stmt.Text(1);
  key.recurrence_id = stmt.Text(2);
  key.sequence = stmt.Int(3);
  key.modified = stmt.Real(4);
  key.digest = stmt.Text(5);
  return key;
}

// Row reads these columns by index, so the two must change together. The trailing space lets
// callers append a JOIN or WHERE directly.
constexpr const char* kColumns =
    "SELECT k.item_id, k.uid, k.recurrence_id, k.sequence, k.modified, k.digest FROM item_keys k ";

}  // namespace

void PrepareItemKeys(Store& store) {
  if (HasTable(store)) return;
  store.db().Exec(R"sql(
CREATE TABLE IF NOT EXISTS item_keys(item_id INTEGER PRIMARY KEY REFERENCES items(id)
  ON DELETE CASCADE, uid TEXT NOT NULL, recurrence_id TEXT NOT NULL DEFAULT '',
  sequence INTEGER NOT NULL DEFAULT 0, modified REAL NOT NULL DEFAULT 0, digest TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS item_keys_uid ON item_keys(uid, recurrence_id);
CREATE INDEX IF NOT EXISTS item_keys_digest ON item_keys(digest) WHERE uid = '';
)sql");
}

std::optional<ItemKey> FindItemKey(Store& store, std::int64_t folder_id, std::string_view uid,
                                   std::string_view recurrence_id, std::string_view digest) {
  if (!HasTable(store)) return std::nullopt;
  std::string sql =
      std::string(kColumns) + "JOIN items i ON i.id = k.item_id WHERE i.folder_id = ? AND ";
  // With a UID the digest is ignored and the recurrence ID must match exactly, so "" finds the
  // whole series and not a changed occurrence. Without one the recurrence ID is ignored, and k.uid
  // = '' repeats the condition of the partial digest index so that SQLite can use it.
  sql += uid.empty() ? "k.uid = '' AND k.digest = ?" : "k.uid = ? AND k.recurrence_id = ?";
  sql::Stmt stmt(store.db(), sql + " LIMIT 1");
  stmt.Bind(1, folder_id);
  if (uid.empty()) {
    stmt.Bind(2, digest);
  } else {
    stmt.Bind(2, uid).Bind(3, recurrence_id);
  }
  if (!stmt.Step()) return std::nullopt;
  return Row(stmt);
}

std::vector<ItemKey> ChangedOccurrences(Store& store, std::int64_t folder_id,
                                        std::string_view uid) {
  std::vector<ItemKey> out;
  // Items without a UID all store "", so an empty one cannot name a series.
  if (!HasTable(store) || uid.empty()) return out;
  sql::Stmt stmt(store.db(), std::string(kColumns) +
                                 "JOIN items i ON i.id = k.item_id WHERE i.folder_id = ? AND "
                                 "k.uid = ? AND k.recurrence_id <> '' ORDER BY k.recurrence_id");
  stmt.Bind(1, folder_id).Bind(2, uid);
  while (stmt.Step()) out.push_back(Row(stmt));
  return out;
}

std::optional<ItemKey> KeyOfItem(Store& store, std::int64_t item_id) {
  if (!HasTable(store)) return std::nullopt;
  sql::Stmt stmt(store.db(), std::string(kColumns) + "WHERE k.item_id = ?");
  stmt.Bind(1, item_id);
  if (!stmt.Step()) return std::nullopt;
  return Row(stmt);
}

void PutItemKey(Store& store, const ItemKey& key) {
  PrepareItemKeys(store);
  // item_id is the primary key, so a second key for an item replaces its whole row, UID and digest
  // included.
  sql::Stmt stmt(store.db(),
                 "INSERT OR REPLACE INTO item_keys(item_id, uid, recurrence_id, sequence, "
                 "modified, digest) VALUES(?, ?, ?, ?, ?, ?)");
  stmt.Bind(1, key.item_id)
      .Bind(2, key.uid)
      .Bind(3, key.recurrence_id)
      .Bind(4, static_cast<std::int64_t>(key.sequence))
      .Bind(5, key.modified)
      .Bind(6, key.digest)
      .Run();
}

}  // namespace quillora::pim
