// The kinds of account a pass goes through, and the follower's stop signal.
#include <chrono>

#include "pim/account_kind.h"
#include "pim/dav_sync.h"
#include "pim/imap_sync.h"
#include "pim/maildir_sync.h"

namespace quillora::pim {

// Gives a follower a sleep that Stop can cut short, and lists the account kinds in one fixed
// order. Wait returns true once stopped and false when the time ran out.
bool FollowStop::Wait(double seconds) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopped_.load(); });
  return stopped_.load();
}

void FollowStop::Stop() {
  {
    // Setting the flag under the mutex keeps it from slipping between Wait's check and its sleep,
    // where the wake-up would be lost.
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

const std::vector<AccountKind*>& AccountKinds() {
  static const std::vector<AccountKind*> kinds = [] {
    std::vector<AccountKind*> list;
    list.push_back(&ImapAccountKind());
    list.push_back(&MaildirAccountKind());
    list.push_back(&DavAccountKind());
    return list;
  }();
  return kinds;
}

}  // namespace quillora::pim
