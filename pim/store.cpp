// The profile's store: schema, folders, items and windows over SQLite.
#include "pim/store.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <random>
#include <set>

#include "common/dates.h"
#include "common/text.h"
#include "pim/attachment_writer.h"
#include "pim/recurrence.h"
#include "pim/stored_message.h"
#include "platform/clock.h"
#include "platform/entries.h"
#include "platform/file_copy.h"
#include "platform/files.h"

namespace quillora::pim {

namespace {

using K = PropKind;
// Built-in properties. Those with a column are kept in the items table, where filters and
// sorting reach them through indexes; the others are kept as typed property rows.
const PropDef kProps[] = {
    {"Subject", K::kText, "subject"},
    {"Body", K::kText, "body"},
    {"HTMLBody", K::kText, "html_body"},
    {"Categories", K::kText, "categories"},
    {"Importance", K::kNumber, "importance"},
    {"MessageClass", K::kText, "message_class"},
    {"SenderName", K::kText, "sender_name"},
    {"SenderEmailAddress", K::kText, "sender_email"},
    {"ReceivedTime", K::kDate, "received_time"},
    {"SentOn", K::kDate, "sent_on"},
    {"Start", K::kDate, "start"},
    {"End", K::kDate, "end_time"},
    {"DueDate", K::kDate, "due_date"},
    {"CreationTime", K::kDate, "creation_time"},
    {"LastModificationTime", K::kDate, "last_modification_time"},
    {"ConversationTopic", K::kText, "conversation_topic"},
    {"FlagStatus", K::kNumber, "flag_status"},
    {"UnRead", K::kBool, "unread"},
    {"Status", K::kNumber, "status"},
    {"Email1Address", K::kText, "email1"},
    {"Sent", K::kBool, ""},
    {"FlagRequest", K::kText, ""},
    {"FlagDueBy", K::kDate, ""},
    {"ReminderSet", K::kBool, ""},
    {"ReminderTime", K::kDate, ""},
    {"ReminderMinutesBeforeStart", K::kNumber, ""},
    {"Location", K::kText, ""},
    {"AllDayEvent", K::kBool, ""},
    {"Duration", K::kNumber, ""},
    {"Organizer", K::kText, ""},
    {"FullName", K::kText, ""},
    {"FirstName", K::kText, ""},
    {"LastName", K::kText, ""},
    {"FileAs", K::kText, ""},
    {"CompanyName", K::kText, ""},
    {"JobTitle", K::kText, ""},
    {"Email1AddressType", K::kText, ""},
    {"Email1DisplayName", K::kText, ""},
    {"BusinessTelephoneNumber", K::kText, ""},
    {"HomeTelephoneNumber", K::kText, ""},
    {"MobileTelephoneNumber", K::kText, ""},
    {"BusinessAddressStreet", K::kText, ""},
    {"BusinessAddressCity", K::kText, ""},
    {"BusinessAddressState", K::kText, ""},
    {"BusinessAddressPostalCode", K::kText, ""},
    {"BusinessAddressCountry", K::kText, ""},
    {"YomiFirstName", K::kText, ""},
    {"StartDate", K::kDate, ""},
    {"DateCompleted", K::kDate, ""},
    {"Complete", K::kBool, ""},
    {"PercentComplete", K::kNumber, ""},
    {"ContactNames", K::kText, ""},
    {"Owner", K::kText, ""},
    {"Type", K::kText, ""},
    {"Assigned", K::kBool, ""},
    {"Posted", K::kBool, ""},
    {"RecurrenceRule", K::kText, ""},
    {"RecurrenceExceptions", K::kText, ""},
};

// The columns of an item as it is loaded, the properties in kProps order. The bodies come as
// the row has them (a long one packed in a blob, kept packed in the item until it is asked for;
// a short one, or one stored before bodies were packed, as text) unless they are larger than
// 64 KB, which are read on their own (see ReadTextColumn); their types follow the
// properties, so that a body read on its own is told from an absent one.
const char* kItemColumns =
    "id, entry_id, folder_id, item_type, saved, subject, iif(length(body) <= 65536, body, NULL), "
    "iif(length(html_body) <= 65536, html_body, NULL), categories, "
    "importance, message_class, sender_name, sender_email, received_time, sent_on, start, "
    "end_time, due_date, creation_time, last_modification_time, conversation_topic, flag_status, "
    "unread, status, email1, typeof(body), typeof(html_body)";
constexpr int kFirstPropColumn = 5;   // subject
constexpr int kColumnProps = 20;      // subject .. email1, in kProps order
constexpr int kFirstTypeColumn = 25;  // typeof(body), typeof(html_body)

std::string RandomHex(int bytes) {
  std::random_device device;
  std::string out;
  for (int i = 0; i < bytes; ++i) {
    char buffer[3];
    std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned>(device() & 0xFF));
    out += buffer;
  }
  return out;
}

void BindValue(sql::Stmt& stmt, int index, const Value& value, PropKind kind) {
  switch (kind) {
    case PropKind::kText:
      stmt.Bind(index, value.ToText());
      break;
    case PropKind::kNumber:
      stmt.Bind(index, value.ToNumber());
      break;
    case PropKind::kDate: {
      auto date = value.ToDate();
      stmt.Bind(index, date ? date->serial : NoDate().serial);
      break;
    }
    case PropKind::kBool:
      stmt.Bind(index, static_cast<std::int64_t>(value.ToBoolean() ? 1 : 0));
      break;
  }
}

Value ReadValue(const sql::Stmt& stmt, int col, PropKind kind) {
  if (stmt.IsNull(col)) return EmptyValue(kind);
  switch (kind) {
    case PropKind::kText:
      return Value(stmt.Text(col));
    case PropKind::kNumber:
      return Value(stmt.Real(col));
    case PropKind::kDate:
      return Value(Date{stmt.Real(col)});
    case PropKind::kBool:
      return Value(stmt.Int(col) != 0);
  }
  return Value();
}

FolderRow ReadFolder(const sql::Stmt& s) {
  FolderRow row;
  row.id = s.Int(0);
  row.entry_id = s.Text(1);
  row.store_id = s.Int(2);
  row.parent_id = s.IsNull(3) ? 0 : s.Int(3);
  row.name = s.Text(4);
  row.item_type = static_cast<int>(s.Int(5));
  row.role = static_cast<int>(s.Int(6));
  row.count = static_cast<long>(s.Int(7));
  return row;
}

const char* kFolderColumns = "id, entry_id, store_id, parent_id, name, item_type, role, item_count";

// Attachments at least this large are kept in the attachment files beside the database; smaller
// ones cost less as part of their row than as a range of a file.
constexpr size_t kMinFiledAttachment = 16 * 1024;

// The number of an attachment file's name ("12345.dat"); 0 for any other name.
std::int64_t AttachmentFileNumber(std::string_view name) {
  constexpr std::string_view kEnding = ".dat";
  if (name.size() <= kEnding.size() || name.substr(name.size() - kEnding.size()) != kEnding)
    return 0;
  std::string_view digits = name.substr(0, name.size() - kEnding.size());
  if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return 0;
  return std::stoll(std::string(digits));
}

}  // namespace

int ItemTypeOfRole(int role) {
  switch (role) {
    case olFolderCalendar:
      return olAppointmentItem;
    case olFolderContacts:
      return olContactItem;
    case olFolderJournal:
      return olJournalItem;
    case olFolderNotes:
      return olNoteItem;
    case olFolderTasks:
      return olTaskItem;
    default:
      return olMailItem;
  }
}

