// The profile's store: opening it, its meta values and the counter behind entry IDs.
//
// The store's other jobs each have a file: store_schema.cpp (the tables), store_folders.cpp,
// store_cache.cpp (rows kept while the files are quiet), store_items.cpp,
// store_attachment_files.cpp (large attachments beside the database) and store_windows.cpp.
#include "pim/store.h"

#include "pim/attachment_writer.h"
#include "pim/mail_codec_loader.h"
#include "pim/stored_message.h"
#include "platform/files.h"

namespace quillora::pim {
namespace {

// Whether a text is ASCII without NUL. Case folding changes such a text only in its letters A to
// Z, so two of them compare folded exactly as with ASCII letters lowered: the index of subjects
// is kept in the same order without the codec's folding (two allocations a comparison, some
// thirty comparisons whenever a mail enters or leaves a large folder).
bool IsPlainAscii(const char* text, int length) {
  for (int i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0 || c >= 0x80) return false;
  }
  return true;
}

// The collation UNOCASE: text compared without regard to case beyond ASCII, both sides
// case-folded as UTF-8 by the mail codec module; without it, only ASCII letters are folded.
int CompareNoCaseUtf8(void*, int len_a, const void* a, int len_b, const void* b) {
  const char* ta = static_cast<const char*>(a);
  const char* tb = static_cast<const char*>(b);
  if (!IsPlainAscii(ta, len_a) || !IsPlainAscii(tb, len_b)) {
    if (const MailCodecApi* codec = MailCodecIfAvailable())
      return codec->compare_no_case(ta, len_a, tb, len_b);
  }
  for (int i = 0; i < len_a && i < len_b; ++i) {
    int ca = (ta[i] >= 'A' && ta[i] <= 'Z') ? ta[i] + 32 : static_cast<unsigned char>(ta[i]);
    int cb = (tb[i] >= 'A' && tb[i] <= 'Z') ? tb[i] + 32 : static_cast<unsigned char>(tb[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return len_a < len_b ? -1 : len_a > len_b ? 1 : 0;
}

// stored_text(x): a text column's text, whether kept as text or packed into a blob.
void StoredText(sqlite3_context* context, int, sqlite3_value** args) {
  if (sqlite3_value_type(args[0]) != SQLITE_BLOB) {
    sqlite3_result_value(context, args[0]);
    return;
  }
  try {
    std::string text =
        UnpackText(std::string_view(static_cast<const char*>(sqlite3_value_blob(args[0])),
                                    static_cast<size_t>(sqlite3_value_bytes(args[0]))));
    sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (const std::exception& e) {
    sqlite3_result_error(context, e.what(), -1);
  }
}

}  // namespace

std::shared_ptr<Store> Store::Open(std::string_view profile) {
  std::string name(profile.empty() ? "Outlook" : profile);
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name[0] == '.')
    throw Error("not a profile name: \"" + name + "\"");
  std::string folder = platform::QuilloraHome() + "/pim";
  if (!platform::CreateFolderPath(folder)) throw Error("cannot create the folder " + folder);
  return std::make_shared<Store>(folder + "/" + name + ".db");
}

Store::Store(const std::string& path)
    : db_(path, "the store " + path),
      path_(path),
      wal_path_(path + "-wal"),
      attachment_folder_(path + "-attachments"),
      watch_(path) {
  sqlite3_create_collation(db_.handle(), "UNOCASE", SQLITE_UTF8, nullptr, CompareNoCaseUtf8);
  sqlite3_create_function(db_.handle(), "stored_text", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                          nullptr, StoredText, nullptr, nullptr);
  // A file that is no database fails here.
  db_.Exec("PRAGMA journal_mode=WAL");
  db_.Exec("PRAGMA synchronous=NORMAL");
  db_.Exec("PRAGMA foreign_keys=ON");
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
