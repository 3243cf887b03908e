// The store's folders: stores and their roots, the folder tree, standard folders, and the user
// property names declared for a folder's filters.
#include "pim/store.h"

#include "common/text.h"

namespace quillora::pim {

namespace {

// Reads columns by position, so the order here must stay that of kFolderColumns. A root has a NULL
// parent_id, which comes out as 0.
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

// ReadFolder takes these by index: a column added or moved here has to be added or moved there
// too.
const char* kFolderColumns = "id, entry_id, store_id, parent_id, name, item_type, role, item_count";

}  // namespace

// Not the inverse of FolderForType: every role without a case, the inbox and 0 among them, gives
// mail, while FolderForType sends mail to the drafts and posts to the inbox.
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

// Answers from the cache only while CheckFolderCache vouches for it. Inside a transaction it does
// not, so the row then comes from the table and sees the transaction's own changes. A folder that
// is not found is not remembered.
std::optional<FolderRow> Store::FolderById(std::int64_t id) {
  // Called before the look-up because it may empty the cache. Its answer also decides whether the
  // row read below is kept: one read inside a transaction could still be rolled back.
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

// Matches the entry id without regard to ASCII case, and always asks the table, not the cache.
std::optional<FolderRow> Store::FolderByEntryId(std::string_view entry_id) {
  sql::Stmt s(db_, std::string("SELECT ") + kFolderColumns +
                       " FROM folders WHERE entry_id = ? COLLATE NOCASE");
  s.Bind(1, entry_id);
  if (!s.Step()) return std::nullopt;
  return ReadFolder(s);
}

// Direct children only. The rows are all read before it returns, so a caller may change the table
// while it walks them.
std::vector<FolderRow> Store::SubFolders(std::int64_t parent_id) {
  sql::Stmt s(db_, std::string("SELECT ") + kFolderColumns +
                       " FROM folders WHERE parent_id = ? ORDER BY seq");
  s.Bind(1, parent_id);
  std::vector<FolderRow> rows;
  while (s.Step()) rows.push_back(ReadFolder(s));
  return rows;
}

// Returns the folders of all stores except the roots, grouped by parent and in seq order within
// each. The texts share one buffer, each entry id right behind its name: a first folder "Inbox"
// has name_at 0 and name_size 5, and its entry id begins at 5.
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
    // SQLite keeps a column's text only until the next step, so both views are copied into the
    // buffer within this round.
    std::string_view name = s.TextView(3);
    link.name_at = static_cast<std::uint32_t>(tree.texts.size());
    link.name_size = static_cast<std::uint32_t>(name.size());
    tree.texts.append(name);
    std::string_view entry_id = s.TextView(4);
    link.entry_size = static_cast<std::uint32_t>(entry_id.size());
    tree.texts.append(entry_id);
    // -1 tells a count that was not asked for from a folder with 0 items.
    link.count = counts ? static_cast<long>(s.Int(5)) : -1;
    // The new link is already the last one, so its predecessor is at size() - 2.
    if (tree.links.size() > 1 && link.seq < tree.links[tree.links.size() - 2].seq)
      in_seq_order = false;
    last_parent = std::max(last_parent, link.parent_id);
  }
  // The table's order is that of seq unless a folder was moved since it was made. Then one pass
  // puts the folders together by parent (a count of each parent's subfolders, then each folder
  // in its place), as long as the parents' numbers are dense enough for a table by number;
  // otherwise they are sorted.
  std::vector<FolderTree::Link>& links = tree.links;
  // Keeps the table in proportion to the folders: with 100 of them, parent numbers up to 1424 are
  // accepted, and a higher one leads to the sort.
  bool dense = last_parent <= 4 * static_cast<std::int64_t>(links.size()) + 1024;
  if (in_seq_order && dense) {
    // Each count goes one slot to the right of its parent's number, hence the + 2. After the
    // running sum, place[p] is where p's group begins: parents 1, 2, 1 give the sums 0, 0, 2, 3,
    // so parent 1 starts at 0 and parent 2 at 2.
    std::vector<std::uint32_t> place(static_cast<size_t>(last_parent) + 2, 0);
    for (const auto& link : links) ++place[static_cast<size_t>(link.parent_id) + 1];
    for (size_t p = 1; p < place.size(); ++p) place[p] += place[p - 1];
    std::vector<FolderTree::Link> grouped(links.size());
    // Links are taken in seq order and each moves its parent's place on by one, so every group
    // stays in seq order.
    for (const auto& link : links) grouped[place[static_cast<size_t>(link.parent_id)]++] = link;
    links = std::move(grouped);
  } else {
    std::sort(links.begin(), links.end(), [](const auto& x, const auto& y) {
      return x.parent_id != y.parent_id ? x.parent_id < y.parent_id : x.seq < y.seq;
    });
  }
  return tree;
}

