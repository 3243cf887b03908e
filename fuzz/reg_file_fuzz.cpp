// libFuzzer target: .reg files from fuzzed bytes, parsed into a list of changes without a database.
//
// Besides not crashing, a file that parses must give entries that name a line of the file, and
// an error must name the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto file = quillora::platform::ParseRegFile(bytes, "fuzz.reg", &error);
  if (!file) {
    if (error.rfind("fuzz.reg:", 0) != 0) std::abort();
    return 0;
  }
  for (const auto& entry : file->entries) {
    if (entry.line < 1 || static_cast<std::size_t>(entry.line) > size) std::abort();
  }
  return 0;
}
