// Fuzzes the mbox reader: any bytes give messages that keep to the size limit, are numbered in
// order, and hold no more bytes than the input had.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "pim/mbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint64_t kLimit = 4096;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  quillora::pim::MboxReader reader(in, kLimit);
  quillora::pim::MboxMessage message;
  long expected = 0;
  std::uint64_t total = 0;
  while (reader.Next(message)) {
    if (message.number != ++expected) __builtin_trap();
    if (message.too_large != (message.size > kLimit)) __builtin_trap();
    if (message.too_large ? !message.bytes.empty() : message.bytes.size() != message.size)
      __builtin_trap();
    total += message.size;
    if (total > size) __builtin_trap();  // unquoting only ever removes bytes
  }
  return 0;
}
