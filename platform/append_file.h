// Files written once from start to end and made durable before anything refers to them: the
// store keeps large attachments in such files beside its database.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::platform {

struct AppendedCopy;

/// A new file open for appending. Write-back to the disk starts as bytes are appended, so that
/// Sync, which waits for all of it, has little left to do.
class AppendFile {
 public:
  /// Creates the file, private to the user; nullptr on failure, also when a file of that name
  /// exists (it is never replaced).
  static std::unique_ptr<AppendFile> Create(const std::string& host_path);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  const std::string& path() const { return path_; }
  /// Bytes appended so far.
  std::uint64_t size() const { return size_; }
  /// Appends the bytes; false when they could not all be written (the file is then of no use).
  bool Append(std::string_view bytes);
  /// Whether the last failure was for want of room on the disk (or of the user's quota).
  bool out_of_space() const { return out_of_space_; }
  /// Waits until the contents and the file's name in its folder are on the disk; false on
  /// failure.
  bool Sync();

 private:
  // Appends a file's bytes without a buffer of them (file_copy.cpp).
  friend AppendedCopy AppendCopyOfFile(const std::string& source, AppendFile& target);
  AppendFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
  std::uint64_t size_ = 0;
  std::uint64_t flushed_ = 0;  // write-back has been started up to here
  bool out_of_space_ = false;
};

/// length bytes of a file from offset; nullopt when the file cannot be read or is shorter.
std::optional<std::string> ReadFileRange(const std::string& host_path, std::uint64_t offset,
                                         std::uint64_t length);
/// As ReadFileRange for a file the program keeps for itself: a link is not followed, and
/// anything but a regular file (a FIFO, a device, a folder) is refused at once, without
/// waiting on it. nullopt, with why, when the range cannot be had.
std::optional<std::string> ReadOwnFileRange(const std::string& host_path, std::uint64_t offset,
                                            std::uint64_t length, std::string* why = nullptr);

}  // namespace quillora::platform
