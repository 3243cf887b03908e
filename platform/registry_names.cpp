// Registry names: their stored spelling and their folded form.
#include "platform/registry_names.h"

#include "platform/code_page.h"
#include "platform/letter_case.h"

namespace quillora::platform {

std::string StoredRegistryName(std::string_view name) {
  // Nearly every name is ASCII: it is its own stored form.
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return IsUtf8(name) ? std::string(name) : Cp1252ToUtf8(name);
    }
  }
  return std::string(name);
}

std::string FoldedRegistryName(std::string_view name) {
  return UpperCaseUtf8(StoredRegistryName(name));
}

namespace {

// The name's UTF-16 units in lower case; bytes that are not UTF-8 count as their code-page
// letters, as they are stored.
std::u16string SortKey(std::string_view name) {
  std::u16string key;
  const std::string utf8 = StoredRegistryName(name);
  const std::string units = Utf8ToUtf16(utf8, false);
  for (size_t i = 0; i + 1 < units.size(); i += 2) {
    auto unit = static_cast<char32_t>(static_cast<unsigned char>(units[i]) |
                                      (static_cast<unsigned char>(units[i + 1]) << 8));
    key.push_back(
        static_cast<char16_t>(unit >= 0xD800 && unit < 0xE000 ? unit : LowerCaseLetter(unit)));
  }
  return key;
}

}  // namespace

bool RegistryNameBefore(std::string_view a, std::string_view b) { return SortKey(a) < SortKey(b); }

}  // namespace quillora::platform
