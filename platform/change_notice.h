// Change notices: the kernel telling a process that files may have changed, so that a cache read
// twice a second need not look at its files each time to learn that nothing happened.
//
// Notices are off unless the process turns them on (the watch loop does, at its start): a
// short-lived program gains nothing from them and would only spend one of the user's limited
// notice queues. Every notice errs on the side of "changed": when the kernel cannot give one, when
// its queue overflowed, when a watched folder was removed or renamed, or in a child after fork,
// Changed answers true and the caller looks at the files as it would without notices.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::platform {

/// Turns change notices on (or off) for this process; off by default.
void UseChangeNotices(bool on);
/// Whether change notices are on for this process.
bool ChangeNoticesInUse();

/// A notice on some entries of one host folder: any write, truncation, change of attributes,
/// creation, removal or rename of them, by any process, is noticed.
class ChangeNotice {
 public:
  enum class Reach {
    kEntries,        // the named entries only (files kept open, such as a database)
    kEntriesByPath,  // also the folders on the way to it being removed, renamed or replaced
  };

  /// A notice on the named entries of folder (every entry when names is empty); null when notices
  /// are off in this process or the kernel cannot give one for that folder (none left, a folder
  /// that is missing, a path through a symbolic link with kEntriesByPath).
  static std::unique_ptr<ChangeNotice> Watch(std::string_view folder,
                                             std::vector<std::string> names,
                                             Reach reach = Reach::kEntries);
  ~ChangeNotice();
  ChangeNotice(const ChangeNotice&) = delete;
  ChangeNotice& operator=(const ChangeNotice&) = delete;

  /// False when nothing was noticed since the previous call; true on the first call, after a
  /// notice, after the kernel's queue overflowed, and from then on for good once the folder (or
  /// one on its path) was removed or renamed, or the process has forked. Costs one read of the
  /// kernel's queue that never waits (none for a second ask within one ChangeNoticeScope).
  bool Changed();

  struct Subscriber;

 private:
  ChangeNotice() = default;
  std::vector<std::shared_ptr<Subscriber>> parts_;  // the folder's own, then its path's
};

/// While one is alive on this thread, the kernel's queue is read once, at the first ask: the
/// asks that follow within the scope take what that read found, as if they were made at the
/// same moment. Open one only around a short run of reads that stand for one look (the watch
/// loop's look at the client), never around a script.
class ChangeNoticeScope {
 public:
  ChangeNoticeScope();
  ~ChangeNoticeScope();
  ChangeNoticeScope(const ChangeNoticeScope&) = delete;
  ChangeNoticeScope& operator=(const ChangeNoticeScope&) = delete;
};

}  // namespace quillora::platform
