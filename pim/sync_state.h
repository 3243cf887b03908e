// What the store keeps of each account's server: which store an account fills, which local
// folder mirrors each server folder, and the server's key and last known flags of every item that
// came from (or went to) the server.
//
// Kept in tables of their own beside the store's, made on first use, so that a store that never
// had an account is not changed. Items are known by (folder, UIDVALIDITY, UID): the last synced
// state of each is what a pass compares both sides with, so that a change made in the client
// while offline is found on the next pass and carried to the server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pim/accounts.h"
#include "pim/store.h"
#include "pim/sync_flags.h"

namespace quillora::pim {

/// Outlook's default-folder number of the junk mail folder.
constexpr int kFolderJunk = 23;

/// Makes the tables when they are missing (in a write transaction of its own).
void EnsureSyncTables(Store& store);

/// The store an account fills: the default store for the first account (the first in the
/// settings, when no other account fills the default store already); for any other account a
/// store named after the account, made with an Inbox when it is missing. The choice is kept, so
/// that an account keeps its store when the accounts before it go.
std::int64_t AccountStoreId(Store& store, const Account& account);

/// The root folder of a store.
FolderRow StoreRoot(Store& store, std::int64_t store_id);

/// One server folder as the store mirrors it.
struct SyncFolder {
  std::int64_t id = 0;
  std::string remote;  // the server's name, as the server spells it
  std::int64_t folder_id = 0;
  std::string delimiter;
  std::uint32_t uidvalidity = 0;
  std::uint32_t uidnext = 0;
  std::uint64_t modseq = 0;
};

/// The mirrored folders of an account.
std::vector<SyncFolder> SyncFolders(Store& store, std::string_view account);

/// The local folder that mirrors a server folder, made when missing: a standard role (Inbox,
/// Sent Items, Drafts, Deleted Items, Junk E-mail) takes the store's folder of that role; any other
/// folder is found or made by its path of names (path, the server's name split at its delimiter
/// and decoded) under the store's root, the names kept as they are (a name is never a path).
/// Gives the mirror's row, its sync state kept.
SyncFolder MirrorFolder(Store& store, const Account& account, std::int64_t store_id,
                        const std::string& remote, const std::string& delimiter,
                        const std::vector<std::string>& path, int role);
void SaveSyncFolderState(Store& store, const SyncFolder& folder);
/// Forgets a mirrored folder and the keys of its items (the local folder and items stay).
void ForgetSyncFolder(Store& store, std::int64_t sync_folder);

/// One item known to come from the server, with the state it had at the last pass.
struct SyncItem {
  std::int64_t item_id = 0;
  std::int64_t sync_folder = 0;
  std::uint32_t uidvalidity = 0;
  std::uint32_t uid = 0;
  int flags = 0;
  std::int64_t folder_id = 0;  // the local folder it was in
};
std::vector<SyncItem> SyncItems(Store& store, std::int64_t sync_folder);
std::optional<SyncItem> SyncItemByUid(Store& store, std::int64_t sync_folder,
                                      std::uint32_t uidvalidity, std::uint32_t uid);
void SaveSyncItem(Store& store, const SyncItem& item);
void ForgetSyncItem(Store& store, std::int64_t item_id);

/// One Maildir message known to the store: its file's unique name and the flags it had at the
/// last pass.
struct MaildirItem {
  std::int64_t item_id = 0;
  std::int64_t sync_folder = 0;
  std::string name;
  int flags = 0;
  std::int64_t folder_id = 0;
};
std::vector<MaildirItem> MaildirItems(Store& store, std::int64_t sync_folder);
void SaveMaildirItem(Store& store, const MaildirItem& item);
void ForgetMaildirItem(Store& store, std::int64_t item_id);

/// An item as the client shows it now: its folder, and the seen and flagged flags.
struct LocalState {
  std::int64_t folder_id = 0;
  int flags = 0;
};
/// nullopt when the item no longer exists.
std::optional<LocalState> ReadLocalState(Store& store, std::int64_t item_id);
/// Shows the seen and flagged bits of flags on the item (read or unread, flagged or not).
void WriteLocalFlags(Store& store, std::int64_t item_id, int flags);
/// The flags an item keeps when the other side (the server, the Maildir) has other_side and the
/// client local, both changed from last: a flag changed on one side takes that side's value; one
/// both sides changed takes the other side's (a boolean changed on both sides has the same value
/// on both).
int MergeFlags(int last, int other_side, int local);
/// An item of the folder that came with that key (see MessageKey) and is tied to no server
/// message nor Maildir file; nullopt when there is none.
std::optional<std::int64_t> UntiedItemWithKey(Store& store, std::int64_t folder_id,
                                              const std::string& key);

/// Forgets everything kept of an account (its folders' and items' keys, its store's choice); with
/// remove_local, also removes the items that came from it and the folders made for it (a store of
/// its own goes whole; the default store keeps its standard folders).
void ForgetAccount(Store& store, std::string_view account, bool remove_local);

}  // namespace quillora::pim
