// The store's items: the built-in properties and their columns, loading an item with its parts,
// saving, moving and removing it, and the occurrences of a recurring appointment.
#include <algorithm>
#include <set>

#include "common/dates.h"
#include "common/text.h"
#include "pim/recurrence.h"
#include "pim/store.h"
#include "pim/stored_message.h"
#include "platform/clock.h"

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

}  // namespace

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
  return UnpackMessage(s.Text(0), s.Text(1),
                       [&](std::int64_t rowid) { return AttachmentBytes(rowid); });
}

namespace {

// The size an item is listed with: its message, its texts (packed ones as unpacked) and its
// attachments.
long ItemSize(const ItemData& item) {
  long size = static_cast<long>(item.raw.size());
  for (const auto& [name, value] : item.fields) {
    if (value.IsText()) size += static_cast<long>(value.ToText().size());
  }
  for (const auto& [name, blob] : item.packed_fields)
    size += static_cast<long>(PackedTextSize(blob));
  for (const auto& a : item.attachments)
    size += static_cast<long>(a.data ? a.data->size() : a.size);
  return size;
}

// Binds the columns of the built-in properties, from position first on.
void BindColumns(const ItemData& item, sql::Stmt& u, int first) {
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
}

void BindFolder(sql::Stmt& s, int index, std::optional<std::int64_t> folder_id) {
  if (folder_id)
    s.Bind(index, *folder_id);
  else
    s.BindNull(index);
}

}  // namespace

void Store::SaveItem(ItemData& item, std::optional<std::int64_t> folder_id) {
  sql::WriteTx tx(db_);
  std::int64_t store_id = StoreOfSave(folder_id);
  StampSaveTimes(item);
  long size = ItemSize(item);
  bool insert = item.id == 0;
  // Large new attachments go to the transaction's attachment file before anything of the item
  // is written, so that a failure there (a full disk) leaves no part of the item behind.
  FiledAttachments filed = FileNewAttachments(item, insert);
  if (insert) {
    InsertItemRow(item, folder_id, store_id, size);
  } else if (folder_id != item.folder_id) {
    PlaceItemRow(item, folder_id);
  }
  if (folder_id) item.saved = true;
  item.folder_id = folder_id;
  SaveProps(item, insert);
  SaveRecipients(item, insert);
  if (item.attachments_changed || insert) SaveAttachments(item, insert, filed);
  if (insert)
    SavePackedMessage(item);
  else
    UpdateItemRow(item, size);
  if (folder_id) {
    for (const auto& prop : item.user_props) AddFolderField(*folder_id, prop.name, prop.type);
  }
  if (!insert || item.item_type == olAppointmentItem) SaveSeries(item);
  tx.Commit();
  RemoveFreedAttachmentFiles();  // of attachments the item no longer has
}

std::int64_t Store::StoreOfSave(std::optional<std::int64_t> folder_id) {
  // Only the folder's store is needed; read inside the transaction, where no other process can
  // change it, without the folder cache's checks of the files (an import saves thousands).
  if (!folder_id) return DefaultStoreId();
  sql::Stmt f(db_, "SELECT store_id FROM folders WHERE id = ?");
  f.Bind(1, *folder_id);
  if (!f.Step()) throw Error("the folder no longer exists");
  return f.Int(0);
}

void Store::StampSaveTimes(ItemData& item) {
  Date now = platform::Now();
  if (item.fields.find("CreationTime") == item.fields.end() ||
      IsNoDate(*item.fields["CreationTime"].ToDate()))
    item.fields["CreationTime"] = Value(now);
  item.fields["LastModificationTime"] = Value(now);
}

Store::FiledAttachments Store::FileNewAttachments(const ItemData& item, bool insert) {
  FiledAttachments filed(item.attachments.size());
  if (item.attachments_changed || insert) {
    for (size_t i = 0; i < item.attachments.size(); ++i) {
      const auto& a = item.attachments[i];
      if (!a.rowid && a.data && a.data->size() >= kMinFiledAttachment)
        filed[i] = AppendAttachmentFile(*a.data);
    }
  }
  return filed;
}

