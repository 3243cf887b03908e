// The Regedit module: keys, typed values and profile-file text over the per-user registry hive.
//
// Each routine opens what it needs, does one thing and reports only through its result, as the
// ANSI Windows calls it stands in for do. The callers' text is in the code page (1252) and the
// hive's is Unicode (UTF-8): key paths, value names and text values are converted at this edge,
// both ways, so that what a script stores reads the same in a .reg export and through the
// settings store. Binary values are bytes and are not converted.
#include "regedit_module/regedit.h"

#include <cmath>
#include <optional>

#include "platform/code_page.h"
#include "platform/profile.h"
#include "platform/registry_hive.h"

namespace quillora::Regedit {
namespace {

using platform::RegistryHive;
using platform::RegValue;
using platform::RootKey;

// The largest text ReadProfileText gives back.
constexpr size_t kProfileBufferChars = 1023;

// Status of a 32-bit number that does not fit (ERROR_ARITHMETIC_OVERFLOW).
constexpr std::int32_t kErrorArithmeticOverflow = 534;

std::optional<RootKey> ToRoot(std::uint32_t root) {
  switch (root) {
    case HKEY_CLASSES_ROOT:
      return RootKey::kClassesRoot;
    case HKEY_CURRENT_USER:
      return RootKey::kCurrentUser;
    case HKEY_LOCAL_MACHINE:
      return RootKey::kLocalMachine;
    case HKEY_USERS:
      return RootKey::kUsers;
    default:
      return std::nullopt;
  }
}

// The value as a signed 32-bit number, rounded half to even as a Long conversion rounds;
// nullopt when it does not fit.
std::optional<std::int32_t> ToLong(const Value& value) {
  double number = std::nearbyint(value.ToNumber());  // the default rounding: half to even
  if (!(number >= -2147483648.0 && number <= 2147483647.0)) return std::nullopt;
  return static_cast<std::int32_t>(number);
}

std::string LittleEndian32(std::int32_t number) {
  auto bits = static_cast<std::uint32_t>(number);
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return bytes;
}

std::int32_t FromLittleEndian(std::string_view bytes) {
  std::uint32_t bits = 0;
  for (size_t i = 0; i < bytes.size() && i < 4; ++i) {
    bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return static_cast<std::int32_t>(bits);
}

// A key path as the hive takes it: in Unicode, and with the empty names of doubled or trailing
// "\" left out, as Windows takes them ("K\\B" is K\B). A path that starts with "\" names no
// key on Windows: nullopt.
std::optional<std::string> HivePath(std::string_view key_path) {
  if (key_path.starts_with('\\')) return std::nullopt;
  std::string path;
  size_t start = 0;
  while (start <= key_path.size()) {
    size_t end = key_path.find('\\', start);
    if (end == std::string_view::npos) end = key_path.size();
    if (end > start) {
      if (!path.empty()) path += '\\';
      path += platform::Cp1252ToUtf8(key_path.substr(start, end - start));
    }
    start = end + 1;
  }
  return path;
}

// Text read from the hive, for a caller in the code page. Text that is not UTF-8 was stored in
// the code page by an earlier version and is handed back as it stands.
std::string ToCodePage(std::string_view stored) {
  return platform::IsUtf8(stored) ? platform::Utf8ToCp1252(stored) : std::string(stored);
}

}  // namespace

KeyHandle OpenKey(std::string_view key_path, std::uint32_t root) {
  KeyHandle key;
  key.root = root;
  auto path = HivePath(key_path);
  key.path = path.value_or("");
  auto root_key = ToRoot(root);
  RegistryHive* hive = RegistryHive::Default();
  key.open = path && root_key && hive && hive->KeyExists(*root_key, *path);
  return key;
}

void CreateKey(std::string_view key_path, std::uint32_t root) {
  auto root_key = ToRoot(root);
  auto path = HivePath(key_path);
  RegistryHive* hive = RegistryHive::Default();
  if (root_key && path && hive) hive->CreateKey(*root_key, *path);
}

std::int32_t SetValue(std::string_view key_path, std::uint32_t root, std::string_view value_name,
                      const Value& value, std::uint32_t value_type) {
  // Only an existing key is opened; on a missing one the store fails and nothing is created.
  return StoreValue(OpenKey(key_path, root), value_name, value_type, value);
}

std::string ReadValue(std::string_view key_path, std::uint32_t root, std::string_view value_name) {
  KeyHandle key = OpenKey(key_path, root);
  if (!key.open) return "";
  Value value;
  FetchValue(key, value_name, value);
  return value.ToText();
}

void WriteProfileText(std::string_view file_path, std::string_view section, std::string_view key,
                      std::string_view text) {
  // The outcome is not reported; a failed write leaves the file as it was.
  platform::WriteProfileString(file_path, section, key, text);
}

std::string ReadProfileText(std::string_view file_path, std::string_view section,
                            std::string_view key, std::string_view default_text) {
  return platform::GetProfileString(file_path, section, key, default_text, kProfileBufferChars);
}

std::int32_t StoreValue(const KeyHandle& key, std::string_view value_name, std::uint32_t value_type,
                        const Value& value) {
  RegistryHive* hive = RegistryHive::Default();
  auto root = ToRoot(key.root);
  if (!key.open || !hive || !root) return platform::kErrorInvalidHandle;

  RegValue stored;
  stored.name = platform::Cp1252ToUtf8(value_name);
  stored.type = value_type;
  switch (value_type) {
    case REG_SZ:
      // Deliberately no terminating zero: readers of these values expect exactly the text.
      stored.data = platform::Cp1252ToUtf8(value.ToText());
      break;
    case REG_BINARY:
      // One byte per character, no terminating zero: the file-type flags are written this way.
      stored.data = value.ToText();
      break;
    case REG_DWORD: {
      auto number = ToLong(value);
      if (!number) return kErrorArithmeticOverflow;
      stored.data = LittleEndian32(*number);
      break;
    }
    default:
      return platform::kErrorSuccess;  // other types are not written
  }
  return hive->SetValue(*root, key.path, stored);
}

std::int32_t FetchValue(const KeyHandle& key, std::string_view value_name, Value& value) {
  RegistryHive* hive = RegistryHive::Default();
  auto root = ToRoot(key.root);
  if (!key.open || !hive || !root) return -1;

  // First ask for the type and size, then read into a buffer of that size, as the ANSI query is
  // used: a value that changed in between gives the second read's status.
  const std::string name = platform::Cp1252ToUtf8(value_name);
  auto probe = hive->GetValue(*root, key.path, name);
  if (!probe) return -1;  // a missing value reads as type 0
  const size_t size = probe->data.size();

  if (probe->type == REG_SZ) {
    auto read = hive->GetValue(*root, key.path, name);
    std::int32_t status = platform::kErrorSuccess;
    if (!read) {
      status = platform::kErrorFileNotFound;
    } else if (read->data.size() > size) {
      status = platform::kErrorMoreData;
    }
    if (status != platform::kErrorSuccess) {
      value = Value();  // unset: reads as ""
      return status;
    }
    std::string buffer(size, '\0');
    buffer.replace(0, read->data.size(), read->data);
    if (!buffer.empty() && buffer.back() == '\0') buffer.pop_back();
    value = Value(ToCodePage(buffer));
    return status;
  }
  if (probe->type == REG_DWORD) {
    auto read = hive->GetValue(*root, key.path, name);
    if (!read) return platform::kErrorFileNotFound;
    if (read->data.size() > 4) return platform::kErrorMoreData;
    value = Value(static_cast<int>(FromLittleEndian(read->data)));
    return platform::kErrorSuccess;
  }
  return -1;
}

}  // namespace quillora::Regedit
