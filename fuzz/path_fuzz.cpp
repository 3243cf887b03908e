// Fuzz target for Windows-style path mapping and name patterns.
//
// The input is a path, or a name and a pattern separated by a zero byte. The paths are resolved
// against a small folder tree in a temporary home, so that the case-insensitive look-up and the
// shortcut mapping run on real entries.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace {

void MakeTree() {
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("quillora_path_fuzz." + std::to_string(std::random_device()()));
  std::filesystem::create_directories(root / "home/Letters/Sub");
  std::filesystem::create_directories(root / "home/Menu");
  for (const char* name :
       {"home/Letters/note.doc", "home/Letters/NOTE.DOC", "home/Menu/Calc.desktop",
        "home/Menu/Real.lnk", "home/Letters/Sub/ärger.txt"})
    std::ofstream(root / name) << "x";
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("QUILLORA_HOME", (root / "state").c_str(), 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeTree();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t zero = input.find('\0');
  if (zero == std::string_view::npos) {
    std::string host = quillora::platform::HostPath(input);
    std::string windows = quillora::platform::WindowsPath(host);
    (void)quillora::platform::HostPath(windows);
    (void)quillora::platform::FileExists(input);
    return 0;
  }
  std::string_view name = input.substr(0, zero);
  std::string_view pattern = input.substr(zero + 1);
  bool matches = quillora::platform::MatchesPattern(name, pattern);
  // "*" matches every name, whatever bytes it holds.
  if (!name.empty() && !quillora::platform::MatchesPattern(name, "*")) std::abort();
  (void)matches;
  // The same pattern as a listing of a folder of the tree (staying inside it).
  if (pattern.find_first_of("\\/") == std::string_view::npos &&
      pattern.find(':') == std::string_view::npos)
    (void)quillora::platform::ListFolder(
        "C:\\Menu\\" + std::string(pattern),
        quillora::platform::kDirectory | quillora::platform::kHidden);
  return 0;
}
