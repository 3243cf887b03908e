// Fuzzes the reading of mail: any bytes either give a mail's data or a clean refusal.
//
// The mail codec's sources are linked in (not loaded as the module), so that the fuzzer sees
// coverage inside them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pim/mail_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const quillora::pim::MailCodecApi* codec = QuilloraMailCodec();
  quillora::pim::ItemData item;
  std::string error;
  auto clock = []() { return quillora::Date{46000.5}; };
  if (!codec->parse_message(bytes, clock, &item, &error)) {
    if (error.empty() || error.find('\n') != std::string::npos) __builtin_trap();
    return 0;
  }
  // Attachment names from mail never carry a folder.
  for (const auto& a : item.attachments) {
    if (a.file_name.find('/') != std::string::npos || a.file_name.find('\\') != std::string::npos ||
        a.file_name.empty() || a.file_name[0] == '.')
      __builtin_trap();
  }
  return 0;
}
