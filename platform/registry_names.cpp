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

}  // namespace quillora::platform
