// Exclusive file locks (flock) and whole-record appends (O_APPEND, one write).
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace quillora::platform {

FileLock::FileLock(std::string_view path) : FileLock(path, Wait::kUntilFree) {}

FileLock::FileLock(std::string_view path, Wait wait) {
  int fd = ::open(std::string(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  int rc;
  do {
    // LOCK_NB turns the wait into an immediate EWOULDBLOCK; a wait cut short by a signal is simply
    // started again.
    rc = ::flock(fd, wait == Wait::kNever ? LOCK_EX | LOCK_NB : LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Read errno before close, which may overwrite it.
    held_elsewhere_ = errno == EWOULDBLOCK;
    ::close(fd);
    return;
  }
  fd_ = fd;
}

FileLock::FileLock(std::string_view path, double wait_seconds) {
  // The folder attempt comes first because a directory cannot be opened O_RDWR; a regular file
  // fails O_DIRECTORY and falls through to the second open.
  int fd = ::open(std::string(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    fd = ::open(std::string(path).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Counts only the sleeps, not real time: 0.1 gives tries at 0, 0.05 and 0.1, and 0 gives a
  // single try.
  for (double waited = 0;; waited += 0.05) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return;
    }
    if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= wait_seconds) break;
    ::usleep(50000);
  }
  ::close(fd);
}

FileLock::~FileLock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

std::string FileLock::Read() const {
  std::string text;
  if (fd_ < 0) return text;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    // An explicit offset leaves the descriptor's position alone, so each call starts at byte 0.
    ssize_t n = ::pread(fd_, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  return text;
}

bool FileLock::Write(std::string_view contents) {
  if (fd_ < 0) return false;
  // From here on the old contents are gone, so a later failure leaves the file empty or partly
  // written.
  if (::ftruncate(fd_, 0) != 0) return false;
  size_t done = 0;
  while (done < contents.size()) {
    ssize_t n =
        ::pwrite(fd_, contents.data() + done, contents.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool AppendRecord(std::string_view path, std::string_view record) {
  int fd = ::open(std::string(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ssize_t n;
  do {
    // A short write is not continued, since another process's record could land before the rest;
    // it is reported as failure, though the bytes written stay.
    n = ::write(fd, record.data(), record.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n == static_cast<ssize_t>(record.size());
}

bool StandardInputIsTerminal() { return ::isatty(0) == 1; }

bool StandardErrorIsTerminal() { return ::isatty(2) == 1; }

std::optional<std::string> ReadHiddenLine(std::string_view prompt) {
  if (::isatty(0) != 1) return std::nullopt;
  termios saved{};
  if (::tcgetattr(0, &saved) != 0) return std::nullopt;
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // ECHONL still echoes the newline, so the cursor moves on after Enter.
  quiet.c_lflag |= ECHONL;
  // The prompt goes where the person reads it even when standard error is redirected.
  int tty = ::open("/dev/tty", O_WRONLY | O_CLOEXEC);
  int out = tty >= 0 ? tty : 2;
  [[maybe_unused]] ssize_t shown = ::write(out, prompt.data(), prompt.size());
  // TCSAFLUSH also discards input typed before echo went off.
  if (::tcsetattr(0, TCSAFLUSH, &quiet) != 0) {
    if (tty >= 0) ::close(tty);
    return std::nullopt;
  }
  std::string line;
  bool ended = false;
  for (;;) {
    char c;
    // Reading single bytes leaves whatever follows the newline unread for later readers of
    // descriptor 0.
    ssize_t n = ::read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n') {
      ended = true;
      break;
    }
    line += c;
  }
  ::tcsetattr(0, TCSAFLUSH, &saved);
  if (tty >= 0) ::close(tty);
  // Enter alone gives "", while end of input gives nullopt only if nothing was typed; "abc" cut
  // off by it is still returned.
  if (!ended && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace quillora::platform
