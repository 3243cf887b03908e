// .reg files: reading "REGEDIT4" and "Windows Registry Editor Version 5.00" files into a list of
// changes, applying that list to the hive in one transaction, and writing a key (or the whole
// hive) back out in the same format.
//
// Parsing touches no database, so a file is checked whole before anything is applied: a
// malformed line refuses the whole file, with an error naming the file and the line. Text in the
// hive is UTF-8; a version 5.00 file is UTF-16LE (with its byte order mark) and its hex(1),
// hex(2) and hex(7) bytes are UTF-16LE text, converted on the way in and out. A REGEDIT4 file is
// read as UTF-8 when it is valid UTF-8, else as Windows-1252; its hex(2) and hex(7) bytes are
// taken the same way, and all other hex bytes as they stand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_hive.h"

namespace quillora::platform {

enum class RegFileFormat {
  kRegedit4,  // "REGEDIT4", single-byte text
  kVersion5,  // "Windows Registry Editor Version 5.00", UTF-16LE with a byte order mark
};

/// One change a .reg file asks for, in file order.
struct RegFileEntry {
  enum Kind {
    kKey,          // [KEY]: create the key (values follow)
    kDeleteKey,    // [-KEY]: delete the key with its subkeys
    kSetValue,     // "name"=data or @=data
    kDeleteValue,  // "name"=-
  };
  Kind kind = kKey;
  RootKey root = RootKey::kCurrentUser;
  std::string key;  // below the root, as spelled in the file, without a trailing "\"
  RegValue value;   // kSetValue: name, type and bytes; kDeleteValue: the name
  int line = 0;     // 1-based line of the file it came from
};

struct RegFile {
  RegFileFormat format = RegFileFormat::kRegedit4;
  std::vector<RegFileEntry> entries;
};

/// The largest .reg file read at all. (A file is also held to the registry's own limits on names
/// and values, kMostKeyNameChars and the others of the hive.)
inline constexpr std::uint64_t kMostRegFileBytes = 64ull << 20;

/// The bytes of the .reg file at path (a host path); nullopt with *error naming the file when it
/// cannot be read or is larger than kMostRegFileBytes (a device that never ends, a file that
/// is no registry file).
std::optional<std::string> ReadRegFileBytes(const std::string& path, std::string* error);

/// Parses the bytes of a .reg file. nullopt when the file has no header or any line is
/// malformed, with *error set to "FILE:LINE: reason" (file_name as given).
std::optional<RegFile> ParseRegFile(std::string_view bytes, std::string_view file_name,
                                    std::string* error);

/// Applies every entry in one transaction: all or nothing. False with *error (naming file_name
/// and the line) when the hive refuses a change; the hive is then as it was.
bool ApplyRegFile(RegistryHive& hive, const RegFile& file, std::string_view file_name,
                  std::string* error);

/// Reads, parses and applies the .reg file at path (a host path). False with *error when the
/// file cannot be read, is malformed or cannot be applied; nothing is changed then.
bool ImportRegFile(RegistryHive& hive, const std::string& path, std::string* error);

/// The bytes of a .reg file holding key ("HKEY_CURRENT_USER\Software\X", a root alone, or "" for
/// the whole hive) with all its subkeys. nullopt with *error for an unknown root or a missing
/// key. Importing the result into an empty hive gives the same keys and values: spellings,
/// types, bytes and order (for hex(1)/hex(2)/hex(7) in version 5.00, as long as the text is
/// valid UTF-8), except that a text value is written as text, as the registry editor writes it,
/// and so comes back with its terminating zero where it had none. Subkeys are written in the
/// order the hive lists them (sorted without regard to case), hex lines wrapped as the registry
/// editor wraps them.
std::optional<std::string> ExportRegFile(RegistryHive& hive, std::string_view key,
                                         RegFileFormat format, std::string* error);

}  // namespace quillora::platform
