// Files written once from start to end and made durable in one step.
#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quillora::platform {
namespace {

// Write-back is started in steps of this size: large enough to be one request for the disk,
// small enough that the disk is kept busy while the writer goes on.
constexpr std::uint64_t kWriteBackStep = 4 * 1024 * 1024;

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::unique_ptr<AppendFile> AppendFile::Create(const std::string& host_path) {
  int fd = ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  return std::unique_ptr<AppendFile>(new AppendFile(fd, host_path));
}

AppendFile::~AppendFile() { ::close(fd_); }

bool AppendFile::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out_of_space_ = n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG);
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    size_ += static_cast<std::uint64_t>(n);
  }
  if (size_ - flushed_ >= kWriteBackStep) {
    // Only starts the write-back of the pages written so far; nothing waits for it here.
    ::sync_file_range(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(size_ - flushed_),
                      SYNC_FILE_RANGE_WRITE);
    flushed_ = size_;
  }
  return true;
}

bool AppendFile::Sync() {
  if (::fdatasync(fd_) != 0) {
    out_of_space_ = errno == ENOSPC || errno == EDQUOT;
    return false;
  }
  // A new file's name is durable once its folder is.
  int folder = ::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  bool ok = ::fsync(folder) == 0;
  ::close(folder);
  return ok;
}

std::optional<std::string> ReadOwnFileRange(const std::string& host_path, std::uint64_t offset,
                                            std::uint64_t length, std::string* why) {
  auto fail = [&](const char* reason) -> std::optional<std::string> {
    if (why) *why = reason;
    return std::nullopt;
  };
  // Not blocking on the open: a FIFO put in the file's place would wait for a writer.
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return fail(errno == ELOOP ? "it is a link" : "it cannot be opened");
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return fail("it is not a regular file");
  }
  if (static_cast<std::uint64_t>(status.st_size) < offset + length) {
    ::close(fd);
    return fail("it is cut short");
  }
  std::string out(static_cast<size_t>(length), '\0');
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n =
        ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (done != out.size()) return fail("it cannot be read");
  return out;
}

std::optional<std::string> ReadFileRange(const std::string& host_path, std::uint64_t offset,
                                         std::uint64_t length) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out(static_cast<size_t>(length), '\0');
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n =
        ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (done != out.size()) return std::nullopt;
  return out;
}

}  // namespace quillora::platform
