// Copies with a reason for failure, open-file checks through /proc, and stored spellings.
#include "platform/file_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/append_file.h"
#include "platform/files.h"
#include "platform/files_internal.h"

namespace quillora::platform {
namespace {

std::atomic<std::uint64_t> g_copy_limit{0};
std::atomic<std::uint64_t> g_copied{0};

CopyError WriteErrorOf(int error) {
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) return CopyError::kOutOfSpace;
  if (error == ENOMEM) return CopyError::kOutOfMemory;
  return CopyError::kWriteFailed;
}

// Writes all of data; the errno of the failure otherwise (the test limit acts as ENOSPC).
int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    size_t chunk = size;
    if (std::uint64_t limit = g_copy_limit.load()) {
      std::uint64_t done = g_copied.load();
      if (done >= limit) return ENOSPC;
      if (chunk > limit - done) chunk = static_cast<size_t>(limit - done);
    }
    ssize_t n = ::write(fd, data, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    g_copied += static_cast<std::uint64_t>(n);
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

// Copies the bytes of in to out: in the kernel where it can (copy_file_range), else through a
// buffer. 0 or the errno of the failure; *read_failed tells a source error from a target one.
int CopyBytes(int in, int out, bool* read_failed) {
  *read_failed = false;
  bool kernel = g_copy_limit.load() == 0;
  while (kernel) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == EBADF) {
      kernel = false;  // fall back to the buffer from where the kernel stopped
      break;
    }
    if (errno == EIO) *read_failed = true;
    return errno;
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      *read_failed = true;
      return errno;
    }
    if (int error = WriteAll(out, buffer.data(), static_cast<size_t>(n))) return error;
  }
}

std::function<void()>& AppendCopyPause() {
  static std::function<void()> pause;
  return pause;
}

// A POSIX path is taken as written (the caller mapped it already); others are mapped.
std::string Host(std::string_view path) {
  if (!path.empty() && path[0] == '/') return std::string(path);
  return HostPath(path);
}

}  // namespace

CopyError CopyToNewFile(std::string_view source, std::string_view target) {
  std::string from = Host(source), to = Host(target);
  if (from.empty()) return CopyError::kCannotReadSource;
  if (to.empty()) return CopyError::kCannotCreate;
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return CopyError::kCannotReadSource;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return CopyError::kCannotReadSource;
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    int error = errno;
    ::close(in);
    if (error == ENOSPC || error == EDQUOT) return CopyError::kOutOfSpace;
    if (error == ENOMEM) return CopyError::kOutOfMemory;
    return CopyError::kCannotCreate;
  }
  bool read_failed = false;
  int error = CopyBytes(in, out, &read_failed);
  ::close(in);
  if (error == 0) {
    ::fchmod(out, st.st_mode & 07777);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
  }
  if (::close(out) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(to.c_str());
    return read_failed ? CopyError::kCannotReadSource : WriteErrorOf(error);
  }
  return CopyError::kNone;
}

AppendedCopy AppendCopyOfFile(const std::string& source, class AppendFile& target) {
  // Pieces of this size: each is one request to the kernel, and the target's write-back is
  // started after each, so that the disk is busy while the next is copied and a later sync of
  // the target has little left to wait for.
  constexpr std::uint64_t kPiece = 4 * 1024 * 1024;
  const int out = target.fd_;
  const std::uint64_t start = target.size_;
  std::uint64_t at = start, flushed = target.flushed_;
  AppendedCopy result;
  // Every way out leaves the descriptor's position at the target's end, where Append writes.
  auto finish = [&](std::string error) {
    if (!error.empty()) {
      if (::ftruncate(out, static_cast<off_t>(start)) != 0) {
        // The bytes stay past the end that the target counts, and nothing refers to them.
      }
      at = start;
      flushed = std::min(flushed, start);
      result.error = std::move(error);
    }
    ::lseek(out, static_cast<off_t>(at), SEEK_SET);
    target.size_ = at;
    target.flushed_ = flushed;
    result.ok = result.error.empty();
    result.size = result.ok ? at - start : 0;
    return result;
  };

  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return finish("the file cannot be read");
  struct stat before;
  if (::fstat(in, &before) != 0 || !S_ISREG(before.st_mode)) {
    ::close(in);
    return finish("it is not a file");
  }
  bool kernel = g_copy_limit.load() == 0;  // the test limit is kept by the buffered copy only
  bool paused = false;
  std::vector<char> buffer;
  std::uint64_t from = 0;
  int error = 0;
  bool read_failed = false;
  for (;;) {
    ssize_t n = 0;
    if (kernel) {
      loff_t in_at = static_cast<loff_t>(from), out_at = static_cast<loff_t>(at);
      n = ::copy_file_range(in, &in_at, out, &out_at, kPiece, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
            errno == EBADF) {
          kernel = false;  // through a buffer from here on
          continue;
        }
        error = errno;
        read_failed = errno == EIO;
        break;
      }
    } else {
      if (buffer.empty()) buffer.resize(1 << 20);
      n = ::pread(in, buffer.data(), buffer.size(), static_cast<off_t>(from));
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        read_failed = true;
        break;
      }
      if (n > 0) {
        ::lseek(out, static_cast<off_t>(at), SEEK_SET);
        if ((error = WriteAll(out, buffer.data(), static_cast<size_t>(n))) != 0) break;
      }
    }
    if (n == 0) break;
    from += static_cast<std::uint64_t>(n);
    at += static_cast<std::uint64_t>(n);
    if (at - flushed >= kPiece) {
      ::sync_file_range(out, static_cast<off_t>(flushed), static_cast<off_t>(at - flushed),
                        SYNC_FILE_RANGE_WRITE);
      flushed = at;
    }
    if (!paused) {
      paused = true;
      if (std::function<void()> pause = std::exchange(AppendCopyPause(), nullptr)) pause();
    }
  }
  // The copy is the file as it was when it was opened only when nothing about it moved meanwhile:
  // its size and modification time, and the name that still leads to it.
  struct stat after, named;
  bool same = ::fstat(in, &after) == 0 && after.st_nlink > 0 && after.st_size == before.st_size &&
              after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
              after.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
              ::stat(source.c_str(), &named) == 0 && named.st_dev == before.st_dev &&
              named.st_ino == before.st_ino;
  ::close(in);
  if (error != 0) {
    if (read_failed) return finish("the file cannot be read");
    if (WriteErrorOf(error) == CopyError::kOutOfSpace)
      return finish("cannot write " + target.path_ + " (the disk is full)");
    return finish("cannot write " + target.path_);
  }
  if (!same || from != static_cast<std::uint64_t>(before.st_size))
    return finish("the file changed while it was copied");
  return finish("");
}

