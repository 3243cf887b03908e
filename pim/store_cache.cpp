// The rows the store keeps while its files are quiet (folders, the active windows), trusted for
// a whole DatabaseLookScope on one look at the files.
#include "pim/store.h"

namespace quillora::pim {

bool Store::CheckFolderCache() {
  std::int64_t changes = sqlite3_total_changes64(db_.handle());
  // Within one look scope the files are looked at once; this connection's own writes still
  // count at once.
  std::uint64_t scope = platform::CurrentLookScope();
  if (scope && cache_checked_in_scope_ == scope && changes == cache_changes_) {
    return watch_.settled() && !db_.InTransaction();
  }
  // While the kernel tells of no write to the files since they were last found settled, they
  // are not looked at.
  if (watch_.Quiet() && changes == cache_changes_) {
    cache_checked_in_scope_ = scope;
    return !db_.InTransaction();
  }
  platform::DatabaseWatch::Look look = watch_.LookAtFiles();
  if (changes != cache_changes_ || !look.unchanged || !look.settled) {
    folder_cache_.clear();
    active_window_cache_.clear();
    cache_changes_ = changes;
  }
  cache_checked_in_scope_ = scope;
  return look.settled && !db_.InTransaction();
}

}  // namespace quillora::pim
