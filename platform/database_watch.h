// Whether a database's files are quiet since the last look, so that what was read from them may
// be kept: the registry hive's values and the store's folder rows are read twice a second by
// the watch loop, nearly always from files nobody wrote.
//
// A look compares the stamps (identity, size, modification time) of the database and its
// write-ahead log with those of the last look; any commit, by any process, moves one. A stamp
// younger than the file system's tick could stay the same through the next commit, so files
// stamped that recently are not settled and nothing read from them is kept. With change notices
// on (platform/change_notice.h) the files need no look at all while the kernel tells of no write
// to them since a look found them settled.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/change_notice.h"
#include "platform/file_stamp.h"

namespace quillora::platform {

class DatabaseWatch {
 public:
  /// Watches the database file at path and its log (path + "-wal").
  explicit DatabaseWatch(std::string path);
  ~DatabaseWatch();
  DatabaseWatch(const DatabaseWatch&) = delete;
  DatabaseWatch& operator=(const DatabaseWatch&) = delete;

  /// Whether the files may be trusted without a look: change notices are on, the kernel told of
  /// no write since the last look, and that look found them settled. Starts the notice on first
  /// use and then gives false, so that the files are looked at once with the notice in place.
  /// Asked before every look, so that a notice is taken once and not again after the look.
  bool Quiet();

  struct Look {
    bool unchanged = false;  // the stamps are those of the last look
    bool settled = false;    // and old enough to be trusted until the next one
  };
  /// Looks at the files' stamps and keeps them for the next look.
  Look LookAtFiles();
  /// What the last look found.
  bool settled() const { return settled_; }

 private:
  std::string path_, wal_path_;
  FileStamp db_stamp_, wal_stamp_;
  bool settled_ = false;
  std::unique_ptr<ChangeNotice> notice_;
  bool notice_tried_ = false;
};

/// While one is alive on this thread, a reader that asks (the store) looks at its files for
/// other programs' commits once, at its first read, and trusts what it keeps on that answer for
/// the rest of the scope: the many reads of one look at the client (the watch loop's counts and
/// windows) cost one look at the files. The kernel's change notices are read once in it too.
/// Open one only around a short run of reads, never around a script.
class DatabaseLookScope {
 public:
  DatabaseLookScope();
  ~DatabaseLookScope();
  DatabaseLookScope(const DatabaseLookScope&) = delete;
  DatabaseLookScope& operator=(const DatabaseLookScope&) = delete;

 private:
  ChangeNoticeScope notices_;
};

/// A number for the outermost DatabaseLookScope alive on this thread, never given to another
/// scope; 0 outside any.
std::uint64_t CurrentLookScope();

}  // namespace quillora::platform
