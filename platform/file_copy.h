// Copies that say why they failed, files held open by running processes, read-only files and
// the long (as stored) spelling of a path: what a version-checked install needs to decide.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillora::platform {

/// Why a copy failed.
enum class CopyError {
  kNone,
  kCannotReadSource,  // the source cannot be opened or read
  kCannotCreate,      // the target cannot be created (folder missing, not writable)
  kOutOfSpace,        // the disk filled up (or the quota ran out) while writing
  kOutOfMemory,
  kWriteFailed,       // any other write error
};

/// Copies source to a new file target, which must not exist yet (it is created exclusively),
/// with the source's mode bits and modification time. On failure nothing is left at target.
/// Both paths may be Windows-style or POSIX.
CopyError CopyToNewFile(std::string_view source, std::string_view target);

/// Renames source over target in one step (an existing target is replaced); false when that
/// fails. The folder is synced so the rename survives a crash.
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

/// For tests of a full disk where no small file system can be mounted: every later copy fails
/// with kOutOfSpace once it has written this many bytes in all (0 turns the limit off).
void SetCopyByteLimitForTesting(std::uint64_t bytes);

}  // namespace quillora::platform
