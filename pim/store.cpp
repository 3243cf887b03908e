// The profile's store: opening it, its meta values and the counter behind entry IDs.
//
// The store's other jobs each have a file: store_schema.cpp (the tables), store_folders.cpp,
// store_cache.cpp (rows kept while the files are quiet), store_items.cpp, store_attachment_files.cpp
// (large attachments beside the database) and store_windows.cpp.
#include "pim/store.h"

#include "pim/attachment_writer.h"
#include "platform/files.h"

namespace quillora::pim {

std::shared_ptr<Store> Store::Open(std::string_view profile) {
  std::string name(profile.empty() ? "Outlook" : profile);
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name[0] == '.')
    throw Error("not a profile name: \"" + name + "\"");
  std::string folder = platform::QuilloraHome() + "/pim";
  if (!platform::CreateFolderPath(folder)) throw Error("cannot create the folder " + folder);
  return std::make_shared<Store>(folder + "/" + name + ".db");
}

Store::Store(const std::string& path)
    : db_(path),
      path_(path),
      wal_path_(path + "-wal"),
      attachment_folder_(path + "-attachments") {
  CreateSchema();
  // A statement inside a long transaction (an import's batch) keeps the pages it changes in a
  // statement journal until it ends: in memory, not in a temporary file written page by page.
  db_.Exec("PRAGMA temp_store=MEMORY");
  sqlite3_commit_hook(
      db_.handle(),
      [](void* self) { return static_cast<Store*>(self)->SyncAttachmentFile() ? 0 : 1; }, this);
  sqlite3_rollback_hook(
      db_.handle(), [](void* self) { static_cast<Store*>(self)->DiscardAttachmentFile(); }, this);
  try {
    RemoveOrphanAttachmentFiles();
  } catch (const Error&) {
    // Left for a later opening: files nothing refers to only take room.
  }
}

Store::~Store() {
  sqlite3_commit_hook(db_.handle(), nullptr, nullptr);
  sqlite3_rollback_hook(db_.handle(), nullptr, nullptr);
}

void Store::CheckOpen() const {
  if (logged_off_) throw Error("the session has been logged off");
}

std::string Store::Meta(std::string_view key, std::string_view fallback) {
  sql::Stmt stmt(db_, "SELECT value FROM meta WHERE key = ?");
  stmt.Bind(1, key);
  return stmt.Step() ? stmt.Text(0) : std::string(fallback);
}

void Store::SetMeta(std::string_view key, std::string_view value) {
  sql::Stmt stmt(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)");
  stmt.Bind(1, key).Bind(2, value).Run();
}

std::int64_t Store::UnusedFolderNumber() {
  // SQLite would give a new row the highest number plus one, which is a removed folder's number
  // when that folder was the newest; the highest number ever removed is kept to step past it.
  return db_
             .QueryInt(
                 "SELECT max(COALESCE((SELECT max(id) FROM folders), 0), "
                 "COALESCE((SELECT CAST(value AS INTEGER) FROM meta "
                 "WHERE key = 'retired_folder_number'), 0)) + 1")
             .value_or(1);
}

std::int64_t Store::NextCounter(int steps) {
  sql::Stmt stmt(db_,
                 "UPDATE meta SET value = CAST(value AS INTEGER) + ? WHERE key = 'counter' "
                 "RETURNING CAST(value AS INTEGER)");
  stmt.Bind(1, steps);
  if (!stmt.Step()) throw Error("store: the counter is missing");
  return stmt.Int(0);
}

std::string Store::NewEntryId(std::int64_t store_id) { return EntryIdFor(store_id, NextCounter()); }

std::string Store::EntryIdFor(std::int64_t store_id, std::int64_t counter) {
  sql::Stmt stmt(db_, "SELECT uid FROM stores WHERE id = ?");
  stmt.Bind(1, store_id);
  if (!stmt.Step()) throw Error("store: no store " + std::to_string(store_id));
  char number[17];
  std::snprintf(number, sizeof number, "%016llX", static_cast<unsigned long long>(counter));
  return "00000000" + stmt.Text(0) + number;
}

std::int64_t Store::DefaultStoreId() {
  return db_.QueryInt("SELECT id FROM stores WHERE is_default = 1").value_or(0);
}

}  // namespace quillora::pim
