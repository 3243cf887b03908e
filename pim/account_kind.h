// What keeps an account in step, by kind (IMAP, Maildir, CalDAV/CardDAV): the interface each
// kind implements, and the list of kinds qlmail's account and sync commands go through.
//
// A kind serves an account when the account has its address. `qlmail sync` runs one pass of
// every kind that serves an account; `qlmail sync --follow` runs each kind's Follow on a thread
// of its own until the follower is told to end. A kind that needs a library most runs never use
// loads it as a module when it is first used, so nothing is paid for an account that has no such
// server.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "pim/accounts.h"

namespace quillora::pim {

/// What one pass did, for the line qlmail prints.
struct SyncReport {
  long fetched = 0;  // items new in the store
  long updated = 0;  // items whose flags or folder changed from the server's side
  long removed = 0;  // items removed because the server no longer has them
  long sent = 0;     // changes of the client carried to the server
  long folders = 0;  // folders made, renamed or removed on either side
  /// One line per thing that failed; the pass went on with the rest where it could.
  std::vector<std::string> problems;
  /// One line per thing worth telling that did not fail (a change made on both sides, and
  /// which side was kept).
  std::vector<std::string> notes;
};

/// Tells the threads of the follower to end, and lets them wait for a while or until then.
class FollowStop {
 public:
  bool Stopped() const { return stopped_.load(); }
  /// Waits up to seconds; true when the follower is ending (at once, or while it waited).
  bool Wait(double seconds);
  void Stop();

 private:
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
};

class AccountKind {
 public:
  virtual ~AccountKind() = default;
  /// The kind's name as messages show it ("IMAP").
  virtual const char* Name() const = 0;
  /// Whether the account has a server (or folder) of this kind.
  virtual bool Serves(const Account& account) const = 0;
  /// Connects, logs in and lists what is there, one line each into lines; Error saying what
  /// failed and why. Changes nothing.
  virtual void Test(const Account& account, std::vector<std::string>& lines) = 0;
  /// One pass both ways into the store of profile. Error when nothing could be done (the server
  /// cannot be reached); what failed for single items or folders is in the report.
  virtual SyncReport Sync(const std::string& profile, const Account& account) = 0;
  /// Keeps the account in step until stop says to end: reconnects after failures with a
  /// growing pause, and writes problems (one line each) to report. Runs on a thread of its own,
  /// with a connection to the store of its own.
  virtual void Follow(const std::string& profile, const Account& account, FollowStop& stop,
                      const std::function<void(const std::string&)>& report) = 0;
};

/// Every kind, in the order a pass runs them.
const std::vector<AccountKind*>& AccountKinds();

}  // namespace quillora::pim
