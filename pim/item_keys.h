// What keys a calendar item or contact across imports and servers: its UID (with the start of
// the occurrence it changes, for a changed occurrence of a series), the revision it was stored
// at (SEQUENCE, and LAST-MODIFIED or REV) and the digest of what it said.
//
// Kept in a table of their own beside the items, made on first use (a store made before it
// gains it then); a key goes with its item.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pim/store.h"

namespace quillora::pim {

struct ItemKey {
  std::int64_t item_id = 0;
  std::string uid;
  std::string recurrence_id;  // "" for a whole item or series
  long long sequence = 0;
  double modified = 0;  // serial; 0 when not known
  std::string digest;
};

/// Makes the table when the store has none (in a write transaction).
void PrepareItemKeys(Store& store);
/// The key of the item in folder_id with that UID and recurrence ID; for an item without UID
/// (uid ""), the one without UID whose digest is that. nullopt when there is none.
std::optional<ItemKey> FindItemKey(Store& store, std::int64_t folder_id, std::string_view uid,
                                   std::string_view recurrence_id, std::string_view digest = "");
/// The keys of the changed occurrences stored for the series with that UID in folder_id.
std::vector<ItemKey> ChangedOccurrences(Store& store, std::int64_t folder_id, std::string_view uid);
/// The key of a stored item; nullopt when it has none.
std::optional<ItemKey> KeyOfItem(Store& store, std::int64_t item_id);
/// Keeps the key (replacing the item's earlier one), in a write transaction.
void PutItemKey(Store& store, const ItemKey& key);

}  // namespace quillora::pim
