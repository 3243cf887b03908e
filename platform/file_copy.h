// Copies that say why they failed, files held open by running processes, read-only files and
// the long (as stored) spelling of a path: what a version-checked install needs to decide.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora::platform {

struct DriveEntry;
class AppendFile;

/// Why a copy failed.
enum class CopyError {
  kNone,
  kCannotReadSource,  // the source cannot be opened or read
  kCannotCreate,      // the target cannot be created (folder missing, not writable)
  kOutOfSpace,        // the disk filled up (or the quota ran out) while writing
  kOutOfMemory,
  kWriteFailed,  // any other write error
};

/// Copies source to a new file target, which must not exist yet (it is created exclusively),
/// with the source's mode bits and modification time. On failure nothing is left at target.
/// Windows-style paths are mapped; a POSIX path is taken as written (here and in ReplaceFile),
/// so that a caller copying many files maps each folder once.
CopyError CopyToNewFile(std::string_view source, std::string_view target);

/// What AppendCopyOfFile did.
struct AppendedCopy {
  bool ok = false;
  std::uint64_t size = 0;  // the bytes appended
  std::string error;       // why nothing was, when !ok (the caller names the file)
};

/// Appends the whole of a file to target, copied in the kernel where it can be and never held in
/// memory, starting the target's write-back as it goes (as AppendFile::Append does). The copy is
/// of the file as it was when the call began: when the file changes, shrinks, grows, is removed
/// or replaced while it is copied, the call fails. On any failure (that, an unreadable file, a
/// full disk) target is cut back to its size before the call, so nothing of the file is left in
/// it. source is a host path.
AppendedCopy AppendCopyOfFile(const std::string& source, class AppendFile& target);

/// Renames source over target in one step (an existing target is replaced); false when that
/// fails. A reader sees the old file or the new one, never part of one; the folder is not
/// synced (an installation of many files would wait on the disk for each).
bool ReplaceFile(std::string_view source, std::string_view target);

/// True when the file exists and this user may not write it (no write permission, or a file
/// system mounted read-only).
bool IsReadOnlyFile(std::string_view path);

/// True when a running process other than this one has the file open, maps it, or runs it.
/// Processes whose details this user may not read are not seen.
bool FileHeldOpen(std::string_view path);

/// The path with every existing component in its stored spelling, in the form it was given
/// (Windows-style in, Windows-style out); "" when the path does not exist.
std::string LongPathName(std::string_view path);

/// A file kept open for appending, for a log written record by record: each Append is one
/// write at the file's end, so a record is never split by another writer and a killed writer
/// leaves whole records only (or a last one cut short).
class AppendOnlyFile {
 public:
  AppendOnlyFile() = default;
  ~AppendOnlyFile();
  AppendOnlyFile(const AppendOnlyFile&) = delete;
  AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;
  /// Opens (creating; with truncate, emptying) the file; false when it cannot be opened.
  bool Open(std::string_view path, bool truncate);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  bool Append(std::string_view text);

 private:
  int fd_ = -1;
};

/// Size and modification time (nanoseconds) of a file, to tell whether it changed; nullopt when
/// it does not exist.
std::optional<std::pair<std::uint64_t, std::int64_t>> SizeAndTimeOf(std::string_view path);

/// While one lives, path mapping in this thread uses the drive table as it was when it was made
/// instead of reading it from the settings store for every path: for work on many files (an
/// installation) during which the table does not change.
class DriveTableSnapshot {
 public:
  DriveTableSnapshot();
  ~DriveTableSnapshot();
  DriveTableSnapshot(const DriveTableSnapshot&) = delete;
  DriveTableSnapshot& operator=(const DriveTableSnapshot&) = delete;

 private:
  std::vector<DriveEntry>* table_;
  const std::vector<DriveEntry>* previous_;
};

/// For tests of a full disk where no small file system can be mounted: every later copy fails
/// with kOutOfSpace once it has written this many bytes in all (0 turns the limit off).
void SetCopyByteLimitForTesting(std::uint64_t bytes);

/// For tests of a file that changes while AppendCopyOfFile copies it: the function is called
/// once, after the first piece of the next such copy (an empty function turns it off).
void SetAppendCopyPauseForTesting(std::function<void()> pause);

}  // namespace quillora::platform