bool ReplaceFile(std::string_view source, std::string_view target) {
  std::string from = Host(source), to = Host(target);
  return !from.empty() && !to.empty() && ::rename(from.c_str(), to.c_str()) == 0;
}

bool IsReadOnlyFile(std::string_view path) {
  std::string host = HostPath(path);
  struct stat st;
  if (host.empty() || ::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(host.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS);
}

bool FileHeldOpen(std::string_view path) {
  std::string host = HostPath(path);
  struct stat target;
  if (host.empty() || ::stat(host.c_str(), &target) != 0) return false;
  auto same = [&](const std::string& link) {
    struct stat st;
    return ::stat(link.c_str(), &st) == 0 && st.st_dev == target.st_dev &&
           st.st_ino == target.st_ino;
  };
  const std::string self = std::to_string(::getpid());
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool held = false;
  while (!held) {
    dirent* entry = ::readdir(proc);
    if (!entry) break;
    std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
      continue;
    std::string base = "/proc/" + pid;
    if (same(base + "/exe")) {
      held = true;
      break;
    }
    if (DIR* fds = ::opendir((base + "/fd").c_str())) {
      while (dirent* fd = ::readdir(fds)) {
        if (fd->d_name[0] == '.') continue;
        if (same(base + "/fd/" + fd->d_name)) {
          held = true;
          break;
        }
      }
      ::closedir(fds);
    }
    if (held) break;
    // Mapped files (shared libraries in use): /proc/<pid>/map_files names each mapping.
    if (DIR* maps = ::opendir((base + "/map_files").c_str())) {
      while (dirent* map = ::readdir(maps)) {
        if (map->d_name[0] == '.') continue;
        if (same(base + "/map_files/" + map->d_name)) {
          held = true;
          break;
        }
      }
      ::closedir(maps);
    }
  }
  ::closedir(proc);
  return held;
}

std::string LongPathName(std::string_view path) {
  std::string host = HostPath(path);
  struct stat st;
  if (host.empty() || ::stat(host.c_str(), &st) != 0) return "";
  bool windows = path.size() >= 2 && path[1] == ':';
  bool share = path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
               (path[1] == '\\' || path[1] == '/');
  if (!windows && !share) return host;
  // The drive or share as written, then the stored spelling of everything below it.
  std::string prefix;
  if (windows) {
    prefix = std::string(path.substr(0, 2));
  } else {
    size_t server_end = path.find_first_of("\\/", 2);
    size_t share_end = server_end == std::string_view::npos
                           ? server_end
                           : path.find_first_of("\\/", server_end + 1);
    prefix = std::string(path.substr(0, share_end));
  }
  std::string root = HostPath(prefix + "\\");
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::string tail = host.size() >= root.size() ? host.substr(root == "/" ? 0 : root.size()) : "";
  for (char& c : tail)
    if (c == '/') c = '\\';
  if (tail.empty() || tail[0] != '\\') tail.insert(tail.begin(), '\\');
  std::string result = prefix + tail;
  // A trailing separator stays as it was given.
  bool wanted = !path.empty() && (path.back() == '\\' || path.back() == '/');
  if (!wanted && result.size() > prefix.size() + 1 && result.back() == '\\') result.pop_back();
  return result;
}

AppendOnlyFile::~AppendOnlyFile() { Close(); }

bool AppendOnlyFile::Open(std::string_view path, bool truncate) {
  Close();
  std::string host = Host(path);
  if (host.empty()) return false;
  fd_ = ::open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0),
               0666);
  return fd_ >= 0;
}

void AppendOnlyFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool AppendOnlyFile::Append(std::string_view text) {
  if (fd_ < 0) return false;
  // A file deleted while open would take the records nowhere: that is a failure to write.
  struct stat st;
  if (::fstat(fd_, &st) != 0 || st.st_nlink == 0) return false;
  const char* data = text.data();
  size_t size = text.size();
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::pair<std::uint64_t, std::int64_t>> SizeAndTimeOf(std::string_view path) {
  std::string host = Host(path);
  struct stat st;
  if (host.empty() || ::stat(host.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(
      static_cast<std::uint64_t>(st.st_size),
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
}

DriveTableSnapshot::DriveTableSnapshot()
    : table_(new std::vector<DriveEntry>(DriveTable())), previous_(g_drive_table_snapshot) {
  g_drive_table_snapshot = table_;
}

DriveTableSnapshot::~DriveTableSnapshot() {
  g_drive_table_snapshot = previous_;
  delete table_;
}

void SetCopyByteLimitForTesting(std::uint64_t bytes) {
  g_copied = 0;
  g_copy_limit = bytes;
}

void SetAppendCopyPauseForTesting(std::function<void()> pause) {
  AppendCopyPause() = std::move(pause);
}

}  // namespace quillora::platform
