// Private folders, private program copies and link-safe removal (openat without following).
#include "platform/private_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace quillora::platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::vector<std::string> Components(std::string_view relative) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    if (slash > start) parts.emplace_back(relative.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

bool PlainName(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

// The folder base/parts[0..count), opened without following a link anywhere below base
// (base's own last name included); -1 when one of them is a link, no folder or missing
// (*missing then tells the last).
int OpenFolderBelow(const std::string& base, const std::vector<std::string>& parts, size_t count,
                    bool* missing) {
  *missing = false;
  Fd fd(::open(base.c_str(), kFolderFlags));
  if (fd.get() < 0) {
    *missing = errno == ENOENT;
    return -1;
  }
  for (size_t i = 0; i < count; ++i) {
    if (!PlainName(parts[i])) return -1;
    Fd next(::openat(fd.get(), parts[i].c_str(), kFolderFlags));
    if (next.get() < 0) {
      *missing = errno == ENOENT;
      return -1;
    }
    fd = std::move(next);
  }
  return fd.release();
}

// Removes everything in the open folder, never following a link; true when it is empty.
bool EmptyFolder(int folder) {
  int copy = ::dup(folder);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return false;
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (PlainName(name)) names.push_back(name);
  }
  ::closedir(dir);
  bool empty = true;
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      Fd inner(::openat(folder, name.c_str(), kFolderFlags));
      if (inner.get() < 0 || !EmptyFolder(inner.get()) ||
          ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0)
        empty = false;
    } else if (::unlinkat(folder, name.c_str(), 0) != 0) {
      empty = false;
    }
  }
  return empty;
}

volatile sig_atomic_t g_passed_signal = 0;

void NoteSignal(int signal_number) { g_passed_signal = signal_number; }

}  // namespace

