// The sync state of calendar and address book servers, in the dav_* tables.
#include "pim/dav_state.h"

namespace quillora::pim {

// Reads and writes the rows that tie local folders and items to the server's collections and
// members. SyncDavAccount calls EnsureDavTables before the other functions, which expect the
// tables to exist. A collection row owns the item rows that carry its id, and the item rows of one
// member share an href. Apart from EnsureDavTables, the functions open no transaction, so the
// caller decides which changes are kept together.
void EnsureDavTables(Store& store) {
  // dav_items is the last table made, and all are made in one transaction, so its presence vouches
  // for the other two. A store already prepared is only read here.
  if (store.db()
          .QueryInt("SELECT count(*) FROM sqlite_master WHERE name = 'dav_items'")
          .value_or(0))
    return;
  sql::WriteTx tx(store.db());
  store.db().Exec(R"sql(
CREATE TABLE IF NOT EXISTS dav_homes(account TEXT NOT NULL COLLATE NOCASE, kind TEXT NOT NULL,
  url TEXT NOT NULL, PRIMARY KEY(account, kind));
CREATE TABLE IF NOT EXISTS dav_collections(id INTEGER PRIMARY KEY, account TEXT NOT NULL
  COLLATE NOCASE, url TEXT NOT NULL, kind TEXT NOT NULL, folder_id INTEGER NOT NULL,
  sync_token TEXT NOT NULL DEFAULT '', listed TEXT NOT NULL DEFAULT '', UNIQUE(account, url));
CREATE TABLE IF NOT EXISTS dav_items(item_id INTEGER PRIMARY KEY, collection_id INTEGER NOT NULL
  REFERENCES dav_collections(id) ON DELETE CASCADE, href TEXT NOT NULL, etag TEXT NOT NULL,
  modified REAL NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS dav_items_href ON dav_items(collection_id, href);
)sql");
  tx.Commit();
}

std::optional<std::string> DavHome(Store& store, std::string_view account, std::string_view kind) {
  sql::Stmt stmt(store.db(), "SELECT url FROM dav_homes WHERE account = ? AND kind = ?");
  stmt.Bind(1, account).Bind(2, kind);
  // No row means that the home was never found, and SyncKind then starts a discovery.
  if (!stmt.Step()) return std::nullopt;
  return stmt.Text(0);
}

void SaveDavHome(Store& store, std::string_view account, std::string_view kind,
                 std::string_view url) {
  sql::Stmt stmt(store.db(),
                 "INSERT OR REPLACE INTO dav_homes(account, kind, url) VALUES(?, ?, ?)");
  stmt.Bind(1, account).Bind(2, kind).Bind(3, url).Run();
}

std::vector<DavCollection> DavCollections(Store& store, std::string_view account) {
  std::vector<DavCollection> out;
  sql::Stmt stmt(store.db(),
                 "SELECT id, account, url, kind, folder_id, sync_token, listed FROM "
                 "dav_collections WHERE account = ? ORDER BY id");
  stmt.Bind(1, account);
  while (stmt.Step()) {
    // The values fill DavCollection by position, so the order of the SELECT has to match the order
    // of its fields.
    out.push_back({stmt.Int(0), stmt.Text(1), stmt.Text(2), stmt.Text(3), stmt.Int(4), stmt.Text(5),
                   stmt.Text(6)});
  }
  return out;
}

void SaveDavCollection(Store& store, DavCollection& c) {
  if (c.id == 0) {
    sql::Stmt stmt(store.db(),
                   "INSERT INTO dav_collections(account, url, kind, folder_id, sync_token, listed) "
                   "VALUES(?, ?, ?, ?, ?, ?)");
    stmt.Bind(1, c.account)
        .Bind(2, c.url)
        .Bind(3, c.kind)
        .Bind(4, c.folder_id)
        .Bind(5, c.sync_token);
    stmt.Bind(6, c.listed);
    stmt.Run();
    // The new id goes back into the caller's object, so a later save of the same object updates
    // the row instead of inserting a second one.
    c.id = store.db().LastInsertId();
    return;
  }
  // Account, url and kind stay as first inserted; only the folder and the two tokens can change.
  sql::Stmt stmt(
      store.db(),
      "UPDATE dav_collections SET folder_id = ?, sync_token = ?, listed = ? WHERE id = ?");
  stmt.Bind(1, c.folder_id).Bind(2, c.sync_token).Bind(3, c.listed).Bind(4, c.id).Run();
}

void ForgetDavCollection(Store& store, std::int64_t id) {
  // The item rows are deleted explicitly, since SQLite applies ON DELETE CASCADE only on
  // connections where foreign keys are switched on.
  sql::Stmt items(store.db(), "DELETE FROM dav_items WHERE collection_id = ?");
  items.Bind(1, id).Run();
  sql::Stmt stmt(store.db(), "DELETE FROM dav_collections WHERE id = ?");
  stmt.Bind(1, id).Run();
}

std::vector<DavItem> DavItems(Store& store, std::int64_t collection_id) {
  std::vector<DavItem> out;
  sql::Stmt stmt(store.db(),
                 "SELECT item_id, collection_id, href, etag, modified FROM dav_items WHERE "
                 "collection_id = ? ORDER BY href, item_id");
  stmt.Bind(1, collection_id);
  while (stmt.Step()) {
    out.push_back({stmt.Int(0), stmt.Int(1), stmt.Text(2), stmt.Text(3), stmt.Real(4)});
  }
  return out;
}

void SaveDavItem(Store& store, const DavItem& item) {
  // item_id is the primary key, so an item has one row at most: saving it under another collection
  // or href replaces the old row.
  sql::Stmt stmt(store.db(),
                 "INSERT OR REPLACE INTO dav_items(item_id, collection_id, href, etag, modified) "
                 "VALUES(?, ?, ?, ?, ?)");
  stmt.Bind(1, item.item_id)
      .Bind(2, item.collection_id)
      .Bind(3, item.href)
      .Bind(4, item.etag)
      .Bind(5, item.modified)
      .Run();
}

void ForgetDavItem(Store& store, std::int64_t item_id) {
  sql::Stmt stmt(store.db(), "DELETE FROM dav_items WHERE item_id = ?");
  stmt.Bind(1, item_id).Run();
}

}  // namespace quillora::pim