const PropDef* FindPropDef(std::string_view name) {
  for (const auto& def : kProps) {
    if (EqualsNoCase(def.name, name)) return &def;
  }
  return nullptr;
}

bool IsPackedColumn(const PropDef& def) {
  return def.kind == PropKind::kText &&
         (std::string_view(def.column) == "body" || std::string_view(def.column) == "html_body");
}

std::string ColumnSql(const PropDef& def) {
  std::string column = std::string("items.") + def.column;
  return IsPackedColumn(def) ? "stored_text(" + column + ")" : column;
}

PropKind KindOfUserType(int type) {
  switch (type) {
    case olNumber:
    case olPercent:
    case olCurrency:
    case olDuration:
      return PropKind::kNumber;
    case olDateTime:
      return PropKind::kDate;
    case olYesNo:
      return PropKind::kBool;
    default:
      return PropKind::kText;
  }
}

Value EmptyValue(PropKind kind) {
  switch (kind) {
    case PropKind::kText:
      return Value(std::string());
    case PropKind::kNumber:
      return Value(0.0);
    case PropKind::kDate:
      return Value(NoDate());
    case PropKind::kBool:
      return Value(false);
  }
  return Value();
}

Value ConvertValue(const Value& value, PropKind kind) {
  switch (kind) {
    case PropKind::kText:
      return Value(value.ToText());
    case PropKind::kNumber:
      if (value.IsText() && !value.ToText().empty() && !IsNumeric(value.ToText()))
        throw Error("not a number: \"" + value.ToText() + "\"");
      return Value(value.ToNumber());
    case PropKind::kDate: {
      if (value.IsEmpty() || value.IsNothing() || (value.IsText() && value.ToText().empty()))
        return Value(NoDate());
      auto date = value.ToDate();
      if (!date) throw Error("not a date: \"" + value.ToText() + "\"");
      return Value(*date);
    }
    case PropKind::kBool:
      return Value(value.ToBoolean());
  }
  return value;
}

std::optional<std::string> PackedFieldText(const ItemData& item, std::string_view name) {
  auto it = item.packed_fields.find(name);
  if (it == item.packed_fields.end()) return std::nullopt;
  return UnpackText(it->second);
}

void UnpackFields(ItemData& item) {
  while (!item.packed_fields.empty()) {
    auto it = item.packed_fields.begin();
    item.fields[it->first] = Value(UnpackText(it->second));
    item.packed_fields.erase(it);
  }
}

size_t FieldTextSize(const ItemData& item, std::string_view name) {
  auto packed = item.packed_fields.find(name);
  if (packed != item.packed_fields.end()) return PackedTextSize(packed->second);
  auto it = item.fields.find(name);
  return it != item.fields.end() && it->second.IsText() ? it->second.ToText().size() : 0;
}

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

void Store::CreateSeriesTables() {
  if (db_.QueryInt("SELECT count(*) FROM sqlite_master WHERE name = 'occurrences'").value_or(0))
    return;
  // A store made before appointments could recur gets the tables on first use.
  sql::WriteTx tx(db_);
  db_.Exec(R"sql(
CREATE TABLE IF NOT EXISTS series(item_id INTEGER PRIMARY KEY REFERENCES items(id)
  ON DELETE CASCADE);
CREATE TABLE IF NOT EXISTS occurrences(item_id INTEGER NOT NULL REFERENCES items(id)
  ON DELETE CASCADE, start REAL NOT NULL, end_time REAL NOT NULL);
CREATE INDEX IF NOT EXISTS occurrences_start ON occurrences(start);
CREATE INDEX IF NOT EXISTS occurrences_item ON occurrences(item_id, start);
)sql");
  tx.Commit();
}