bool MakeExecutable(std::string_view path) {
  Fd fd(::open(std::string(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return fd.get() >= 0 && ::fchmod(fd.get(), 0755) == 0;
}

bool IsLink(std::string_view path) {
  struct stat st;
  return ::lstat(std::string(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsPrivateFolder(std::string_view path) {
  struct stat st;
  if (::lstat(std::string(path).c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::string MakePrivateFolder(std::string_view parent, std::string_view prefix) {
  std::string pattern = std::string(parent);
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/" + std::string(prefix) + "XXXXXX";
  if (!::mkdtemp(pattern.data())) return "";
  if (!IsPrivateFolder(pattern)) return "";
  return pattern;
}

std::optional<int> RunPrivateCopy(const std::string& source, const std::string& folder,
                                  const std::string& name, const std::vector<std::string>& args,
                                  std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<int> {
    if (error) *error = why + ": " + std::strerror(errno);
    return std::nullopt;
  };
  if (!IsPrivateFolder(folder)) {
    errno = EPERM;
    return fail(folder + " is not a private folder of this user");
  }
  const std::string path = folder + "/" + name;
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return fail("cannot read " + source);
  struct stat written;
  {
    Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (out.get() < 0) return fail("cannot create " + path);
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(in.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail("cannot read " + source);
      if (n == 0) break;
      for (ssize_t done = 0; done < n;) {
        ssize_t w = ::write(out.get(), buffer + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return fail("cannot write " + path);
        done += w;
      }
    }
    if (::fchmod(out.get(), 0700) != 0 || ::fstat(out.get(), &written) != 0)
      return fail("cannot finish " + path);
  }
  // Run the file written above and no other: opened again without following a link, it must be
  // the same file, still this user's and with no second name.
  Fd exe(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened;
  if (exe.get() < 0 || ::fstat(exe.get(), &opened) != 0) return fail("cannot open " + path);
  if (opened.st_dev != written.st_dev || opened.st_ino != written.st_ino ||
      !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid() || opened.st_nlink != 1) {
    errno = EPERM;
    return fail(path + " was changed after it was written");
  }
  std::vector<std::string> words{path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  struct sigaction ignore {
  }, pass{}, old_int{}, old_quit{}, old_term{}, old_hup{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  pass.sa_handler = NoteSignal;
  sigemptyset(&pass.sa_mask);
  g_passed_signal = 0;
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  ::sigaction(SIGTERM, &pass, &old_term);
  ::sigaction(SIGHUP, &pass, &old_hup);
  auto restore = [&] {
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    ::sigaction(SIGTERM, &old_term, nullptr);
    ::sigaction(SIGHUP, &old_hup, nullptr);
  };
  pid_t child = ::fork();
  if (child < 0) {
    restore();
    return fail("cannot start " + path);
  }
  if (child == 0) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) ::sigaction(s, &standard, nullptr);
    ::fexecve(exe.get(), argv.data(), environ);
    ::_exit(127);
  }
  int status = 0;
  for (;;) {
    if (::waitpid(child, &status, 0) == child) break;
    if (errno != EINTR) {
      restore();
      return fail("lost " + path);
    }
    if (int s = g_passed_signal) {
      g_passed_signal = 0;
      ::kill(child, s);
    }
  }
  restore();
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

Removed RemoveBelow(const std::string& base, const std::string& relative) {
  std::vector<std::string> parts = Components(relative);
  bool missing = false;
  if (parts.empty()) {
    // The base folder itself: removed through its parent, never as a link's target.
    size_t slash = base.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == base.size()) return Removed::kThroughLink;
    return RemoveBelow(slash == 0 ? "/" : base.substr(0, slash), base.substr(slash + 1));
  }
  if (!PlainName(parts.back())) return Removed::kThroughLink;
  Fd folder(OpenFolderBelow(base, parts, parts.size() - 1, &missing));
  if (folder.get() < 0) return missing ? Removed::kMissing : Removed::kThroughLink;
  struct stat st;
  if (::fstatat(folder.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Removed::kMissing : Removed::kFailed;
  bool is_folder = S_ISDIR(st.st_mode);
  if (::unlinkat(folder.get(), parts.back().c_str(), is_folder ? AT_REMOVEDIR : 0) == 0)
    return Removed::kDone;
  if (is_folder && (errno == ENOTEMPTY || errno == EEXIST)) return Removed::kNotEmpty;
  return errno == ENOENT ? Removed::kMissing : Removed::kFailed;
}

void RemoveMatchingBelow(const std::string& base, const std::string& relative,
                         std::string_view prefix, std::string_view suffix) {
  std::vector<std::string> parts = Components(relative);
  bool missing = false;
  Fd folder(OpenFolderBelow(base, parts, parts.size(), &missing));
  if (folder.get() < 0) return;
  int copy = ::dup(folder.get());
  DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
  if (!dir) {
    if (copy >= 0) ::close(copy);
    return;
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.size() >= prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
        name.substr(name.size() - suffix.size()) == suffix && PlainName(std::string(name)))
      names.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(st.st_mode))
      ::unlinkat(folder.get(), name.c_str(), 0);
  }
}

bool RemoveTreeBelow(const std::string& base, const std::string& relative) {
  std::vector<std::string> parts = Components(relative);
  bool missing = false;
  if (parts.empty()) {
    size_t slash = base.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == base.size()) return false;
    return RemoveTreeBelow(slash == 0 ? "/" : base.substr(0, slash), base.substr(slash + 1));
  }
  Fd parent(OpenFolderBelow(base, parts, parts.size() - 1, &missing));
  if (parent.get() < 0) return missing;
  struct stat st;
  if (::fstatat(parent.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent.get(), parts.back().c_str(), 0) == 0;
  Fd folder(::openat(parent.get(), parts.back().c_str(), kFolderFlags));
  if (folder.get() < 0 || !EmptyFolder(folder.get())) return false;
  return ::unlinkat(parent.get(), parts.back().c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace quillora::platform
