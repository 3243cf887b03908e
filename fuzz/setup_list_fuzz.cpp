// Fuzzes the setup list's line parsers: each input line is a file line (with the split-file
// state carried from line to line), a remote line, a date and a command to expand.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"
#include "setup/qlsetup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillora::setup;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static bool ready = false;
  if (!ready) {
    State().root_folder = "C:\\Apps\\Quillora\\";
    ready = true;
  }
  std::string pending;
  for (const std::string& line : quillora::Split(input, "\n")) {
    if (line.size() > 512) continue;  // a list value holds at most 254 characters
    FileLine file;
    ParseFileLine(line, file, pending);
    RemoteEntry remote;
    ParseRemoteLine(line, remote);
    ParseLineDate(line);
    ParseVersionText(line);
    // Macros that read or write the registry are left out: a fuzz run has no machine to change.
    if (line.find("$(") == std::string::npos) ExpandCommand(line);
  }
  return 0;
}
