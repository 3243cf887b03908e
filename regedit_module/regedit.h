// The Regedit module: registry keys and values and profile-file entries for both programs.
//
// Thin wrappers over the hive and the profile files that keep the byte layouts of the ANSI
// Windows calls. No routine fails loudly: outcomes show only in the return values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/value.h"

namespace quillora::Regedit {

inline constexpr std::uint32_t HKEY_CLASSES_ROOT = 0x80000000;
inline constexpr std::uint32_t HKEY_CURRENT_USER = 0x80000001;
inline constexpr std::uint32_t HKEY_LOCAL_MACHINE = 0x80000002;
inline constexpr std::uint32_t HKEY_USERS = 0x80000003;

inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;

/// An open key, as StoreValue and FetchValue take it. A default-made handle is not open.
struct KeyHandle {
  std::uint32_t root = 0;
  std::string path;
  bool open = false;
};

/// Opens an existing key (open is false when it does not exist or the root is unknown).
KeyHandle OpenKey(std::string_view key_path, std::uint32_t root);

/// Creates the key and its missing parents; an existing key is left as it is.
void CreateKey(std::string_view key_path, std::uint32_t root);
/// Stores the value in an existing key; 0 on success, else a Windows error code (the key is not
/// created).
std::int32_t SetValue(std::string_view key_path, std::uint32_t root, std::string_view value_name,
                      const Value& value, std::uint32_t value_type);
/// The value as text: text as read (without a final zero), a number as its decimal digits, ""
/// when the key or value is missing or of another type.
std::string ReadValue(std::string_view key_path, std::uint32_t root, std::string_view value_name);
/// Writes the key into the section of the profile file (created if missing).
void WriteProfileText(std::string_view file_path, std::string_view section, std::string_view key,
                      std::string_view text);
/// The value of the key (at most 1023 characters), or default_text when it is missing.
std::string ReadProfileText(std::string_view file_path, std::string_view section,
                            std::string_view key, std::string_view default_text);
/// Stores a value through an open key: types 1 and 3 as the text's bytes without a terminating
/// zero, type 4 as a 32-bit number, other types write nothing and give 0.
std::int32_t StoreValue(const KeyHandle& key, std::string_view value_name, std::uint32_t value_type,
                        const Value& value);
/// Reads a type 1 or 4 value into value; 0 on success, a Windows error code, or -1 when the value
/// is missing or of another type (value is then left as it was).
std::int32_t FetchValue(const KeyHandle& key, std::string_view value_name, Value& value);

}  // namespace quillora::Regedit