// The default store's root comes first, the others follow by seq.
std::vector<FolderRow> Store::Roots() {
  sql::Stmt s(db_, std::string("SELECT ") + kFolderColumns +
                       " FROM folders f WHERE parent_id IS NULL ORDER BY "
                       "(SELECT is_default FROM stores WHERE id = f.store_id) DESC, seq");
  std::vector<FolderRow> rows;
  while (s.Step()) rows.push_back(ReadFolder(s));
  return rows;
}

// Looks in the default store only. If several folders have the role, the one with the lowest seq
// is taken.
std::optional<FolderRow> Store::DefaultFolder(int role) {
  sql::Stmt s(db_, std::string("SELECT ") + kFolderColumns +
                       " FROM folders WHERE role = ? AND store_id = "
                       "(SELECT id FROM stores WHERE is_default = 1) ORDER BY seq LIMIT 1");
  s.Bind(1, role);
  if (!s.Step()) return std::nullopt;
  return ReadFolder(s);
}

// Mail and any type without a case go to the drafts. A missing standard folder is an error here,
// where DefaultFolder returns nothing.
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

// The check for a sibling of the same name, ignoring case, and the insert share one write
// transaction, so no other writer can add that name in between.
FolderRow Store::AddFolder(std::int64_t parent_id, std::string_view name, int item_type, int role) {
  if (Trim(name).empty()) throw Error("a folder needs a name");
  sql::WriteTx tx(db_);
  auto parent = FolderById(parent_id);
  if (!parent) throw Error("the parent folder no longer exists");
  for (const auto& sub : SubFolders(parent_id)) {
    if (EqualsNoCase(sub.name, name))
      throw Error("a folder \"" + std::string(name) + "\" exists already in " + parent->name);
  }
  // The counter becomes seq, the folder's place among its siblings. The id is a separate number,
  // bound explicitly because RemoveFolder retires the numbers of removed folders.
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

// A store is a row in stores plus a root folder without a parent, and its name is checked against
// the roots' names. It is not the default, so DefaultFolder does not search it.
FolderRow Store::AddStore(std::string_view name) {
  if (Trim(name).empty()) throw Error("a store needs a name");
  sql::WriteTx tx(db_);
  for (const auto& root : Roots()) {
    if (EqualsNoCase(root.name, name))
      throw Error("a store \"" + std::string(name) + "\" exists already");
  }
  sql::Stmt add(db_, "INSERT INTO stores(uid, name, is_default) VALUES(?, ?, 0)");
  add.Bind(1, NewStoreUid()).Bind(2, name).Run();
  // Read before another insert can replace it; the root's entry id and store_id both need it.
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

// An id without a folder changes no row and raises no error.
void Store::RenameFolder(std::int64_t id, std::string_view name) {
  if (Trim(name).empty()) throw Error("a folder needs a name");
  sql::WriteTx tx(db_);
  sql::Stmt s(db_, "UPDATE folders SET name = ? WHERE id = ?");
  s.Bind(1, name).Bind(2, id).Run();
  tx.Commit();
}

// Removes the subfolders first, each call nesting its transaction in the outer one, so the whole
// tree goes or none of it.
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
  // The number is bound as text, so the casts are needed: as text, "9" would rank above "12".
  // Removing folder 12 with a subfolder 15 stores 15 first, and max then keeps it.
  retired.Bind(1, std::to_string(id)).Run();
  sql::Stmt folder(db_, "DELETE FROM folders WHERE id = ?");
  folder.Bind(1, id).Run();
  tx.Commit();
  // Does nothing while a transaction is open, so in the nested calls it returns at once and the
  // files go after the outermost commit.
  RemoveFreedAttachmentFiles();
}

// SaveItem declares an item's user properties again at each save; a row that would break a unique
// key is skipped, leaving the existing one as it is.
void Store::AddFolderField(std::int64_t folder_id, std::string_view name, int type) {
  sql::Stmt s(db_, "INSERT OR IGNORE INTO folder_fields(folder_id, name, type) VALUES(?, ?, ?)");
  s.Bind(1, folder_id).Bind(2, name).Bind(3, type).Run();
}

// The number is a user property type, to be mapped with KindOfUserType, not a PropKind.
std::optional<int> Store::FolderFieldType(std::int64_t folder_id, std::string_view name) {
  sql::Stmt s(db_, "SELECT type FROM folder_fields WHERE folder_id = ? AND name = ?");
  s.Bind(1, folder_id).Bind(2, name);
  if (!s.Step()) return std::nullopt;
  return static_cast<int>(s.Int(0));
}

}  // namespace quillora::pim
