// Fuzzes the vCard reader: any text gives contacts and named problems, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pim/pim_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  quillora::pim::FileReading reading = quillora::pim::ReadVCards(text);
  for (const auto& record : reading.records) {
    if (record.properties.empty()) __builtin_trap();  // a contact always has its name
  }
  return 0;
}
