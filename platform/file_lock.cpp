// Exclusive file locks (flock) and whole-record appends (O_APPEND, one write).
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace quillora::platform {

FileLock::FileLock(std::string_view path) {
  // The open comes before the lock, so there is no O_TRUNC: it would empty the file while another
  // process holds it.
  int fd = ::open(std::string(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return;
  }
  // Stored only once the lock is held, so locked() and the destructor's unlock never see a merely
  // opened file.
  fd_ = fd;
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
    // The explicit offset leaves the descriptor's position alone, so each call reads from byte 0.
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
  // Without this, writing "ab" over "wxyz" would leave "abyz".
  if (::ftruncate(fd_, 0) != 0) return false;
  size_t done = 0;
  while (done < contents.size()) {
    // A write may be short: if 6 of 10 bytes went out, the next round writes 4 at offset 6.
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
    // Retried only on EINTR, when nothing was written. The rest of a short write is not sent, as
    // another process's record could land in between.
    n = ::write(fd, record.data(), record.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n == static_cast<ssize_t>(record.size());
}

bool StandardInputIsTerminal() { return ::isatty(0) == 1; }

bool StandardErrorIsTerminal() { return ::isatty(2) == 1; }

}  // namespace quillora::platform
