// Whether a database's files are quiet since the last look.
#include "platform/database_watch.h"

namespace quillora::platform {

// Tells whether a database file and its log can be taken as unchanged. Quiet relies on change
// notices and the settled_ flag that LookAtFiles left, without reading stamps itself; LookAtFiles
// compares and replaces the stamps. The look scopes are counted per thread.
DatabaseWatch::DatabaseWatch(std::string path)
    : path_(std::move(path)), wal_path_(path_ + "-wal") {}

DatabaseWatch::~DatabaseWatch() = default;

bool DatabaseWatch::Quiet() {
  if (!notice_) {
    if (notice_tried_ || !ChangeNoticesInUse()) return false;
    // Set before the attempt, so a path without a slash or a watch that fails is not tried again;
    // Quiet then stays false.
    notice_tried_ = true;
    size_t slash = path_.rfind('/');
    if (slash == std::string::npos) return false;
    notice_ = ChangeNotice::Watch(path_.substr(0, slash),
                                  {path_.substr(slash + 1), wal_path_.substr(slash + 1)});
    if (notice_) notice_->Changed();
    return false;
  }
  bool noticed = notice_->Changed();
  return !noticed && settled_;
}

DatabaseWatch::Look DatabaseWatch::LookAtFiles() {
  FileStamp db_stamp = StampOf(path_);
  FileStamp wal_stamp = StampOf(wal_path_);
  Look look;
  look.unchanged = db_stamp == db_stamp_ && wal_stamp == wal_stamp_;
  look.settled = !StampIsRecent(db_stamp) && !StampIsRecent(wal_stamp);
  db_stamp_ = db_stamp;
  wal_stamp_ = wal_stamp;
  settled_ = look.settled;
  return look;
}

namespace {
thread_local int look_scope_depth = 0;
thread_local std::uint64_t look_scope_serial = 0;  // the current (or last) outermost scope
}  // namespace

DatabaseLookScope::DatabaseLookScope() {
  // Nested scopes only raise the depth and so share the outermost one's number. The first number
  // is 1, which leaves 0 to mean no scope.
  if (look_scope_depth++ == 0) ++look_scope_serial;
}

DatabaseLookScope::~DatabaseLookScope() { --look_scope_depth; }

std::uint64_t CurrentLookScope() { return look_scope_depth > 0 ? look_scope_serial : 0; }

}  // namespace quillora::platform
