// Fuzzes the reading of mail: any bytes either give a mail's data or a clean refusal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pim/client.h"
#include "pim/mime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    quillora::pim::ItemData item = quillora::pim::ParseMessage(bytes);
    // Attachment names from mail never carry a folder.
    for (const auto& a : item.attachments) {
      if (a.file_name.find('/') != std::string::npos ||
          a.file_name.find('\\') != std::string::npos || a.file_name.empty() ||
          a.file_name[0] == '.')
        __builtin_trap();
    }
  } catch (const quillora::pim::Error&) {
  }
  return 0;
}
