// Fuzz target for profile files: parsing and look-ups of any bytes, then a write into a file of
// those bytes, which must read back as written and leave every other key as it was.
//
// Input layout: three length bytes (section, key, value), those three names, then the file.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "platform/profile.h"

namespace {

using quillora::platform::ProfileFile;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Blanks around names and values: spaces, tabs, vertical tabs, form feeds and Ctrl-Z.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// What a read gives for a value written as given.
std::string ReadsBackAs(std::string_view written) {
  written = Trim(written.substr(0, written.find('\0')));
  if (written.size() > 1 && (written.front() == '"' || written.front() == '\'') &&
      written.back() == written.front()) {
    written = written.substr(1, written.size() - 2);
  }
  return std::string(written);
}

// Name comparison as the profile routines make it, asked of the routines themselves.
bool SameSection(const std::string& a, std::string_view b) {
  return ProfileFile::Parse("[" + a + "]").HasSection(b);
}
bool SameKey(const std::string& a, std::string_view b) {
  return ProfileFile::Parse("[x]\n" + a + "=1").Get("x", b).has_value();
}

std::map<std::pair<std::string, std::string>, std::string> Entries(const ProfileFile& profile,
                                                                   std::string_view section,
                                                                   std::string_view key) {
  std::map<std::pair<std::string, std::string>, std::string> all;
  for (const auto& s : profile.Sections()) {
    for (const auto& k : profile.Keys(s)) {
      if (SameSection(s, section) && SameKey(k, key)) continue;
      all[{s, k}] = profile.Get(s, k).value_or("-");  // "-": hidden by a line without "="
    }
  }
  return all;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const std::string& TempFile() {
  static const std::string path =
      (std::filesystem::temp_directory_path() /
       ("quillora_profile_fuzz_" + std::to_string(std::random_device()()) + ".ini"))
          .string();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 3) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t lengths[3] = {static_cast<size_t>(data[0] % 16), static_cast<size_t>(data[1] % 16),
                       static_cast<size_t>(data[2] % 32)};
  input.remove_prefix(3);
  std::string_view names[3];
  for (int i = 0; i < 3; ++i) {
    names[i] = input.substr(0, lengths[i]);
    input.remove_prefix(names[i].size());
  }
  const std::string_view section = names[0], key = names[1], value = names[2];
  const std::string text(input);

  ProfileFile profile = ProfileFile::Parse(text);
  (void)profile.Get(section, key);
  (void)profile.HasSection(section);

  const std::string& path = TempFile();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  // The file routine and the parsed form agree.
  Check(quillora::platform::ReadProfileString(path, section, key, std::string::npos) ==
        profile.Get(section, key));

  auto before = Entries(profile, section, key);
  if (quillora::platform::WriteProfileString(path, section, key, value)) {
    const std::string written = Bytes(path);
    // A file that began with no byte-order mark and now begins with bytes that read as one (a
    // key line with no section, whose name starts with them) is read as UTF-16 or UTF-8 from
    // then on, as Windows reads it: what it reads back is another question.
    auto marked = [](std::string_view bytes) {
      return bytes.substr(0, 2) == "\xff\xfe" || bytes.substr(0, 2) == "\xfe\xff" ||
             bytes.substr(0, 3) == "\xef\xbb\xbf";
    };
    if (marked(written) && !marked(text)) {
      std::filesystem::remove(path);
      return 0;
    }
    ProfileFile after = ProfileFile::Parse(written);
    Check(after.Get(section, key) == ReadsBackAs(value));
    Check(Entries(after, section, key) == before);
  } else {
    Check(Bytes(path) == text);  // a refused write leaves the file alone
  }
  std::filesystem::remove(path);
  return 0;
}
