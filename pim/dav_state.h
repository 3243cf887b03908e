// What the store keeps of each calendar and address book server: where an account's homes are,
// which local folder mirrors each collection with the sync token of its last pass, and the
// address (href) and ETag of every item that came from, or went to, a collection, with the
// item's modification time then, so that a change made in the client since is found.
//
// Kept in tables of their own, made on first use. An item's row outlives the item: a row whose
// item is gone (or left the folder) is an item deleted in the client, to be deleted on the
// server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pim/store.h"

namespace quillora::pim {

/// Makes the tables when they are missing (in a write transaction of its own).
void EnsureDavTables(Store& store);

/// The home of an account's calendars ("caldav") or address books ("carddav"), found once.
std::optional<std::string> DavHome(Store& store, std::string_view account, std::string_view kind);
void SaveDavHome(Store& store, std::string_view account, std::string_view kind,
                 std::string_view url);

struct DavCollection {
  std::int64_t id = 0;
  std::string account;
  std::string url;   // absolute, ending in "/"
  std::string kind;  // "calendar" or "addressbook"
  std::int64_t folder_id = 0;
  std::string sync_token;  // of the last whole pass (sync-collection); "" before the first
  std::string listed;      // the token the home's listing gave then: unchanged, nothing to fetch
};
std::vector<DavCollection> DavCollections(Store& store, std::string_view account);
/// Adds the collection (id 0) or saves its folder and token.
void SaveDavCollection(Store& store, DavCollection& collection);
/// Forgets a collection and its items' rows (the local folder and items stay).
void ForgetDavCollection(Store& store, std::int64_t id);

struct DavItem {
  std::int64_t item_id = 0;
  std::int64_t collection_id = 0;
  std::string href;
  std::string etag;
  double modified = 0;  // the item's LastModificationTime when it was last synced
};
std::vector<DavItem> DavItems(Store& store, std::int64_t collection_id);
void SaveDavItem(Store& store, const DavItem& item);
void ForgetDavItem(Store& store, std::int64_t item_id);

}  // namespace quillora::pim
