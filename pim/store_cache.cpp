// The rows the store keeps while its files are quiet (folders, the active windows), and the
// scope in which one look at the files serves many reads.
#include "pim/store.h"

namespace quillora::pim {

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

}  // namespace quillora::pim
