// The registry hive: keys and typed values under the four predefined roots, kept in one SQLite
// database in QUILLORA_HOME ("registry.db") that many processes share at once.
//
// Key names compare without regard to letter case and keep the spelling they were created with;
// value names likewise. A value keeps its type number and its exact bytes (REG_SZ text with or
// without its terminating zero as it was written, REG_DWORD four little-endian bytes, any other
// type raw bytes). Every write runs in a BEGIN IMMEDIATE transaction, so writers wait for each
// other (busy timeout) instead of failing.
//
// Every write is held to the registry's limits (a key name of at most 255 characters, at most
// 512 levels, a value name of at most 16,383 characters, a value of at most 1 MB): one beyond
// them is refused with ERROR_INVALID_PARAMETER and writes nothing.
//
// Reads of an unchanged hive are answered from memory: a connection remembers the values and
// value lists it read for as long as the database and its write-ahead log keep their stamps
// (identity, size, modification time) and those stamps are old enough to be trusted. Any commit,
// by this or any other process, moves a stamp, so the next read sees it. With change notices on
// (platform/change_notice.h) the stamps are looked at only after the kernel told of a write.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::platform {

enum class RootKey : std::uint32_t {
  kClassesRoot = 0x80000000,
  kCurrentUser = 0x80000001,
  kLocalMachine = 0x80000002,
  kUsers = 0x80000003,
};

/// "HKEY_CURRENT_USER" (also "HKCU", any case) -> kCurrentUser; nullopt for an unknown root.
std::optional<RootKey> ParseRootKey(std::string_view name);
std::string RootKeyName(RootKey root);  // "HKEY_CURRENT_USER"

enum ValueType : std::uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiSz = 7,
  kRegQword = 11,
};

struct RegValue {
  std::string name;  // "" is the key's default value
  std::uint32_t type = kRegSz;
  std::string data;  // the exact bytes
};

/// Windows error codes the hive reports.
enum RegStatus : std::int32_t {
  kErrorSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorInvalidParameter = 87,
  kErrorMoreData = 234,
  kErrorNoMoreItems = 259,
};

/// The registry's own limits, in characters as Windows counts them (UTF-16 units), and bytes.
inline constexpr size_t kMostKeyNameChars = 255;
inline constexpr size_t kMostValueNameChars = 16383;
inline constexpr size_t kMostKeyDepth = 512;
inline constexpr size_t kMostValueBytes = size_t{1} << 20;

/// Why a key path below its root breaks the registry's limits ("key name longer than 255
/// characters"); "" when it keeps them.
std::string KeyPathProblem(std::string_view key);
/// Why a value name or a value's data breaks the limits; "" when they keep them.
std::string ValueNameProblem(std::string_view name);
std::string ValueProblem(const RegValue& value);

/// An error opening or using the database, with the file's path in the message.
struct HiveError {
  std::string message;
};

/// What a test-and-set did.
enum class TestAndSetOutcome {
  kSet,     // the value was missing or empty and now holds the text
  kHeld,    // the value holds text; nothing was changed
  kFailed,  // the hive could not be read or written (a full disk, a read-only file)
};

class RegistryHive {
 public:
  /// Opens (creating) the hive database at path; nullopt with *error set when it cannot be
  /// opened or is not a hive (a corrupt file is never rewritten).
  static std::unique_ptr<RegistryHive> Open(const std::string& path, HiveError* error);
  /// The hive of QUILLORA_HOME, opened once per process; null (with a message on stderr naming
  /// the file) when it cannot be opened. When QUILLORA_HOME changes (tests) or the process has
  /// forked, the next call opens the hive anew; a pointer taken before that is no longer valid.
  static RegistryHive* Default();
  ~RegistryHive();

  const std::string& path() const;

  /// Creates the key and its missing parents; true when it exists afterwards. False, with
  /// LastError saying why, for a path beyond the limits.
  bool CreateKey(RootKey root, std::string_view key);
  bool KeyExists(RootKey root, std::string_view key);
  /// Deletes the key with all its subkeys and values; true also when it was absent. A root key
  /// itself ("") cannot be deleted: false.
  bool DeleteKey(RootKey root, std::string_view key);
  /// Stores a value in an existing key; kErrorFileNotFound when the key does not exist,
  /// kErrorInvalidParameter (nothing written, LastError saying why) when the key path, the
  /// value's name or its data is beyond the limits.
  RegStatus SetValue(RootKey root, std::string_view key, const RegValue& value);
  /// Like SetValue, creating the key first (nothing is created when the value is refused).
  RegStatus SetValueCreating(RootKey root, std::string_view key, const RegValue& value);
  /// The value, or nullopt when the key or value is missing.
  std::optional<RegValue> GetValue(RootKey root, std::string_view key, std::string_view name);
  /// Deletes a value; true also when it was absent.
  bool DeleteValue(RootKey root, std::string_view key, std::string_view name);
  /// Names of the direct subkeys, in their stored spelling, sorted as the registry lists them
  /// (RegistryNameBefore: without regard to case, "_x" before "A").
  std::vector<std::string> SubKeys(RootKey root, std::string_view key);
  /// The values of a key in the order they were first stored.
  std::vector<RegValue> Values(RootKey root, std::string_view key);
  /// The key's stored spelling of its full path, nullopt when absent.
  std::optional<std::string> KeySpelling(RootKey root, std::string_view key);

  /// Runs body in one BEGIN IMMEDIATE transaction: the calls it makes on this hive commit
  /// together when it returns true and are rolled back when it returns false.
  bool Transaction(const std::function<bool()>& body);
  /// Atomically: if the value is missing or its text is empty, stores text and returns true;
  /// otherwise leaves it and returns false. The text is stored as REG_SZ with its terminating
  /// zero (as the settings store writes it), creating the key when it is missing; an empty text
  /// is data of no bytes or a single zero. kFailed when the hive cannot be written, which is
  /// never taken for a held value.
  TestAndSetOutcome TestAndSet(RootKey root, std::string_view key, std::string_view name,
                               std::string_view text);

  /// A number that stays the same while nothing this hive could read has changed (no write
  /// through it and, as far as its look at the files can tell, none by another process), and
  /// moves on otherwise: a caller may keep what it worked out from the values while it stays.
  /// Costs what a cached read costs.
  std::uint64_t Generation();
  /// Copies the write-ahead log into the database and truncates it; false when another
  /// connection's reads keep it from finishing.
  bool Checkpoint();
  /// Why the last call that failed on this hive failed ("database or disk is full"); "" before
  /// any failure.
  std::string LastError() const;

 private:
  RegistryHive();
  bool Refused(std::string_view key, const RegValue* value);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillora::platform