void Store::SaveSeries(const ItemData& item) {
  // Every saved series keeps its occurrences as rows, so a day of a calendar with many series
  // is found through one index, as fast as a day of single appointments.
  sql::Stmt drop(db_, "DELETE FROM occurrences WHERE item_id = ?");
  drop.Bind(1, item.id).Run();
  sql::Stmt unmark(db_, "DELETE FROM series WHERE item_id = ?");
  unmark.Bind(1, item.id).Run();
  if (item.item_type != olAppointmentItem) return;
  auto field = [&](const char* name) {
    auto it = item.fields.find(name);
    return it == item.fields.end() ? Value() : it->second;
  };
  std::string rule = Trim(field("RecurrenceRule").ToText());
  if (rule.empty()) return;
  std::optional<Date> start = field("Start").ToDate();
  if (!start || IsNoDate(*start)) throw Error("a recurring appointment needs its start");
  Date end = field("End").ToDate().value_or(*start);
  auto occurrences = ExpandSeries(rule, field("RecurrenceExceptions").ToText(), *start, end);
  sql::Stmt mark(db_, "INSERT INTO series(item_id) VALUES(?)");
  mark.Bind(1, item.id).Run();
  sql::Stmt put(db_, "INSERT INTO occurrences(item_id, start, end_time) VALUES(?, ?, ?)");
  for (const auto& [from, to] : occurrences) {
    put.Reset();
    put.Bind(1, item.id).Bind(2, from.serial).Bind(3, to.serial).Run();
  }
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
      db_.QueryInt("SELECT count(*) FROM sqlite_master WHERE name = 'occurrences'").value_or(0) &&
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
    add.Bind(1, RandomHex(16)).Bind(2, "Personal Folders").Run();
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

void Store::CreateAttachmentFileTables() {
  if (!db_.QueryInt("SELECT count(*) FROM pragma_table_info('attachments') WHERE name = "
                    "'data_file'")
           .value_or(0)) {
    db_.Exec("ALTER TABLE attachments ADD COLUMN data_file INTEGER");
    db_.Exec("ALTER TABLE attachments ADD COLUMN data_offset INTEGER");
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

std::string Store::AttachmentFilePath(std::int64_t number) const {
  return attachment_folder_ + "/" + std::to_string(number) + ".dat";
}

std::pair<std::int64_t, std::int64_t> Store::AppendAttachmentFile(std::string_view data) {
  assert(db_.InTransaction() && "attachment files are written inside a write transaction");
  if (!attachment_file_) {
    if (!platform::CreateFolderPath(attachment_folder_))
      throw Error("cannot create the folder " + attachment_folder_);
    // The counter names the file. A number whose file exists already (one left by a writer
    // killed before its commit, or one whose counter step a partial rollback took back) is
    // passed over: a file is never replaced.
    for (int attempt = 0; attempt < 1000 && !attachment_file_; ++attempt) {
      std::int64_t number = NextCounter();
      attachment_file_ = platform::AppendFile::Create(AttachmentFilePath(number));
      if (attachment_file_) {
        attachment_file_number_ = number;
      } else if (!platform::FileExists(AttachmentFilePath(number))) {
        throw Error("cannot create the attachment file " + AttachmentFilePath(number));
      }
    }
    if (!attachment_file_) throw Error("cannot create a file in " + attachment_folder_);
    attachment_file_end_ = 0;
    attachment_file_end_known_ = true;
  }
  attachment_file_durable_ = false;
  if (data.empty()) {
    SettleAttachmentWrites();
    attachment_file_end_known_ = false;  // the caller appends on its own
    return {attachment_file_number_, static_cast<std::int64_t>(attachment_file_->size())};
  }
  if (!attachment_writer_) attachment_writer_ = std::make_unique<AttachmentWriter>();
  bool full = false;
  if (attachment_writer_->Failed(&full)) SettleAttachmentWrites();  // throws
  // Nothing is queued after the caller's own appends (they began with a wait), so the size
  // read here is the file's end.
  if (!attachment_file_end_known_) attachment_file_end_ = attachment_file_->size();
  attachment_file_end_known_ = true;
  auto offset = static_cast<std::int64_t>(attachment_file_end_);
  attachment_writer_->Append(*attachment_file_, std::string(data));
  attachment_file_end_ += data.size();
  return {attachment_file_number_, offset};
}

void Store::SettleAttachmentWrites() {
  bool full = false;
  if (!attachment_writer_ || attachment_writer_->Wait(&full)) return;
  std::string what = "cannot write the attachment file " +
                     (attachment_file_ ? attachment_file_->path() : attachment_folder_);
  if (full) throw sql::FullError(what + ": the disk is full");
  throw Error(what);
}

bool Store::SyncAttachmentFile() {
  if (!attachment_file_) return true;
  bool full = false;
  if (attachment_writer_ && !attachment_writer_->Wait(&full)) attachment_file_failed_ = true;
  if (attachment_file_failed_ || (!attachment_file_durable_ && !attachment_file_->Sync())) {
    DiscardAttachmentFile();
    return false;
  }
  attachment_file_.reset();
  attachment_file_number_ = 0;
  attachment_file_durable_ = false;
  return true;
}

void Store::MakeAttachmentFileDurable() {
  if (!attachment_file_ || attachment_file_failed_ || attachment_file_durable_) return;
  try {
    SettleAttachmentWrites();
  } catch (const Error&) {
    attachment_file_failed_ = true;
    throw;
  }
  if (attachment_file_->Sync()) {
    attachment_file_durable_ = true;
    return;
  }
  attachment_file_failed_ = true;
  std::string what =
      "cannot write the attachment file " + attachment_file_->path() + " to the disk";
  if (attachment_file_->out_of_space()) throw sql::FullError(what + ": the disk is full");
  throw Error(what);
}

void Store::DiscardAttachmentFile() {
  if (attachment_writer_) {
    bool full = false;
    attachment_writer_->Wait(&full);  // nothing is written to the file once it goes
    attachment_writer_->Clear();
  }
  attachment_file_failed_ = false;
  attachment_file_durable_ = false;
  if (!attachment_file_) return;
  std::string file = attachment_file_->path();
  attachment_file_.reset();
  attachment_file_number_ = 0;
  platform::DeleteFile(file);
}

bool Store::AddAttachmentFromFile(ItemData& item, AttachmentData& attachment,
                                  const std::string& host_path) {
  if (platform::StampOf(host_path).size < kMinFiledAttachment) return false;
  sql::WriteTx tx(db_);
  // The bytes go first: a file that cannot be copied leaves the item as it was.
  auto [number, offset] = AppendAttachmentFile("");
  platform::AppendedCopy copied = platform::AppendCopyOfFile(host_path, *attachment_file_);
  if (!copied.ok) throw Error("cannot attach " + host_path + ": " + copied.error);
  const bool was_new = item.id == 0;
  try {
    if (was_new) SaveItem(item, std::nullopt);
    sql::Stmt add(db_,
                  "INSERT INTO attachments(item_id, pos, file_name, display_name, path, type, "
                  "position, size, data, data_file, data_offset) "
                  "VALUES(?, ?, ?, ?, '', ?, ?, ?, NULL, ?, ?)");
    add.Bind(1, item.id).Bind(2, static_cast<std::int64_t>(item.attachments.size()));
    add.Bind(3, attachment.file_name).Bind(4, attachment.display_name).Bind(5, olByValue);
    add.Bind(6, static_cast<std::int64_t>(attachment.position));
    add.Bind(7, static_cast<std::int64_t>(copied.size)).Bind(8, number).Bind(9, offset);
    add.Run();
    attachment.rowid = db_.LastInsertId();
    tx.Commit();
  } catch (...) {
    // The hidden copy goes with the transaction: the item is a new one again.
    attachment.rowid = 0;
    if (was_new) {
      item.id = 0;
      item.entry_id.clear();
      item.saved = false;
      item.folder_id.reset();
      for (auto& a : item.attachments) a.rowid = 0;
      item.attachments_changed = true;
    }
    throw;
  }
  attachment.type = olByValue;
  attachment.path.clear();
  attachment.size = static_cast<std::int64_t>(copied.size);
  attachment.data.reset();
  return true;
}

void Store::RemoveFreedAttachmentFiles() {
  if (db_.InTransaction()) return;
  if (!db_.QueryInt("SELECT 1 FROM freed_attachment_files LIMIT 1")) return;
  sql::WriteTx tx(db_);
  std::vector<std::int64_t> gone;
  {
    sql::Stmt s(db_,
                "SELECT number FROM freed_attachment_files f WHERE NOT EXISTS "
                "(SELECT 1 FROM attachments WHERE data_file = f.number)");
    while (s.Step()) gone.push_back(s.Int(0));
  }
  // A file that still holds attachments is noted again when its last one goes.
  db_.Exec("DELETE FROM freed_attachment_files");
  // No transaction can come to refer to a freed file: each is written by one transaction only.
  for (auto number : gone) platform::DeleteFile(AttachmentFilePath(number));
  tx.Commit();
}

void Store::RemoveOrphanAttachmentFiles() {
  auto entries = platform::ListEntries(attachment_folder_);
  auto unreferenced = [&] {
    std::vector<std::int64_t> numbers;
    sql::Stmt used(db_, "SELECT 1 FROM attachments WHERE data_file = ? LIMIT 1");
    for (const auto& entry : entries) {
      std::int64_t number = AttachmentFileNumber(entry.name);
      if (!number || entry.kind != platform::EntryKind::kFile) continue;
      used.Reset();
      used.Bind(1, number);
      if (!used.Step()) numbers.push_back(number);
    }
    return numbers;
  };
  // Looked for first without the write lock: nearly always there is nothing to remove. A file
  // that a transaction of another process is writing looks unreferenced until it commits, so
  // the files are only removed under the write lock, when no such transaction is open.
  if (!entries.empty() && !unreferenced().empty()) {
    sql::WriteTx tx(db_);
    for (auto number : unreferenced()) platform::DeleteFile(AttachmentFilePath(number));
    tx.Commit();
  }
  RemoveFreedAttachmentFiles();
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

namespace {
thread_local int check_scope_depth = 0;
thread_local std::uint64_t check_scope_serial = 0;  // the current (or last) outermost scope
}  // namespace

StoreCheckScope::StoreCheckScope() {
  if (check_scope_depth++ == 0) ++check_scope_serial;
}

StoreCheckScope::~StoreCheckScope() { --check_scope_depth; }

bool Store::FolderCacheQuiet(std::int64_t changes) {
  if (!files_notice_) {
    if (files_notice_tried_ || !platform::ChangeNoticesInUse()) return false;
    files_notice_tried_ = true;
    size_t slash = path_.rfind('/');
    if (slash == std::string::npos) return false;
    files_notice_ = platform::ChangeNotice::Watch(
        path_.substr(0, slash), {path_.substr(slash + 1), wal_path_.substr(slash + 1)});
    if (files_notice_) files_notice_->Changed();
    return false;
  }
  // Asked every time, so that a notice is taken once and not again after this look.
  bool noticed = files_notice_->Changed();
  return !noticed && cache_settled_ && changes == cache_changes_;
}

bool Store::CheckFolderCache() {
  std::int64_t changes = sqlite3_total_changes64(db_.handle());
  // Within one check scope the files are looked at once; this connection's own writes still
  // count at once.
  if (check_scope_depth > 0 && cache_checked_in_scope_ == check_scope_serial &&
      changes == cache_changes_) {
    return cache_settled_ && !db_.InTransaction();
  }
  // While the kernel tells of no write to the files since they were last found settled, they
  // are not looked at.
  if (FolderCacheQuiet(changes)) {
    cache_checked_in_scope_ = check_scope_depth > 0 ? check_scope_serial : 0;
    return !db_.InTransaction();
  }
  platform::FileStamp db_stamp = platform::StampOf(path_);
  platform::FileStamp wal_stamp = platform::StampOf(wal_path_);
  if (changes != cache_changes_ || db_stamp != cache_db_stamp_ || wal_stamp != cache_wal_stamp_) {
    folder_cache_.clear();
    active_window_cache_.clear();
    cache_changes_ = changes;
    cache_db_stamp_ = db_stamp;
    cache_wal_stamp_ = wal_stamp;
  }
  // A stamp younger than the file system's tick could stay the same through the next commit.
  bool settled = !platform::StampIsRecent(db_stamp) && !platform::StampIsRecent(wal_stamp);
  if (!settled) {
    folder_cache_.clear();
    active_window_cache_.clear();
  }
  cache_checked_in_scope_ = check_scope_depth > 0 ? check_scope_serial : 0;
  cache_settled_ = settled;
  return settled && !db_.InTransaction();
}

std::optional<FolderRow> Store::FolderById(std::int64_t id) {
  bool keep = CheckFolderCache();
  if (keep) {
    auto cached = folder_cache_.find(id);
    if (cached != folder_cache_.end()) return cached->second;
  }
  sql::Stmt s(db_, std::string("SELECT ") + kFolderColumns + " FROM folders WHERE id = ?");
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  FolderRow row = ReadFolder(s);
  if (keep) folder_cache_.emplace(id, row);
  return row;
}

std::optional<FolderRow> Store::FolderByEntryId(std::string_view entry_id) {
  sql::Stmt s(db_, std::string("SELECT ") + kFolderColumns +
                       " FROM folders WHERE entry_id = ? COLLATE NOCASE");
  s.Bind(1, entry_id);
  if (!s.Step()) return std::nullopt;
  return ReadFolder(s);
}

std::vector<FolderRow> Store::SubFolders(std::int64_t parent_id) {
  sql::Stmt s(db_, std::string("SELECT ") + kFolderColumns +
                       " FROM folders WHERE parent_id = ? ORDER BY seq");
  s.Bind(1, parent_id);
  std::vector<FolderRow> rows;
  while (s.Step()) rows.push_back(ReadFolder(s));
  return rows;
}

FolderTree Store::SubFolderTree(bool counts) {
  // Read in the table's own order and put in order here: ordered by SQLite, every row would be
  // one more look-up from the parent index into the table.
  sql::Stmt s(db_, counts ? "SELECT id, parent_id, seq, name, entry_id, item_count FROM folders "
                            "WHERE parent_id IS NOT NULL"
                          : "SELECT id, parent_id, seq, name, entry_id FROM folders "
                            "WHERE parent_id IS NOT NULL");
  FolderTree tree;
  bool in_seq_order = true;
  std::int64_t last_parent = 0;
  while (s.Step()) {
    FolderTree::Link& link = tree.links.emplace_back();
    link.id = s.Int(0);
    link.parent_id = s.Int(1);
    link.seq = s.Int(2);
    std::string_view name = s.TextView(3);
    link.name_at = static_cast<std::uint32_t>(tree.texts.size());
    link.name_size = static_cast<std::uint32_t>(name.size());
    tree.texts.append(name);
    std::string_view entry_id = s.TextView(4);
    link.entry_size = static_cast<std::uint32_t>(entry_id.size());
    tree.texts.append(entry_id);
    link.count = counts ? static_cast<long>(s.Int(5)) : -1;
    if (tree.links.size() > 1 && link.seq < tree.links[tree.links.size() - 2].seq)
      in_seq_order = false;
    last_parent = std::max(last_parent, link.parent_id);
  }
  // The table's order is that of seq unless a folder was moved since it was made. Then one pass
  // puts the folders together by parent (a count of each parent's subfolders, then each folder
  // in its place), as long as the parents' numbers are dense enough for a table by number;
  // otherwise they are sorted.
  std::vector<FolderTree::Link>& links = tree.links;
  bool dense = last_parent <= 4 * static_cast<std::int64_t>(links.size()) + 1024;
  if (in_seq_order && dense) {
    std::vector<std::uint32_t> place(static_cast<size_t>(last_parent) + 2, 0);
    for (const auto& link : links) ++place[static_cast<size_t>(link.parent_id) + 1];
    for (size_t p = 1; p < place.size(); ++p) place[p] += place[p - 1];
    std::vector<FolderTree::Link> grouped(links.size());
    for (const auto& link : links) grouped[place[static_cast<size_t>(link.parent_id)]++] = link;
    links = std::move(grouped);
  } else {
    std::sort(links.begin(), links.end(), [](const auto& x, const auto& y) {
      return x.parent_id != y.parent_id ? x.parent_id < y.parent_id : x.seq < y.seq;
    });
  }
  return tree;
}

std::vector<FolderRow> Store::Roots() {
  sql::Stmt s(db_, std::string("SELECT ") + kFolderColumns +
                       " FROM folders f WHERE parent_id IS NULL ORDER BY "
                       "(SELECT is_default FROM stores WHERE id = f.store_id) DESC, seq");
  std::vector<FolderRow> rows;
  while (s.Step()) rows.push_back(ReadFolder(s));
  return rows;
}

std::optional<FolderRow> Store::DefaultFolder(int role) {
  sql::Stmt s(db_, std::string("SELECT ") + kFolderColumns +
                       " FROM folders WHERE role = ? AND store_id = "
                       "(SELECT id FROM stores WHERE is_default = 1) ORDER BY seq LIMIT 1");
  s.Bind(1, role);
  if (!s.Step()) return std::nullopt;
  return ReadFolder(s);
}

FolderRow Store::FolderForType(int item_type) {
  int role = olFolderDrafts;
  switch (item_type) {
    case olAppointmentItem:
      role = olFolderCalendar;
      break;
    case olContactItem:
      role = olFolderContacts;
      break;
    case olTaskItem:
      role = olFolderTasks;
      break;
    case olJournalItem:
      role = olFolderJournal;
      break;
    case olNoteItem:
      role = olFolderNotes;
      break;
    case olPostItem:
      role = olFolderInbox;
      break;
    default:
      break;
  }
  auto row = DefaultFolder(role);
  if (!row) throw Error("the default store has no standard folder " + std::to_string(role));
  return *row;
}

FolderRow Store::AddFolder(std::int64_t parent_id, std::string_view name, int item_type, int role) {
  if (Trim(name).empty()) throw Error("a folder needs a name");
  sql::WriteTx tx(db_);
  auto parent = FolderById(parent_id);
  if (!parent) throw Error("the parent folder no longer exists");
  for (const auto& sub : SubFolders(parent_id)) {
    if (EqualsNoCase(sub.name, name))
      throw Error("a folder \"" + std::string(name) + "\" exists already in " + parent->name);
  }
  std::int64_t counter = NextCounter();
  std::int64_t id = UnusedFolderNumber();
  sql::Stmt s(db_,
              "INSERT INTO folders(id, entry_id, store_id, parent_id, name, item_type, role, seq) "
              "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  s.Bind(1, id)
      .Bind(2, NewEntryId(parent->store_id))
      .Bind(3, parent->store_id)
      .Bind(4, parent_id)
      .Bind(5, name)
      .Bind(6, item_type)
      .Bind(7, role)
      .Bind(8, counter)
      .Run();
  tx.Commit();
  return *FolderById(id);
}

FolderRow Store::AddStore(std::string_view name) {
  if (Trim(name).empty()) throw Error("a store needs a name");
  sql::WriteTx tx(db_);
  for (const auto& root : Roots()) {
    if (EqualsNoCase(root.name, name))
      throw Error("a store \"" + std::string(name) + "\" exists already");
  }
  sql::Stmt add(db_, "INSERT INTO stores(uid, name, is_default) VALUES(?, ?, 0)");
  add.Bind(1, RandomHex(16)).Bind(2, name).Run();
  std::int64_t store = db_.LastInsertId();
  std::int64_t counter = NextCounter();
  std::int64_t id = UnusedFolderNumber();
  sql::Stmt root(db_,
                 "INSERT INTO folders(id, entry_id, store_id, parent_id, name, item_type, role, "
                 "seq) VALUES(?, ?, ?, NULL, ?, 0, 0, ?)");
  root.Bind(1, id).Bind(2, NewEntryId(store)).Bind(3, store).Bind(4, name).Bind(5, counter).Run();
  tx.Commit();
  return *FolderById(id);
}

void Store::RenameFolder(std::int64_t id, std::string_view name) {
  if (Trim(name).empty()) throw Error("a folder needs a name");
  sql::WriteTx tx(db_);
  sql::Stmt s(db_, "UPDATE folders SET name = ? WHERE id = ?");
  s.Bind(1, name).Bind(2, id).Run();
  tx.Commit();
}

void Store::RemoveFolder(std::int64_t id) {
  sql::WriteTx tx(db_);
  for (const auto& sub : SubFolders(id)) RemoveFolder(sub.id);
  sql::Stmt windows(db_, "UPDATE windows SET open = 0 WHERE folder_id = ?");
  windows.Bind(1, id).Run();
  sql::Stmt items(db_, "DELETE FROM items WHERE folder_id = ?");
  items.Bind(1, id).Run();
  sql::Stmt fields(db_, "DELETE FROM folder_fields WHERE folder_id = ?");
  fields.Bind(1, id).Run();
  // The number is never handed out again: collections, windows and other copies that still
  // name this folder by number must find it gone, not find a newer folder in its place.
  sql::Stmt retired(db_,
                    "INSERT INTO meta(key, value) VALUES('retired_folder_number', ?) "
                    "ON CONFLICT(key) DO UPDATE SET value = max(CAST(value AS INTEGER), "
                    "CAST(excluded.value AS INTEGER))");
  retired.Bind(1, std::to_string(id)).Run();
  sql::Stmt folder(db_, "DELETE FROM folders WHERE id = ?");
  folder.Bind(1, id).Run();
  tx.Commit();
  RemoveFreedAttachmentFiles();
}

std::optional<std::int64_t> Store::ItemIdByEntryId(std::string_view entry_id) {
  sql::Stmt s(db_, "SELECT id FROM items WHERE entry_id = ? COLLATE NOCASE");
  s.Bind(1, entry_id);
  if (!s.Step()) return std::nullopt;
  return s.Int(0);
}

void Store::ForEachItemSummary(
    std::int64_t folder_id,
    const std::function<void(std::string_view, int, std::string_view)>& row) {
  CheckOpen();
  sql::Stmt stmt(db_,
                 "SELECT entry_id, item_type, COALESCE(subject, '') FROM items "
                 "WHERE folder_id = ? ORDER BY seq");
  stmt.Bind(1, folder_id);
  while (stmt.Step()) row(stmt.Text(0), static_cast<int>(stmt.Int(1)), stmt.Text(2));
}

std::string Store::ReadTextColumn(const char* column, std::int64_t id) {
  // Read straight from the row's pages into the text: a column read would first copy a large
  // body (a 20 MB mail) into SQLite's own buffer and hold it while the rest of the row is read.
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(db_.handle(), "main", "items", column, id, 0, &blob) != SQLITE_OK) {
    sqlite3_blob_close(blob);
    db_.Fail(std::string("cannot read the ") + column + " of an item");
  }
  std::string text(static_cast<size_t>(sqlite3_blob_bytes(blob)), '\0');
  int rc = text.empty() ? SQLITE_OK
                        : sqlite3_blob_read(blob, text.data(), static_cast<int>(text.size()), 0);
  sqlite3_blob_close(blob);
  if (rc != SQLITE_OK) db_.Fail(std::string("cannot read the ") + column + " of an item");
  return text;
}

ItemData Store::LoadItem(std::int64_t id) {
  sql::Stmt s(db_, std::string("SELECT ") + kItemColumns + " FROM items WHERE id = ?");
  s.Bind(1, id);
  if (!s.Step()) throw Error("the item no longer exists");
  ItemData item;
  item.id = s.Int(0);
  item.entry_id = s.Text(1);
  if (!s.IsNull(2)) item.folder_id = s.Int(2);
  item.item_type = static_cast<int>(s.Int(3));
  item.saved = s.Int(4) != 0;
  int type_column = kFirstTypeColumn;
  for (int i = 0; i < kColumnProps; ++i) {
    const PropDef& def = kProps[i];
    int col = kFirstPropColumn + i;
    if (IsPackedColumn(def)) {
      // Unpacking a long body costs more than reading every other field of the item; most
      // loads never look at it (the watch loop, look-ups, moves), so it waits until asked for.
      // Its bytes are read now all the same, so that the item shows the body it had when it
      // was loaded, as it shows every other field, whatever another process saves meanwhile.
      std::string type = s.Text(type_column++);
      if (type == "null") continue;
      std::string stored = s.IsNull(col) ? ReadTextColumn(def.column, item.id) : s.Text(col);
      if (type == "blob")
        item.packed_fields.emplace(def.name, std::move(stored));
      else
        item.fields[def.name] = Value(std::move(stored));
    } else if (!s.IsNull(col)) {
      item.fields[def.name] = ReadValue(s, col, def.kind);
    }
  }
  LoadParts(item);
  return item;
}

void Store::LoadParts(ItemData& item) {
  sql::Stmt props(db_,
                  "SELECT name, type, user, value FROM props WHERE item_id = ? ORDER BY user, pos");
  props.Bind(1, item.id);
  while (props.Step()) {
    int type = static_cast<int>(props.Int(1));
    PropKind kind = static_cast<PropKind>(type);
    if (props.Int(2)) {
      item.user_props.push_back({props.Text(0), type, ReadValue(props, 3, KindOfUserType(type))});
    } else {
      item.fields[props.Text(0)] = ReadValue(props, 3, kind);
    }
  }
  sql::Stmt recips(db_,
                   "SELECT name, address, type, resolved FROM recipients WHERE item_id = ? "
                   "ORDER BY pos");
  recips.Bind(1, item.id);
  while (recips.Step()) {
    item.recipients.push_back(
        {recips.Text(0), recips.Text(1), static_cast<int>(recips.Int(2)), recips.Int(3) != 0});
  }
  sql::Stmt atts(db_,
                 "SELECT id, file_name, display_name, path, type, position, size FROM attachments "
                 "WHERE item_id = ? ORDER BY pos");
  atts.Bind(1, item.id);
  while (atts.Step()) {
    AttachmentData a;
    a.rowid = atts.Int(0);
    a.file_name = atts.Text(1);
    a.display_name = atts.Text(2);
    a.path = atts.Text(3);
    a.type = static_cast<int>(atts.Int(4));
    a.position = static_cast<long>(atts.Int(5));
    a.size = atts.Int(6);
    item.attachments.push_back(std::move(a));
  }
}

std::optional<std::string> Store::ReceivedMessage(std::int64_t id) {
  sql::Stmt s(db_, "SELECT raw, COALESCE(raw_packing, '') FROM items WHERE id = ?");
  s.Bind(1, id);
  if (!s.Step()) throw Error("the item no longer exists");
  if (s.IsNull(0)) return std::nullopt;
  return UnpackMessage(s.Text(0), s.Text(1), [&](std::int64_t rowid) { return AttachmentBytes(rowid); });
}

std::string Store::AttachmentBytes(std::int64_t rowid) {
  // An attachment added by this transaction may still be on its way to the file; one whose
  // write failed is found cut short below.
  if (attachment_writer_) {
    bool full = false;
    attachment_writer_->Wait(&full);
  }
  sql::Stmt s(db_, "SELECT data, data_file, data_offset, size FROM attachments WHERE id = ?");
  s.Bind(1, rowid);
  if (!s.Step()) throw Error("the attachment no longer exists");
  if (s.IsNull(1)) return s.Text(0);
  std::string file = AttachmentFilePath(s.Int(1));
  auto bytes = platform::ReadFileRange(file, static_cast<std::uint64_t>(s.Int(2)),
                                       static_cast<std::uint64_t>(s.Int(3)));
  if (!bytes) throw Error("the attachment's file " + file + " is missing or cut short");
  return std::move(*bytes);
}

std::function<size_t(std::uint64_t, char*, size_t)> Store::AttachmentPieces(std::int64_t rowid) {
  if (attachment_writer_) {
    bool full = false;
    attachment_writer_->Wait(&full);  // as AttachmentBytes
  }
  // Bytes kept in the row are read as a blob, incrementally: SQLite copies only the pages of the
  // piece asked for.
  sqlite3_blob* opened = nullptr;
  if (sqlite3_blob_open(db_.handle(), "main", "attachments", "data", rowid, 0, &opened) !=
      SQLITE_OK) {
    sqlite3_blob_close(opened);
    sql::Stmt s(db_, "SELECT data_file, data_offset, size FROM attachments WHERE id = ?");
    s.Bind(1, rowid);
    if (!s.Step()) throw Error("the attachment no longer exists");
    if (s.IsNull(0)) {
      // No bytes of its own (the column is NULL): read whole, as every other reader does.
      auto bytes = std::make_shared<const std::string>(AttachmentBytes(rowid));
      return [bytes](std::uint64_t offset, char* buffer, size_t size) {
        if (offset >= bytes->size()) return size_t{0};
        size_t n = static_cast<size_t>(std::min<std::uint64_t>(size, bytes->size() - offset));
        std::copy_n(bytes->data() + offset, n, buffer);
        return n;
      };
    }
    // A large attachment kept in a file beside the store: read a window of it at a time.
    struct Window {
      std::string file;
      std::uint64_t start = 0, length = 0;  // where the attachment's bytes lie in the file
      std::uint64_t at = 0;                 // the offset of the window's first byte
      std::string bytes;                    // the window
    };
    auto window = std::make_shared<Window>();
    window->file = AttachmentFilePath(s.Int(0));
    window->start = static_cast<std::uint64_t>(s.Int(1));
    window->length = static_cast<std::uint64_t>(s.Int(2));
    return [window](std::uint64_t offset, char* buffer, size_t size) {
      constexpr std::uint64_t kWindowBytes = 1 << 20;
      Window& w = *window;
      if (offset >= w.length) return size_t{0};
      if (offset < w.at || offset >= w.at + w.bytes.size()) {
        std::uint64_t n = std::min(kWindowBytes, w.length - offset);
        auto bytes = platform::ReadFileRange(w.file, w.start + offset, n);
        if (!bytes || bytes->size() != n)
          throw Error("the attachment's file " + w.file + " is missing or cut short");
        w.at = offset;
        w.bytes = std::move(*bytes);
      }
      size_t n = static_cast<size_t>(std::min<std::uint64_t>(size, w.at + w.bytes.size() - offset));
      std::copy_n(w.bytes.data() + (offset - w.at), n, buffer);
      return n;
    };
  }
  std::shared_ptr<sqlite3_blob> blob(opened, sqlite3_blob_close);
  const std::uint64_t length = static_cast<std::uint64_t>(sqlite3_blob_bytes(opened));
  return [blob, length](std::uint64_t offset, char* buffer, size_t size) {
    if (offset >= length) return size_t{0};
    size_t n = static_cast<size_t>(std::min<std::uint64_t>(
        {static_cast<std::uint64_t>(size), length - offset, std::uint64_t{1} << 30}));
    if (sqlite3_blob_read(blob.get(), buffer, static_cast<int>(n), static_cast<int>(offset)) !=
        SQLITE_OK)
      throw Error("the attachment changed while it was read");
    return n;
  };
}

void Store::SaveItem(ItemData& item, std::optional<std::int64_t> folder_id) {
  sql::WriteTx tx(db_);
  Date now = platform::Now();
  // Only the folder's store is needed; read inside the transaction, where no other process can
  // change it, without the folder cache's checks of the files (an import saves thousands).
  std::int64_t store_id = 0;
  if (folder_id) {
    sql::Stmt f(db_, "SELECT store_id FROM folders WHERE id = ?");
    f.Bind(1, *folder_id);
    if (!f.Step()) throw Error("the folder no longer exists");
    store_id = f.Int(0);
  } else {
    store_id = DefaultStoreId();
  }
  if (item.fields.find("CreationTime") == item.fields.end() ||
      IsNoDate(*item.fields["CreationTime"].ToDate()))
    item.fields["CreationTime"] = Value(now);
  item.fields["LastModificationTime"] = Value(now);

  long size = static_cast<long>(item.raw.size());
  for (const auto& [name, value] : item.fields) {
    if (value.IsText()) size += static_cast<long>(value.ToText().size());
  }
  for (const auto& [name, blob] : item.packed_fields)
    size += static_cast<long>(PackedTextSize(blob));
  for (const auto& a : item.attachments)
    size += static_cast<long>(a.data ? a.data->size() : a.size);

  bool insert = item.id == 0;
  // Large new attachments go to the transaction's attachment file before anything of the item
  // is written, so that a failure there (a full disk) leaves no part of the item behind.
  std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>> filed(item.attachments.size());
  if (item.attachments_changed || insert) {
    for (size_t i = 0; i < item.attachments.size(); ++i) {
      const auto& a = item.attachments[i];
      if (!a.rowid && a.data && a.data->size() >= kMinFiledAttachment)
        filed[i] = AppendAttachmentFile(*a.data);
    }
  }
  // The columns of the built-in properties, bound from position first on.
  auto bind_columns = [&](sql::Stmt& u, int first) {
    for (int i = 0; i < kColumnProps; ++i) {
      auto it = item.fields.find(kProps[i].name);
      auto packed_field = item.packed_fields.find(kProps[i].name);
      if (packed_field != item.packed_fields.end()) {
        u.BindBlob(first + i, packed_field->second);  // unchanged since it was loaded
      } else if (it != item.fields.end() && IsPackedColumn(kProps[i]) &&
                 it->second.ToText().size() >= kMinPackedText) {
        u.BindBlob(first + i, PackText(it->second.ToText()));
      } else if (it != item.fields.end()) {
        BindValue(u, first + i, it->second, kProps[i].kind);
      } else if (kProps[i].kind == PropKind::kDate) {
        // Missing dates are kept as the no-date value, so that date ranges need no NULL test
        // and stay on their index.
        u.Bind(first + i, NoDate().serial);
      } else {
        u.BindNull(first + i);
      }
    }
  };
  std::int64_t seq = 0;
  bool moved = insert || folder_id != item.folder_id;
  if (insert) {
    // A new item is written whole at once, its columns with it: written first and updated
    // after, each of its indexes would be changed twice.
    std::int64_t counter = NextCounter(2);
    seq = counter - 1;
    item.entry_id = EntryIdFor(store_id, counter);
    std::string text = "INSERT INTO items(entry_id, folder_id, seq, item_type, saved, size";
    for (int i = 0; i < kColumnProps; ++i) text += std::string(", ") + kProps[i].column;
    text += ") VALUES(?, ?, ?, ?, ?, ?";
    for (int i = 0; i < kColumnProps; ++i) text += ", ?";
    text += ")";
    sql::Stmt s(db_, text);
    s.Bind(1, item.entry_id);
    if (folder_id)
      s.Bind(2, *folder_id);
    else
      s.BindNull(2);
    s.Bind(3, seq).Bind(4, item.item_type);
    s.Bind(5, static_cast<std::int64_t>(folder_id || item.saved ? 1 : 0));
    s.Bind(6, static_cast<std::int64_t>(size));
    bind_columns(s, 7);
    s.Run();
    item.id = db_.LastInsertId();
  } else if (moved) {
    seq = NextCounter();
    sql::Stmt s(db_, "UPDATE items SET folder_id = ?, seq = ? WHERE id = ?");
    if (folder_id)
      s.Bind(1, *folder_id);
    else
      s.BindNull(1);
    s.Bind(2, seq).Bind(3, item.id).Run();
  }
  if (folder_id) item.saved = true;
  item.folder_id = folder_id;

  // A new item has no rows of its parts yet: nothing to clear (an import saves thousands).
  if (!insert) {
    sql::Stmt clear(db_, "DELETE FROM props WHERE item_id = ?");
    clear.Bind(1, item.id).Run();
  }
  sql::Stmt put(db_,
                "INSERT OR REPLACE INTO props(item_id, name, type, user, pos, value) "
                "VALUES(?, ?, ?, ?, ?, ?)");
  for (const auto& [name, value] : item.fields) {
    const PropDef* def = FindPropDef(name);
    if (def && *def->column) continue;
    PropKind kind = def ? def->kind : PropKind::kText;
    put.Reset();
    put.Bind(1, item.id).Bind(2, def ? def->name : name).Bind(3, static_cast<int>(kind));
    put.Bind(4, 0).Bind(5, 0);
    BindValue(put, 6, value, kind);
    put.Run();
  }
  int pos = 0;
  for (const auto& prop : item.user_props) {
    put.Reset();
    put.Bind(1, item.id).Bind(2, prop.name).Bind(3, prop.type).Bind(4, 1).Bind(5, pos++);
    BindValue(put, 6, prop.value, KindOfUserType(prop.type));
    put.Run();
  }

  if (!insert) {
    sql::Stmt clear_r(db_, "DELETE FROM recipients WHERE item_id = ?");
    clear_r.Bind(1, item.id).Run();
  }
  sql::Stmt put_r(db_,
                  "INSERT INTO recipients(item_id, pos, name, address, type, resolved) "
                  "VALUES(?, ?, ?, ?, ?, ?)");
  pos = 0;
  for (const auto& r : item.recipients) {
    put_r.Reset();
    put_r.Bind(1, item.id).Bind(2, pos++).Bind(3, r.name).Bind(4, r.address).Bind(5, r.type);
    put_r.Bind(6, r.resolved ? 1 : 0).Run();
  }

  if (item.attachments_changed || insert) {
    std::set<std::int64_t> kept;
    for (const auto& a : item.attachments) {
      if (a.rowid) kept.insert(a.rowid);
    }
    std::vector<std::int64_t> gone;
    if (!insert) {
      sql::Stmt old(db_, "SELECT id FROM attachments WHERE item_id = ?");
      old.Bind(1, item.id);
      while (old.Step()) {
        if (!kept.count(old.Int(0))) gone.push_back(old.Int(0));
      }
    }
    if (!gone.empty() && !insert) KeepMessageWhole(item.id, gone);
    sql::Stmt drop(db_, "DELETE FROM attachments WHERE id = ?");
    for (auto id : gone) {
      drop.Reset();
      drop.Bind(1, id).Run();
    }
    sql::Stmt add(db_,
                  "INSERT INTO attachments(item_id, pos, file_name, display_name, path, type, "
                  "position, size, data, data_file, data_offset) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    sql::Stmt renumber(db_, "UPDATE attachments SET pos = ?, display_name = ? WHERE id = ?");
    pos = 0;
    for (size_t i = 0; i < item.attachments.size(); ++i) {
      auto& a = item.attachments[i];
      if (a.rowid) {
        renumber.Reset();
        renumber.Bind(1, pos++).Bind(2, a.display_name).Bind(3, a.rowid).Run();
        continue;
      }
      std::string_view data = a.data ? std::string_view(*a.data) : std::string_view("", 0);
      add.Reset();
      add.Bind(1, item.id).Bind(2, pos++).Bind(3, a.file_name).Bind(4, a.display_name);
      add.Bind(5, a.path).Bind(6, a.type).Bind(7, a.position);
      add.Bind(8, static_cast<std::int64_t>(data.size()));
      if (filed[i]) {
        // Written once, beside the database, instead of into the log and again into the file.
        add.BindNull(9).Bind(10, filed[i]->first).Bind(11, filed[i]->second);
      } else {
        add.BindBlob(9, data).BindNull(10).BindNull(11);
      }
      add.Run();
      a.rowid = db_.LastInsertId();
      a.size = static_cast<std::int64_t>(data.size());
    }
    item.attachments_changed = false;
  }
  if (insert) {
    // A received message is packed once its attachments have rows to refer to.
    std::optional<PackedMessage> packed;
    if (item.raw_packed) {
      std::vector<std::int64_t> rows;
      for (const auto& a : item.attachments) rows.push_back(a.rowid);
      packed = PackedMessage{std::move(item.raw_packed->first),
                             NumberPackingRows(item.raw_packed->second, rows)};
      item.raw_packed.reset();
    } else if (!item.raw.empty()) {
      std::vector<AttachmentRef> refs;
      for (const auto& a : item.attachments) {
        if (a.rowid && a.data && a.type != olByReference) refs.push_back({a.rowid, *a.data});
      }
      packed = PackMessage(item.raw, refs);
    }
    if (packed) {
      sql::Stmt u(db_, "UPDATE items SET raw = ?, raw_packing = ? WHERE id = ?");
      u.BindBlob(1, packed->blob).Bind(2, packed->packing).Bind(3, item.id).Run();
    }
  } else {
    std::string update = "UPDATE items SET saved = ?, size = ?";
    for (int i = 0; i < kColumnProps; ++i) update += std::string(", ") + kProps[i].column + " = ?";
    update += " WHERE id = ?";
    sql::Stmt u(db_, update);
    u.Bind(1, static_cast<std::int64_t>(item.saved ? 1 : 0));
    u.Bind(2, static_cast<std::int64_t>(size));
    bind_columns(u, 3);
    u.Bind(3 + kColumnProps, item.id).Run();
  }

  if (folder_id) {
    for (const auto& prop : item.user_props) AddFolderField(*folder_id, prop.name, prop.type);
  }
  if (!insert || item.item_type == olAppointmentItem) SaveSeries(item);
  tx.Commit();
  RemoveFreedAttachmentFiles();  // of attachments the item no longer has
}

void Store::KeepMessageWhole(std::int64_t id, const std::vector<std::int64_t>& gone) {
  sql::Stmt s(db_, "SELECT raw_packing FROM items WHERE id = ? AND raw IS NOT NULL");
  s.Bind(1, id);
  if (!s.Step() || s.IsNull(0)) return;
  auto needed = PackedAttachmentRows(s.Text(0));
  if (std::none_of(needed.begin(), needed.end(), [&](std::int64_t row) {
        return std::find(gone.begin(), gone.end(), row) != gone.end();
      }))
    return;
  // The message loses none of its bytes with the attachment: it is packed again without cuts.
  PackedMessage whole = PackMessage(*ReceivedMessage(id), {});
  sql::Stmt u(db_, "UPDATE items SET raw = ?, raw_packing = ? WHERE id = ?");
  u.BindBlob(1, whole.blob).Bind(2, whole.packing).Bind(3, id).Run();
}

void Store::MoveItem(std::int64_t id, std::int64_t folder_id) {
  sql::WriteTx tx(db_);
  if (!FolderById(folder_id)) throw Error("the folder no longer exists");
  sql::Stmt s(db_, "UPDATE items SET folder_id = ?, seq = ?, saved = 1 WHERE id = ?");
  s.Bind(1, folder_id).Bind(2, NextCounter()).Bind(3, id).Run();
  if (db_.Changes() == 0) throw Error("the item no longer exists");
  sql::Stmt fields(db_,
                   "INSERT OR IGNORE INTO folder_fields(folder_id, name, type) "
                   "SELECT ?, name, type FROM props WHERE item_id = ? AND user = 1");
  fields.Bind(1, folder_id).Bind(2, id).Run();
  tx.Commit();
}

void Store::RemoveItem(std::int64_t id) {
  sql::WriteTx tx(db_);
  sql::Stmt w(db_, "UPDATE windows SET open = 0 WHERE item_id = ?");
  w.Bind(1, id).Run();
  sql::Stmt s(db_, "DELETE FROM items WHERE id = ?");
  s.Bind(1, id).Run();
  tx.Commit();
  RemoveFreedAttachmentFiles();
}

std::int64_t Store::OpenWindow(int kind, std::int64_t folder_id, std::int64_t item_id, int mode) {
  sql::WriteTx tx(db_);
  db_.Exec("DELETE FROM windows WHERE open = 0");  // a closed window is not seen again
  sql::Stmt s(db_,
              "INSERT INTO windows(kind, folder_id, item_id, mode, open, opened) "
              "VALUES(?, ?, ?, ?, 1, ?)");
  s.Bind(1, kind).Bind(2, folder_id).Bind(3, item_id).Bind(4, mode).Bind(5, NextCounter()).Run();
  std::int64_t id = db_.LastInsertId();
  tx.Commit();
  return id;
}

namespace {
WindowRow ReadWindow(const sql::Stmt& s) {
  WindowRow w;
  w.id = s.Int(0);
  w.kind = static_cast<int>(s.Int(1));
  w.folder_id = s.IsNull(2) ? 0 : s.Int(2);
  w.item_id = s.IsNull(3) ? 0 : s.Int(3);
  w.mode = static_cast<int>(s.Int(4));
  w.open = s.Int(5) != 0;
  return w;
}
}  // namespace

std::optional<WindowRow> Store::Window(std::int64_t id) {
  sql::Stmt s(db_, "SELECT id, kind, folder_id, item_id, mode, open FROM windows WHERE id = ?");
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  return ReadWindow(s);
}

std::optional<WindowRow> Store::ActiveWindow(int kind) {
  // Kept like the folder rows: the watch loop asks for the active explorer and inspector on
  // every pass, nearly always of an unchanged store.
  bool keep = CheckFolderCache();
  if (keep) {
    auto cached = active_window_cache_.find(kind);
    if (cached != active_window_cache_.end()) return cached->second;
  }
  sql::Stmt s(db_,
              "SELECT id, kind, folder_id, item_id, mode, open FROM windows "
              "WHERE kind = ? AND open = 1 ORDER BY opened DESC LIMIT 1");
  s.Bind(1, kind);
  std::optional<WindowRow> row;
  if (s.Step()) row = ReadWindow(s);
  if (keep) active_window_cache_.emplace(kind, row);
  return row;
}

std::vector<WindowRow> Store::OpenWindows(int kind) {
  sql::Stmt s(db_,
              "SELECT id, kind, folder_id, item_id, mode, open FROM windows "
              "WHERE kind = ? AND open = 1 ORDER BY opened DESC");
  s.Bind(1, kind);
  std::vector<WindowRow> rows;
  while (s.Step()) rows.push_back(ReadWindow(s));
  return rows;
}

bool Store::ActivateWindow(std::int64_t id) {
  sql::WriteTx tx(db_);
  sql::Stmt s(db_, "UPDATE windows SET opened = ? WHERE id = ? AND open = 1");
  s.Bind(1, NextCounter()).Bind(2, id).Run();
  bool changed = db_.Changes() != 0;
  tx.Commit();
  return changed;
}

void Store::SetWindowFolder(std::int64_t id, std::int64_t folder_id) {
  sql::WriteTx tx(db_);
  sql::Stmt s(db_, "UPDATE windows SET folder_id = ? WHERE id = ? AND open = 1");
  s.Bind(1, folder_id).Bind(2, id).Run();
  if (db_.Changes() == 0) throw Error("the window has been closed");
  tx.Commit();
}

std::vector<std::int64_t> Store::WindowsOfItem(std::int64_t item_id) {
  sql::Stmt s(db_, "SELECT id FROM windows WHERE item_id = ? AND open = 1 ORDER BY opened");
  s.Bind(1, item_id);
  std::vector<std::int64_t> ids;
  while (s.Step()) ids.push_back(s.Int(0));
  return ids;
}

void Store::CloseWindow(std::int64_t id) {
  sql::WriteTx tx(db_);
  auto w = Window(id);
  if (!w || !w->open) return;
  sql::Stmt s(db_, "UPDATE windows SET open = 0 WHERE id = ?");
  s.Bind(1, id).Run();
  if (w->kind == olInspector && w->item_id) {
    // A new item that was never saved lives only while a window shows it.
    sql::Stmt hidden(db_,
                     "DELETE FROM items WHERE id = ? AND folder_id IS NULL AND NOT EXISTS "
                     "(SELECT 1 FROM windows WHERE item_id = ? AND open = 1)");
    hidden.Bind(1, w->item_id).Bind(2, w->item_id).Run();
  }
  tx.Commit();
  RemoveFreedAttachmentFiles();
}

void Store::CloseAllWindows() {
  sql::WriteTx tx(db_);
  db_.Exec("UPDATE windows SET open = 0 WHERE open = 1");
  db_.Exec(
      "DELETE FROM items WHERE folder_id IS NULL AND NOT EXISTS "
      "(SELECT 1 FROM windows w WHERE w.item_id = items.id AND w.open = 1)");
  tx.Commit();
  RemoveFreedAttachmentFiles();
}

void Store::AddFolderField(std::int64_t folder_id, std::string_view name, int type) {
  sql::Stmt s(db_, "INSERT OR IGNORE INTO folder_fields(folder_id, name, type) VALUES(?, ?, ?)");
  s.Bind(1, folder_id).Bind(2, name).Bind(3, type).Run();
}

std::optional<int> Store::FolderFieldType(std::int64_t folder_id, std::string_view name) {
  sql::Stmt s(db_, "SELECT type FROM folder_fields WHERE folder_id = ? AND name = ?");
  s.Bind(1, folder_id).Bind(2, name);
  if (!s.Step()) return std::nullopt;
  return static_cast<int>(s.Int(0));
}

}  // namespace quillora::pim
