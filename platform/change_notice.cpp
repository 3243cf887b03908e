// Change notices over inotify: one queue per process, read without waiting whenever a notice is
// asked, its events handed to the notices of the folders they name.
//
// A folder is watched once however many notices use it; the events it may deliver are the union
// of what they asked for (a watch only ever widens, which costs a few spare events, never a lost
// one). A notice's own flag is set by any event that concerns it and cleared when it is asked.
#include "platform/change_notice.h"

#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace quillora::platform {

struct ChangeNotice::Subscriber {
  int wd = -1;
  std::vector<std::string> names;  // entries that count; empty: every entry
  bool self_only = false;          // a folder on the path: only its own removal or rename counts
  bool changed = true;
  bool broken = false;
};

namespace {

// What an entry does that a cache made from it must hear of.
constexpr std::uint32_t kEntryEvents =
    IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// What the folder itself does that ends a watch on it.
constexpr std::uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t kEndEvents = kSelfEvents | IN_IGNORED | IN_UNMOUNT;

std::atomic<bool> in_use{false};
std::atomic<bool> forked{false};

thread_local int scope_depth = 0;
thread_local std::uint64_t scope_serial = 0;    // the current (or last) outermost scope
thread_local std::uint64_t drained_serial = 0;  // the scope in which this thread last read

class Notifier {
 public:
  static Notifier& Get() {
    // Never destroyed: notices may outlive every other static at exit.
    static Notifier* notifier = new Notifier;
    return *notifier;
  }

  std::mutex mutex;

  // Adds the subscriber's watch; false when the kernel gives none. Called with the mutex held.
  bool Add(ChangeNotice::Subscriber& sub, const std::string& folder) {
    if (!Open()) return false;
    std::uint32_t mask = (sub.self_only ? 0 : kEntryEvents) | kSelfEvents;
    int wd = ::inotify_add_watch(fd_, folder.c_str(), mask | IN_MASK_ADD | IN_ONLYDIR);
    if (wd < 0) return false;
    sub.wd = wd;
    ++users_[wd];
    subs_.push_back(&sub);
    return true;
  }

  // Called with the mutex held.
  void Remove(ChangeNotice::Subscriber& sub) {
    auto found = std::find(subs_.begin(), subs_.end(), &sub);
    if (found == subs_.end()) return;
    subs_.erase(found);
    // In a child after fork the queue is the parent's too: taking a watch off would take it off
    // for the parent.
    if (forked) return;
    auto users = users_.find(sub.wd);
    if (users != users_.end() && --users->second == 0) {
      users_.erase(users);
      if (!sub.broken) ::inotify_rm_watch(fd_, sub.wd);
    }
  }

  // Reads every event queued so far into the subscribers' flags. Called with the mutex held.
  void Drain() {
    if (broken_) return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) return;
      if (got <= 0) {
        // The queue cannot be read any more: every notice says "changed" from now on.
        broken_ = true;
        for (auto* sub : subs_) sub->changed = sub->broken = true;
        return;
      }
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        Deliver(*event);
        at += sizeof(inotify_event) + event->len;
      }
    }
  }

  bool broken() const { return broken_; }

 private:
  bool Open() {
    if (fd_ >= 0) return !broken_;
    if (tried_) return false;
    tried_ = true;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    // A child made by fork shares the queue with its parent; it must leave it alone.
    ::pthread_atfork(nullptr, nullptr, [] { forked = true; });
    return true;
  }

  void Deliver(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      // Events were lost: any file may have changed.
      for (auto* sub : subs_) sub->changed = true;
      return;
    }
    const bool ended = (event.mask & kEndEvents) != 0;
    for (auto* sub : subs_) {
      if (sub->wd != event.wd) continue;
      if (ended) {
        sub->changed = sub->broken = true;
      } else if (!sub->self_only) {
        if (sub->names.empty() || (event.len > 0 && std::find(sub->names.begin(), sub->names.end(),
                                                              event.name) != sub->names.end())) {
          sub->changed = true;
        }
      }
    }
    if (ended && (event.mask & IN_IGNORED)) users_.erase(event.wd);
  }

  int fd_ = -1;
  bool tried_ = false;
  bool broken_ = false;
  std::vector<ChangeNotice::Subscriber*> subs_;
  std::unordered_map<int, int> users_;  // subscribers per watch
};

// The folders above folder, nearest first, up to (not including) the root; nullopt when one of
// them, or folder itself, is a symbolic link or no folder (a link may be pointed elsewhere
// without any folder on the way changing).
std::optional<std::vector<std::string>> PathFolders(const std::string& folder) {
  std::vector<std::string> above;
  std::string at = folder;
  while (at.size() > 1 && at.back() == '/') at.pop_back();
  if (at.empty() || at[0] != '/') return std::nullopt;
  for (bool first = true; at.size() > 1; first = false) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    if (!first) above.push_back(at);
    size_t slash = at.rfind('/');
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
  return above;
}

}  // namespace

void UseChangeNotices(bool on) { in_use = on; }

bool ChangeNoticesInUse() { return in_use && !forked; }

std::unique_ptr<ChangeNotice> ChangeNotice::Watch(std::string_view folder,
                                                  std::vector<std::string> names, Reach reach) {
  if (!ChangeNoticesInUse()) return nullptr;
  std::string path(folder);
  std::vector<std::string> above;
  if (reach == Reach::kEntriesByPath) {
    auto folders = PathFolders(path);
    if (!folders) return nullptr;
    above = std::move(*folders);
  }
  std::unique_ptr<ChangeNotice> notice(new ChangeNotice);
  Notifier& notifier = Notifier::Get();
  std::lock_guard lock(notifier.mutex);
  auto own = std::make_shared<Subscriber>();
  own->names = std::move(names);
  if (!notifier.Add(*own, path)) return nullptr;
  notice->parts_.push_back(own);
  for (const std::string& up : above) {
    auto sub = std::make_shared<Subscriber>();
    sub->self_only = true;
    if (!notifier.Add(*sub, up)) {
      for (auto& part : notice->parts_) notifier.Remove(*part);
      return nullptr;
    }
    notice->parts_.push_back(sub);
  }
  return notice;
}

ChangeNotice::~ChangeNotice() {
  Notifier& notifier = Notifier::Get();
  std::lock_guard lock(notifier.mutex);
  for (auto& part : parts_) notifier.Remove(*part);
}

bool ChangeNotice::Changed() {
  if (!ChangeNoticesInUse()) return true;
  Notifier& notifier = Notifier::Get();
  std::lock_guard lock(notifier.mutex);
  if (scope_depth == 0 || drained_serial != scope_serial) {
    notifier.Drain();
    if (scope_depth > 0) drained_serial = scope_serial;
  }
  bool changed = notifier.broken();
  for (auto& part : parts_) {
    changed = changed || part->changed || part->broken;
    part->changed = false;
  }
  return changed;
}

ChangeNoticeScope::ChangeNoticeScope() {
  if (scope_depth++ == 0) ++scope_serial;
}

ChangeNoticeScope::~ChangeNoticeScope() { --scope_depth; }

}  // namespace quillora::platform
