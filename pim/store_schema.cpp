// The store's tables: made on first opening, and brought up to date for a store made before.
#include <cstdio>
#include <random>

#include "pim/store.h"

#include "pim/recurrence.h"

namespace quillora::pim {

std::string Store::NewStoreUid() {
  constexpr int bytes = 16;
  std::random_device device;
  std::string out;
  for (int i = 0; i < bytes; ++i) {
    char buffer[3];
    std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned>(device() & 0xFF));
    out += buffer;
  }
  return out;
}

void Store::CreateSchema() {
  // Every process opens the store; once it is made, opening takes no write lock.
  // A store made before the subject and role indexes or the tables of recurring appointments
  // existed gets them on its next opening.
  if (db_.QueryInt("SELECT count(*) FROM sqlite_master WHERE name = 'stores'").value_or(0) &&
      db_.QueryInt("SELECT count(*) FROM stores WHERE is_default = 1").value_or(0) &&
      db_.QueryInt("SELECT count(*) FROM sqlite_master WHERE name IN ('items_subject', "
                   "'folders_role')")
              .value_or(0) == 2 &&
      db_.QueryInt("SELECT count(*) FROM pragma_table_info('items') WHERE name = 'raw_packing'")
          .value_or(0) &&
      db_.QueryInt("SELECT count(*) FROM pragma_table_info('series') WHERE name = 'horizon'")
          .value_or(0) &&
      db_.QueryInt("SELECT count(*) FROM sqlite_master WHERE name = 'freed_attachment_files'")
          .value_or(0)) {
    return;
  }
  sql::WriteTx tx(db_);
  db_.Exec(R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS stores(id INTEGER PRIMARY KEY, uid TEXT NOT NULL, name TEXT NOT NULL,
  is_default INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS folders(id INTEGER PRIMARY KEY, entry_id TEXT UNIQUE NOT NULL,
  store_id INTEGER NOT NULL REFERENCES stores(id), parent_id INTEGER REFERENCES folders(id),
  name TEXT NOT NULL, item_type INTEGER NOT NULL, role INTEGER NOT NULL DEFAULT 0,
  item_count INTEGER NOT NULL DEFAULT 0, seq INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS folders_parent ON folders(parent_id, seq);
CREATE INDEX IF NOT EXISTS folders_entry_id ON folders(entry_id COLLATE NOCASE);
-- The standard folders are looked up by role at every session's start; without an index each
-- look-up read every folder of the profile.
CREATE INDEX IF NOT EXISTS folders_role ON folders(role, store_id, seq);
CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY, entry_id TEXT UNIQUE NOT NULL,
  folder_id INTEGER REFERENCES folders(id), seq INTEGER NOT NULL, item_type INTEGER NOT NULL,
  saved INTEGER NOT NULL DEFAULT 0,
  subject TEXT, body TEXT, html_body TEXT, categories TEXT, importance REAL, message_class TEXT,
  sender_name TEXT, sender_email TEXT, received_time REAL, sent_on REAL, start REAL,
  end_time REAL, due_date REAL, creation_time REAL, last_modification_time REAL,
  conversation_topic TEXT, flag_status REAL, unread INTEGER, status REAL, email1 TEXT,
  size INTEGER NOT NULL DEFAULT 0, raw BLOB, raw_packing TEXT);
CREATE INDEX IF NOT EXISTS items_order ON items(folder_id, seq);
-- Entry IDs are looked up without regard to case; without an index of that collation every
-- look-up read the whole table.
CREATE INDEX IF NOT EXISTS items_entry_id ON items(entry_id COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS items_start ON items(folder_id, start);
CREATE INDEX IF NOT EXISTS items_end ON items(folder_id, end_time);
CREATE INDEX IF NOT EXISTS items_received ON items(folder_id, received_time);
CREATE INDEX IF NOT EXISTS items_due ON items(folder_id, due_date);
-- Look-ups by subject (the collection's default look-up, and the filters of a thread) are one
-- step down this index whatever the folder's size; its expression is theirs.
CREATE INDEX IF NOT EXISTS items_subject ON items(folder_id, COALESCE(subject, '') COLLATE UNOCASE,
  seq);
CREATE TABLE IF NOT EXISTS props(item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, user INTEGER NOT NULL, pos INTEGER,
  value, PRIMARY KEY(item_id, name, user)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS recipients(item_id INTEGER NOT NULL REFERENCES items(id)
  ON DELETE CASCADE, pos INTEGER NOT NULL, name TEXT, address TEXT, type INTEGER,
  resolved INTEGER, PRIMARY KEY(item_id, pos)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS attachments(id INTEGER PRIMARY KEY, item_id INTEGER NOT NULL
  REFERENCES items(id) ON DELETE CASCADE, pos INTEGER NOT NULL, file_name TEXT,
  display_name TEXT, path TEXT, type INTEGER, position INTEGER, size INTEGER, data BLOB,
  data_file INTEGER, data_offset INTEGER);
CREATE INDEX IF NOT EXISTS attachments_item ON attachments(item_id, pos);
CREATE TABLE IF NOT EXISTS message_keys(item_id INTEGER PRIMARY KEY REFERENCES items(id)
  ON DELETE CASCADE, key TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS message_keys_key ON message_keys(key);
CREATE TABLE IF NOT EXISTS folder_fields(folder_id INTEGER NOT NULL, name TEXT NOT NULL
  COLLATE NOCASE, type INTEGER NOT NULL, PRIMARY KEY(folder_id, name)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS windows(id INTEGER PRIMARY KEY, kind INTEGER NOT NULL,
  folder_id INTEGER, item_id INTEGER, mode INTEGER, open INTEGER NOT NULL, opened INTEGER);
CREATE INDEX IF NOT EXISTS windows_open ON windows(kind, open, opened);
CREATE TRIGGER IF NOT EXISTS items_counted_in AFTER INSERT ON items
  WHEN NEW.folder_id IS NOT NULL
  BEGIN UPDATE folders SET item_count = item_count + 1 WHERE id = NEW.folder_id; END;
CREATE TRIGGER IF NOT EXISTS items_counted_out AFTER DELETE ON items
  WHEN OLD.folder_id IS NOT NULL
  BEGIN UPDATE folders SET item_count = item_count - 1 WHERE id = OLD.folder_id; END;
CREATE TRIGGER IF NOT EXISTS items_counted_moved AFTER UPDATE OF folder_id ON items
  WHEN OLD.folder_id IS NOT NEW.folder_id
  BEGIN
    UPDATE folders SET item_count = item_count - 1 WHERE id = OLD.folder_id;
    UPDATE folders SET item_count = item_count + 1 WHERE id = NEW.folder_id;
  END;
)sql");
  // A store made before messages were packed keeps its rows as they are (raw_packing NULL: the
  // raw column is the message itself); new rows are packed.
  if (!db_.QueryInt("SELECT count(*) FROM pragma_table_info('items') WHERE name = 'raw_packing'")
           .value_or(0))
    db_.Exec("ALTER TABLE items ADD COLUMN raw_packing TEXT");
  if (!db_.QueryInt("SELECT count(*) FROM stores WHERE is_default = 1").value_or(0)) {
    SetMeta("counter", "0");
    if (Meta("version").empty()) SetMeta("version", "9.0.0.2711");
    sql::Stmt add(db_, "INSERT INTO stores(uid, name, is_default) VALUES(?, ?, 1)");
    add.Bind(1, NewStoreUid()).Bind(2, "Personal Folders").Run();
    std::int64_t store = db_.LastInsertId();
    std::int64_t counter = NextCounter();
    sql::Stmt root(db_,
                   "INSERT INTO folders(entry_id, store_id, parent_id, name, item_type, role, seq) "
                   "VALUES(?, ?, NULL, ?, 0, 0, ?)");
    root.Bind(1, NewEntryId(store)).Bind(2, store).Bind(3, "Personal Folders").Bind(4, counter);
    root.Run();
    std::int64_t root_id = db_.LastInsertId();
    const std::pair<const char*, int> standard[] = {
        {"Deleted Items", olFolderDeletedItems},
        {"Inbox", olFolderInbox},
        {"Outbox", olFolderOutbox},
        {"Sent Items", olFolderSentMail},
        {"Calendar", olFolderCalendar},
        {"Contacts", olFolderContacts},
        {"Journal", olFolderJournal},
        {"Notes", olFolderNotes},
        {"Tasks", olFolderTasks},
        {"Drafts", olFolderDrafts},
    };
    for (const auto& [name, role] : standard) AddFolder(root_id, name, ItemTypeOfRole(role), role);
  }
  CreateSeriesTables();  // joins this transaction
  CreateAttachmentFileTables();
  tx.Commit();
}

void Store::CreateSeriesTables() {
  if (db_.QueryInt("SELECT count(*) FROM pragma_table_info('series') WHERE name = 'horizon'")
          .value_or(0))
    return;
  // A store made before appointments could recur gets the tables on first use, and one made
  // before series were kept in part gets their horizon: a series then cut at the most
  // occurrences kept goes on after its last one.
  sql::WriteTx tx(db_);
  db_.Exec(R"sql(
CREATE TABLE IF NOT EXISTS series(item_id INTEGER PRIMARY KEY REFERENCES items(id)
  ON DELETE CASCADE);
CREATE TABLE IF NOT EXISTS occurrences(item_id INTEGER NOT NULL REFERENCES items(id)
  ON DELETE CASCADE, start REAL NOT NULL, end_time REAL NOT NULL);
CREATE INDEX IF NOT EXISTS occurrences_start ON occurrences(start);
CREATE INDEX IF NOT EXISTS occurrences_item ON occurrences(item_id, start);
)sql");
  if (!db_.QueryInt("SELECT count(*) FROM pragma_table_info('series') WHERE name = 'horizon'")
           .value_or(0)) {
    db_.Exec("ALTER TABLE series ADD COLUMN horizon REAL");
    sql::Stmt cut(db_,
                  "UPDATE series SET horizon = (SELECT max(start) FROM occurrences WHERE "
                  "occurrences.item_id = series.item_id) WHERE (SELECT count(*) FROM occurrences "
                  "WHERE occurrences.item_id = series.item_id) >= ?");
    cut.Bind(1, static_cast<std::int64_t>(kMostOccurrences)).Run();
  }
  tx.Commit();
}

void Store::CreateAttachmentFileTables() {
  if (!db_.QueryInt("SELECT count(*) FROM pragma_table_info('attachments') WHERE name = "
                    "'data_file'")
           .value_or(0)) {
    db_.Exec("ALTER TABLE attachments ADD COLUMN data_file INTEGER");
    db_.Exec("ALTER TABLE attachments ADD COLUMN data_offset INTEGER");
  }
  // The digest of an attachment kept in a file, checked with its size before the bytes are
  // used; rows written before it was kept have none, and are checked by their size alone.
  if (!db_.QueryInt("SELECT count(*) FROM pragma_table_info('attachments') WHERE name = "
                    "'data_digest'")
           .value_or(0)) {
    db_.Exec("ALTER TABLE attachments ADD COLUMN data_digest BLOB");
  }
  // A file is freed when the last attachment in it goes, however it goes (an item removed with
  // its folder, an attachment replaced): the trigger notes its number in the same transaction.
  db_.Exec(R"sql(
CREATE INDEX IF NOT EXISTS attachments_data_file ON attachments(data_file)
  WHERE data_file IS NOT NULL;
CREATE TABLE IF NOT EXISTS freed_attachment_files(number INTEGER PRIMARY KEY);
CREATE TRIGGER IF NOT EXISTS attachments_file_freed AFTER DELETE ON attachments
  WHEN OLD.data_file IS NOT NULL
  BEGIN INSERT OR IGNORE INTO freed_attachment_files(number) VALUES(OLD.data_file); END;
)sql");
}

}  // namespace quillora::pim
