// Files that several processes share: an exclusive lock held for a scope, and appends that
// land whole.
//
// The lock is an advisory flock on the file itself; every process that touches the shared
// state takes it first, so a read-modify-write under the lock is atomic between them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillora::platform {

/// Holds an exclusive lock on a file (created when missing) for its lifetime.
class FileLock {
 public:
  /// Opens or creates path and waits until the exclusive lock is taken. When the file cannot be
  /// opened or locked, locked() is false and Read/Write do nothing.
  explicit FileLock(std::string_view path);
  /// How the lock is asked for: waiting until it is free, or taken only when free at once.
  enum class Wait { kUntilFree, kNever };
  /// As above; with Wait::kNever, locked() is false at once when another holder has it.
  FileLock(std::string_view path, Wait wait);
  /// The same, waiting at most wait_seconds (0: only a look) for another holder to let go; the
  /// file is opened without following a link and made private to the user. A folder can be
  /// locked too (it is not changed).
  FileLock(std::string_view path, double wait_seconds);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool locked() const { return fd_ >= 0; }
  /// True when the lock was not taken because another process holds it.
  bool held_elsewhere() const { return held_elsewhere_; }
  /// The whole contents of the locked file; "" when it is empty or not locked.
  std::string Read() const;
  /// Replaces the contents of the locked file; false when it cannot be written.
  bool Write(std::string_view contents);

 private:
  int fd_ = -1;
  bool held_elsewhere_ = false;
};

/// Appends record to the file (created with mode 0644 when missing) with one write in append
/// mode, so that records of concurrent processes never interleave. False when the file cannot
/// be opened or the record was not written whole.
bool AppendRecord(std::string_view path, std::string_view record);

/// True when the process's standard input is a terminal (a person may answer there).
bool StandardInputIsTerminal();
/// True when the process's standard error is a terminal (a person reads what is written there).
bool StandardErrorIsTerminal();

/// Writes prompt to the terminal of standard input and reads one line there with echo turned off
/// (a password), without its line end; echo is turned back on whatever happens. nullopt when
/// standard input is no terminal or ends before a line.
std::optional<std::string> ReadHiddenLine(std::string_view prompt);

}  // namespace quillora::platform
