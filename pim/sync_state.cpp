// The tables that tie a store's folders and items to an account's server.
#include "pim/sync_state.h"

#include "common/text.h"

namespace quillora::pim {
namespace {

// The standard folders a server's special-use flags name, with the names they get in a store
// that has none of that role yet.
const char* StandardName(int role) {
  switch (role) {
    case olFolderInbox:
      return "Inbox";
    case olFolderSentMail:
      return "Sent Items";
    case olFolderDrafts:
      return "Drafts";
    case olFolderDeletedItems:
      return "Deleted Items";
    case kFolderJunk:
      return "Junk E-mail";
    // Null sends MirrorFolder down its other branch, where the folder is placed by its path and
    // gets no role.
    default:
      return nullptr;
  }
}

// Columns are read by position, so the order here and in kSyncFolderColumns must change together.
SyncFolder ReadSyncFolder(sql::Stmt& s) {
  SyncFolder f;
  f.id = s.Int(0);
  f.remote = s.Text(1);
  f.folder_id = s.Int(2);
  f.delimiter = s.Text(3);
  f.uidvalidity = static_cast<std::uint32_t>(s.Int(4));
  f.uidnext = static_cast<std::uint32_t>(s.Int(5));
  // SQLite integers are signed: a modseq of 2^63 or more is stored as a negative number by
  // SaveSyncFolderState, and this cast gives the same unsigned value back.
  f.modseq = static_cast<std::uint64_t>(s.Int(6));
  return f;
}

constexpr const char* kSyncFolderColumns =
    "id, remote, folder_id, delimiter, uidvalidity, uidnext, modseq";

// Positions follow kSyncItemColumns; a column put in the middle of that list shifts each one after
// it.
SyncItem ReadSyncItem(sql::Stmt& s) {
  SyncItem i;
  i.item_id = s.Int(0);
  i.sync_folder = s.Int(1);
  i.uidvalidity = static_cast<std::uint32_t>(s.Int(2));
  i.uid = static_cast<std::uint32_t>(s.Int(3));
  i.flags = static_cast<int>(s.Int(4));
  i.folder_id = s.Int(5);
  return i;
}

constexpr const char* kSyncItemColumns = "item_id, sync_folder, uidvalidity, uid, flags, folder_id";

// The mail subfolder of parent with that name (without regard to case), made when missing. A
// folder of that name for other items (a local Calendar) is left alone: the mirror gets the name
// with " (mail)" after it.
FolderRow MailSubFolder(Store& store, std::int64_t parent_id, std::string name) {
  // A blank name becomes "_", so a later call with a blank name finds that same folder again.
  if (Trim(name).empty()) name.assign(1, '_');
  // Say parent holds a local "Calendar" of another item type. The first round finds no mail folder
  // but sees the name taken, and the name becomes "Calendar (mail)". The second round returns the
  // mail folder of that name if an earlier call made it, and otherwise adds it. If that name too
  // belongs to other items, the function throws.
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (const auto& sub : store.SubFolders(parent_id)) {
      if (EqualsNoCase(sub.name, name) && sub.item_type == olMailItem) return sub;
    }
    // A mail folder of this name would have been returned above, so a match here is a folder for
    // other items.
    bool taken = false;
    for (const auto& sub : store.SubFolders(parent_id))
      taken = taken || EqualsNoCase(sub.name, name);
    if (!taken) return store.AddFolder(parent_id, name, olMailItem);
    name += " (mail)";
  }
  throw Error("no folder could be made for \"" + name + "\"");
}

}  // namespace