void Store::InsertItemRow(ItemData& item, std::optional<std::int64_t> folder_id,
                          std::int64_t store_id, long size) {
  // A new item is written whole at once, its columns with it: written first and updated after,
  // each of its indexes would be changed twice.
  std::int64_t counter = NextCounter(2);
  std::int64_t seq = counter - 1;
  item.entry_id = EntryIdFor(store_id, counter);
  std::string text = "INSERT INTO items(entry_id, folder_id, seq, item_type, saved, size";
  for (int i = 0; i < kColumnProps; ++i) text += std::string(", ") + kProps[i].column;
  text += ") VALUES(?, ?, ?, ?, ?, ?";
  for (int i = 0; i < kColumnProps; ++i) text += ", ?";
  text += ")";
  sql::Stmt s(db_, text);
  s.Bind(1, item.entry_id);
  BindFolder(s, 2, folder_id);
  s.Bind(3, seq).Bind(4, item.item_type);
  s.Bind(5, static_cast<std::int64_t>(folder_id || item.saved ? 1 : 0));
  s.Bind(6, static_cast<std::int64_t>(size));
  BindColumns(item, s, 7);
  s.Run();
  item.id = db_.LastInsertId();
}

void Store::PlaceItemRow(const ItemData& item, std::optional<std::int64_t> folder_id) {
  sql::Stmt s(db_, "UPDATE items SET folder_id = ?, seq = ? WHERE id = ?");
  BindFolder(s, 1, folder_id);
  s.Bind(2, NextCounter()).Bind(3, item.id).Run();
}

void Store::UpdateItemRow(const ItemData& item, long size) {
  std::string update = "UPDATE items SET saved = ?, size = ?";
  for (int i = 0; i < kColumnProps; ++i) update += std::string(", ") + kProps[i].column + " = ?";
  update += " WHERE id = ?";
  sql::Stmt u(db_, update);
  u.Bind(1, static_cast<std::int64_t>(item.saved ? 1 : 0));
  u.Bind(2, static_cast<std::int64_t>(size));
  BindColumns(item, u, 3);
  u.Bind(3 + kColumnProps, item.id).Run();
}

void Store::SaveProps(const ItemData& item, bool insert) {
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
}

void Store::SaveRecipients(const ItemData& item, bool insert) {
  if (!insert) {
    sql::Stmt clear_r(db_, "DELETE FROM recipients WHERE item_id = ?");
    clear_r.Bind(1, item.id).Run();
  }
  sql::Stmt put_r(db_,
                  "INSERT INTO recipients(item_id, pos, name, address, type, resolved) "
                  "VALUES(?, ?, ?, ?, ?, ?)");
  int pos = 0;
  for (const auto& r : item.recipients) {
    put_r.Reset();
    put_r.Bind(1, item.id).Bind(2, pos++).Bind(3, r.name).Bind(4, r.address).Bind(5, r.type);
    put_r.Bind(6, r.resolved ? 1 : 0).Run();
  }
}

void Store::SaveAttachments(ItemData& item, bool insert, const FiledAttachments& filed) {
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
                "position, size, data, data_file, data_offset, data_digest) "
                "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  sql::Stmt renumber(db_, "UPDATE attachments SET pos = ?, display_name = ? WHERE id = ?");
  int pos = 0;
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
      add.BindBlob(12, AttachmentDigest(data));
    } else {
      add.BindBlob(9, data).BindNull(10).BindNull(11).BindNull(12);
    }
    add.Run();
    a.rowid = db_.LastInsertId();
    a.size = static_cast<std::int64_t>(data.size());
  }
  item.attachments_changed = false;
}

void Store::SavePackedMessage(ItemData& item) {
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
  bool more = false;
  auto occurrences = ExpandSeries(rule, field("RecurrenceExceptions").ToText(), *start, end, &more);
  // A series that goes on after the occurrences kept has its horizon, the last start kept:
  // windows after it are expanded when asked for.
  sql::Stmt mark(db_, "INSERT INTO series(item_id, horizon) VALUES(?, ?)");
  mark.Bind(1, item.id);
  if (more && !occurrences.empty()) {
    mark.Bind(2, occurrences.back().first.serial);
  } else {
    mark.BindNull(2);
  }
  mark.Run();
  sql::Stmt put(db_, "INSERT INTO occurrences(item_id, start, end_time) VALUES(?, ?, ?)");
  for (const auto& [from, to] : occurrences) {
    put.Reset();
    put.Bind(1, item.id).Bind(2, from.serial).Bind(3, to.serial).Run();
  }
}

}  // namespace quillora::pim