// The test looks for maildir_items alone because it is the last table made and all are made in one
// transaction: where it exists, the others do too. A table added to the script later would not
// reach a store that already has maildir_items, unless this test changes as well.
void EnsureSyncTables(Store& store) {
  sql::Db& db = store.db();
  if (db.QueryInt("SELECT count(*) FROM sqlite_master WHERE name = 'maildir_items'").value_or(0))
    return;
  sql::WriteTx tx(db);
  db.Exec(R"sql(
CREATE TABLE IF NOT EXISTS account_stores(account TEXT PRIMARY KEY COLLATE NOCASE,
  store_id INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sync_folders(id INTEGER PRIMARY KEY, account TEXT NOT NULL
  COLLATE NOCASE, remote TEXT NOT NULL, folder_id INTEGER NOT NULL, delimiter TEXT NOT NULL
  DEFAULT '', uidvalidity INTEGER NOT NULL DEFAULT 0, uidnext INTEGER NOT NULL DEFAULT 0,
  modseq INTEGER NOT NULL DEFAULT 0, UNIQUE(account, remote));
-- Not tied to the items table: an item removed in the client leaves its row, which is how the
-- next pass learns to remove it on the server.
CREATE TABLE IF NOT EXISTS sync_items(item_id INTEGER PRIMARY KEY, sync_folder INTEGER NOT NULL,
  uidvalidity INTEGER NOT NULL, uid INTEGER NOT NULL, flags INTEGER NOT NULL,
  folder_id INTEGER NOT NULL, UNIQUE(sync_folder, uidvalidity, uid));
CREATE TABLE IF NOT EXISTS maildir_items(item_id INTEGER PRIMARY KEY, sync_folder INTEGER NOT NULL,
  name TEXT NOT NULL, flags INTEGER NOT NULL, folder_id INTEGER NOT NULL,
  UNIQUE(sync_folder, name));
)sql");
  tx.Commit();
}

// Throws rather than giving an empty row, so callers can use the root's id without a check.
FolderRow StoreRoot(Store& store, std::int64_t store_id) {
  for (const auto& root : store.Roots()) {
    if (root.store_id == store_id) return root;
  }
  throw Error("the store of the account no longer exists");
}

// Gives the store tied to the account, choosing and recording one on the first call. With accounts
// "work" and "home", in that order, "work" gets the default store if no other account holds it,
// and "home" gets a store named "home".
std::int64_t AccountStoreId(Store& store, const Account& account) {
  EnsureSyncTables(store);
  sql::Db& db = store.db();
  sql::WriteTx tx(db);
  {
    // A tie to a store that has since been removed does not count: the account then goes through
    // the choice below as if it were new.
    sql::Stmt s(db,
                "SELECT store_id FROM account_stores WHERE account = ? AND store_id IN "
                "(SELECT id FROM stores)");
    s.Bind(1, account.name);
    if (s.Step()) return s.Int(0);
  }
  std::int64_t default_store = store.DefaultStoreId();
  bool default_taken = false;
  {
    // The account's own tie to an existing store has already been returned, so a row counted here
    // belongs to another account.
    sql::Stmt s(db, "SELECT count(*) FROM account_stores WHERE store_id = ?");
    s.Bind(1, default_store);
    default_taken = s.Step() && s.Int(0) > 0;
  }
  auto accounts = LoadAccounts();
  bool first = !accounts.empty() && EqualsNoCase(accounts.front().name, account.name);
  std::int64_t store_id = default_store;
  if (!first || default_taken) {
    store_id = 0;
    // A store that already bears the account's name is taken again, so that a second one of the
    // same name is not added. The default store is passed over even when its name matches.
    for (const auto& root : store.Roots()) {
      if (root.store_id != default_store && EqualsNoCase(root.name, account.name))
        store_id = root.store_id;
    }
    if (store_id == 0) {
      FolderRow root = store.AddStore(account.name);
      // The Inbox is made with its role, which is how MirrorFolder finds it later, both for the
      // server's Inbox and for paths below it.
      store.AddFolder(root.id, "Inbox", olMailItem, olFolderInbox);
      store_id = root.store_id;
    }
  }
  // REPLACE is needed because a tie to a removed store may still hold this account's primary key.
  sql::Stmt add(db, "INSERT OR REPLACE INTO account_stores(account, store_id) VALUES(?, ?)");
  add.Bind(1, account.name).Bind(2, store_id).Run();
  tx.Commit();
  return store_id;
}

std::vector<SyncFolder> SyncFolders(Store& store, std::string_view account) {
  EnsureSyncTables(store);
  // The account column is NOCASE, so the name matches without regard to ASCII case.
  sql::Stmt s(store.db(), std::string("SELECT ") + kSyncFolderColumns +
                              " FROM sync_folders WHERE account = ? ORDER BY id");
  s.Bind(1, account);
  std::vector<SyncFolder> out;
  while (s.Step()) out.push_back(ReadSyncFolder(s));
  return out;
}

// Finds or makes the local folder for a server folder and the sync_folders row that ties them. A
// folder with a standard role is placed by that role, any other by the names in path.
SyncFolder MirrorFolder(Store& store, const Account& account, std::int64_t store_id,
                        const std::string& remote, const std::string& delimiter,
                        const std::vector<std::string>& path, int role) {
  EnsureSyncTables(store);
  sql::Db& db = store.db();
  sql::WriteTx tx(db);
  {
    sql::Stmt s(db, std::string("SELECT ") + kSyncFolderColumns +
                        " FROM sync_folders WHERE account = ? AND remote = ?");
    s.Bind(1, account.name).Bind(2, remote);
    if (s.Step()) {
      SyncFolder found = ReadSyncFolder(s);
      // A tie whose local folder still exists is returned as stored; the delimiter, path and role
      // passed in are then not used.
      if (store.FolderById(found.folder_id)) return found;
      // The local folder was removed in the client: the server's folder is mirrored afresh.
      sql::Stmt gone(db, "DELETE FROM sync_folders WHERE id = ?");
      // The old row has to go before the insert below, since UNIQUE(account, remote) allows one
      // row for each server folder.
      gone.Bind(1, found.id).Run();
      sql::Stmt items(db, "DELETE FROM sync_items WHERE sync_folder = ?");
      items.Bind(1, found.id).Run();
    }
  }
  FolderRow root = StoreRoot(store, store_id);
  std::optional<FolderRow> local;
  if (const char* standard = StandardName(role)) {
    for (const auto& sub : store.SubFolders(root.id)) {
      if (sub.role == role) local = sub;
    }
    // In the default store the role may belong to a folder that is not directly under the root, so
    // the store itself is asked before a new one is made.
    if (!local && role != olFolderInbox && store_id == store.DefaultStoreId()) {
      if (auto row = store.DefaultFolder(role)) local = row;
    }
    if (!local) {
      local = MailSubFolder(store, root.id, standard);
      // MailSubFolder may have returned a folder that was already there under the standard name.
      // Giving it the role lets the next look-up find it even after a rename.
      sql::Stmt set(db, "UPDATE folders SET role = ? WHERE id = ?");
      set.Bind(1, role).Bind(2, local->id).Run();
    }
  } else {
    // Each name is found or made under the one before it. For {"INBOX", "Lists", "cpp"} parent
    // moves to the store's Inbox, then to Lists inside it, and local ends as cpp. A path of
    // "INBOX" alone is not redirected.
    std::int64_t parent = root.id;
    for (size_t i = 0; i < path.size(); ++i) {
      // The first name of a path below the Inbox names the store's Inbox.
      if (i == 0 && path.size() > 1 && EqualsNoCase(path[0], "INBOX")) {
        bool found = false;
        for (const auto& sub : store.SubFolders(root.id)) {
          if (sub.role == olFolderInbox) {
            parent = sub.id;
            found = true;
          }
        }
        // Without an Inbox in the store, the first name is treated like any other and gets a
        // folder of its own.
        if (found) continue;
      }
      local = MailSubFolder(store, parent, path[i]);
      parent = local->id;
    }
    // Reached only with an empty path: the folder then goes under the root with its full remote
    // name.
    if (!local) local = MailSubFolder(store, root.id, remote);
  }
  // uidvalidity, uidnext and modseq are left to the table's default of 0 until SaveSyncFolderState
  // writes them.
  sql::Stmt add(
      db, "INSERT INTO sync_folders(account, remote, folder_id, delimiter) VALUES(?, ?, ?, ?)");
  add.Bind(1, account.name).Bind(2, remote).Bind(3, local->id).Bind(4, delimiter).Run();
  SyncFolder made;
  // Read straight after the insert, as another insert on this connection would change it.
  made.id = db.LastInsertId();
  made.remote = remote;
  made.folder_id = local->id;
  made.delimiter = delimiter;
  tx.Commit();
  return made;
}

// The row is found by id, so a new remote name or local folder can be saved without losing the
// items tied to it. The account and delimiter are not written, and an unknown id changes nothing.
void SaveSyncFolderState(Store& store, const SyncFolder& folder) {
  sql::Stmt s(store.db(),
              "UPDATE sync_folders SET remote = ?, folder_id = ?, uidvalidity = ?, uidnext = ?, "
              "modseq = ? WHERE id = ?");
  s.Bind(1, folder.remote)
      .Bind(2, folder.folder_id)
      .Bind(3, static_cast<std::int64_t>(folder.uidvalidity))
      .Bind(4, static_cast<std::int64_t>(folder.uidnext))
      .Bind(5, static_cast<std::int64_t>(folder.modseq))
      .Bind(6, folder.id)
      .Run();
}

// Removes the ties only; the local folder and its items stay. Both item tables are cleared along
// with the folder because SQLite may give a freed id to a later row, which would then inherit the
// leftovers.
void ForgetSyncFolder(Store& store, std::int64_t sync_folder) {
  sql::WriteTx tx(store.db());
  sql::Stmt items(store.db(), "DELETE FROM sync_items WHERE sync_folder = ?");
  items.Bind(1, sync_folder).Run();
  sql::Stmt files(store.db(), "DELETE FROM maildir_items WHERE sync_folder = ?");
  files.Bind(1, sync_folder).Run();
  sql::Stmt folder(store.db(), "DELETE FROM sync_folders WHERE id = ?");
  folder.Bind(1, sync_folder).Run();
  tx.Commit();
}

// Rows of different uidvalidity values come back together, ordered by uid alone, and may name
// items that no longer exist.
std::vector<SyncItem> SyncItems(Store& store, std::int64_t sync_folder) {
  sql::Stmt s(store.db(), std::string("SELECT ") + kSyncItemColumns +
                              " FROM sync_items WHERE sync_folder = ? ORDER BY uid");
  s.Bind(1, sync_folder);
  std::vector<SyncItem> out;
  while (s.Step()) out.push_back(ReadSyncItem(s));
  return out;
}

// A uid means something only within its folder and uidvalidity, so all three are matched; the
// table's UNIQUE rule leaves at most one row.
std::optional<SyncItem> SyncItemByUid(Store& store, std::int64_t sync_folder,
                                      std::uint32_t uidvalidity, std::uint32_t uid) {
  sql::Stmt s(store.db(), std::string("SELECT ") + kSyncItemColumns +
                              " FROM sync_items WHERE sync_folder = ? AND uidvalidity = ? AND "
                              "uid = ?");
  s.Bind(1, sync_folder)
      .Bind(2, static_cast<std::int64_t>(uidvalidity))
      .Bind(3, static_cast<std::int64_t>(uid));
  if (!s.Step()) return std::nullopt;
  return ReadSyncItem(s);
}

// REPLACE removes a row that clashes on either key. If item 7 holds uid 40 and item 9 is saved
// with the same folder, uidvalidity and uid, the row of item 7 disappears.
void SaveSyncItem(Store& store, const SyncItem& item) {
  sql::Stmt s(store.db(),
              "INSERT OR REPLACE INTO sync_items(item_id, sync_folder, uidvalidity, uid, flags, "
              "folder_id) VALUES(?, ?, ?, ?, ?, ?)");
  s.Bind(1, item.item_id)
      .Bind(2, item.sync_folder)
      .Bind(3, static_cast<std::int64_t>(item.uidvalidity))
      .Bind(4, static_cast<std::int64_t>(item.uid))
      .Bind(5, item.flags)
      .Bind(6, item.folder_id)
      .Run();
}

void ForgetSyncItem(Store& store, std::int64_t item_id) {
  sql::Stmt s(store.db(), "DELETE FROM sync_items WHERE item_id = ?");
  s.Bind(1, item_id).Run();
}

std::vector<MaildirItem> MaildirItems(Store& store, std::int64_t sync_folder) {
  sql::Stmt s(store.db(),
              "SELECT item_id, sync_folder, name, flags, folder_id FROM maildir_items WHERE "
              "sync_folder = ?");
  s.Bind(1, sync_folder);
  std::vector<MaildirItem> out;
  while (s.Step())
    out.push_back({s.Int(0), s.Int(1), s.Text(2), static_cast<int>(s.Int(3)), s.Int(4)});
  return out;
}

// As with SaveSyncItem, a clash on item_id or on folder and name removes the older row, so an item
// has one Maildir name at a time.
void SaveMaildirItem(Store& store, const MaildirItem& item) {
  sql::Stmt s(store.db(),
              "INSERT OR REPLACE INTO maildir_items(item_id, sync_folder, name, flags, folder_id) "
              "VALUES(?, ?, ?, ?, ?)");
  s.Bind(1, item.item_id)
      .Bind(2, item.sync_folder)
      .Bind(3, item.name)
      .Bind(4, item.flags)
      .Bind(5, item.folder_id)
      .Run();
}

void ForgetMaildirItem(Store& store, std::int64_t item_id) {
  sql::Stmt s(store.db(), "DELETE FROM maildir_items WHERE item_id = ?");
  s.Bind(1, item_id).Run();
}

// Only the seen and flagged bits can be set here, as the query reads nothing about the other
// three. An item that is read and marked gives 1 | 2 = 3. A folder_id of 0 means the item is in no
// folder.
std::optional<LocalState> ReadLocalState(Store& store, std::int64_t item_id) {
  sql::Stmt s(store.db(), "SELECT folder_id, unread, flag_status FROM items WHERE id = ?");
  s.Bind(1, item_id);
  if (!s.Step()) return std::nullopt;
  LocalState row;
  row.folder_id = s.IsNull(0) ? 0 : s.Int(0);
  // The column holds unread, the reverse of the seen bit; a null counts as read.
  if (s.IsNull(1) || s.Int(1) == 0) row.flags |= kFlagSeen;
  if (!s.IsNull(2) && s.Int(2) == olFlagMarked) row.flags |= kFlagFlagged;
  return row;
}

// The reverse of ReadLocalState: the answered, deleted and draft bits are dropped, having no
// column here.
void WriteLocalFlags(Store& store, std::int64_t item_id, int flags) {
  sql::Stmt s(store.db(), "UPDATE items SET unread = ?, flag_status = ? WHERE id = ?");
  s.Bind(1, (flags & kFlagSeen) ? 0 : 1)
      .Bind(2, (flags & kFlagFlagged) ? olFlagMarked : olNoFlag)
      .Bind(3, item_id)
      .Run();
}

// Merges bit by bit against the flags both sides last agreed on. With last 1, other_side 5 and
// local 2, seen was cleared locally, flagged was set locally and answered was set on the other
// side, which gives 6. If both sides changed a bit they changed it to the same value, so there is
// no conflict to settle.
int MergeFlags(int last, int other_side, int local) {
  int result = 0;
  for (int bit : {kFlagSeen, kFlagFlagged, kFlagAnswered, kFlagDeleted, kFlagDraft}) {
    bool other_changed = (other_side & bit) != (last & bit);
    // Local changes count for these two bits only, because ReadLocalState never reports the
    // others. Without the mask, an answered bit in last would look as if it had been cleared
    // locally and would be lost.
    bool local_changed = (bit & (kFlagSeen | kFlagFlagged)) && (local & bit) != (last & bit);
    int from = other_changed || !local_changed ? other_side : local;
    result |= from & bit;
  }
  return result;
}

// Finds an item in the folder that has this key and no tie in either table. If two copies share
// the key, either may come first; once that one is tied, the next call gives the other.
std::optional<std::int64_t> UntiedItemWithKey(Store& store, std::int64_t folder_id,
                                              const std::string& key) {
  sql::Stmt s(store.db(),
              "SELECT items.id FROM message_keys JOIN items ON items.id = message_keys.item_id "
              "WHERE message_keys.key = ? AND items.folder_id = ? AND items.id NOT IN "
              "(SELECT item_id FROM sync_items) AND items.id NOT IN "
              "(SELECT item_id FROM maildir_items) LIMIT 1");
  s.Bind(1, key).Bind(2, folder_id);
  if (!s.Step()) return std::nullopt;
  return s.Int(0);
}

void ForgetAccount(Store& store, std::string_view account, bool remove_local) {
  EnsureSyncTables(store);
  sql::Db& db = store.db();
  sql::WriteTx tx(db);
  std::optional<std::int64_t> store_id;
  {
    sql::Stmt s(db, "SELECT store_id FROM account_stores WHERE account = ?");
    s.Bind(1, account);
    if (s.Step()) store_id = s.Int(0);
  }
  // Read before the rows are deleted, as the loops below still need the folder ids.
  std::vector<SyncFolder> folders = SyncFolders(store, account);
  if (remove_local) {
    // A store other than the default goes as a whole. In the default store, only the items tied to
    // the account and its folders without a role are removed.
    if (store_id && *store_id != store.DefaultStoreId()) {
      store.RemoveFolder(StoreRoot(store, *store_id).id);
      sql::Stmt gone(db, "DELETE FROM stores WHERE id = ?");
      gone.Bind(1, *store_id).Run();
    } else {
      for (const auto& folder : folders) {
        std::vector<std::int64_t> ids;
        for (const auto& item : SyncItems(store, folder.id)) ids.push_back(item.item_id);
        for (const auto& item : MaildirItems(store, folder.id)) ids.push_back(item.item_id);
        for (std::int64_t id : ids) {
          // A tie outlives its item, and an id may be in both lists, so the item may be gone by
          // now.
          sql::Stmt exists(db, "SELECT count(*) FROM items WHERE id = ?");
          exists.Bind(1, id);
          if (exists.Step() && exists.Int(0) > 0) store.RemoveItem(id);
        }
        auto row = store.FolderById(folder.folder_id);
        // Folders with a role, such as the Inbox, stay in the default store even when the account
        // filled them.
        if (row && row->role == 0) store.RemoveFolder(row->id);
      }
    }
  }
  // The ties go in either case; without remove_local the items stay behind as purely local ones.
  for (const auto& folder : folders) {
    sql::Stmt items(db, "DELETE FROM sync_items WHERE sync_folder = ?");
    items.Bind(1, folder.id).Run();
    sql::Stmt files(db, "DELETE FROM maildir_items WHERE sync_folder = ?");
    files.Bind(1, folder.id).Run();
  }
  sql::Stmt f(db, "DELETE FROM sync_folders WHERE account = ?");
  f.Bind(1, account).Run();
  sql::Stmt a(db, "DELETE FROM account_stores WHERE account = ?");
  a.Bind(1, account).Run();
  tx.Commit();
  // Called after the commit, as when windows are closed, so that it sees the removals as final.
  store.RemoveFreedAttachmentFiles();
}

}  // namespace quillora::pim
