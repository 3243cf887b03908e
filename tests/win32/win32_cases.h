// Random cases for the differential suite against the Win32 API: profile files with look-ups,
// profile files with one write, and .reg files, all from a fixed seed so that every run (and
// every difference reported) can be had again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::win32diff {

/// One GetPrivateProfileStringA call: section, key, default and the buffer's size in bytes.
struct Lookup {
  std::string section;
  std::string key;
  std::string default_value;
  unsigned size = 1024;
  bool setup_key = false;  // read as the setup list's reader reads: 255 bytes, blanks stripped
};

struct ProfileCase {
  int id = 0;
  bool exists = true;  // false: the file is missing
  bool utf16 = false;  // the file is UTF-16 (with its byte order mark)
  std::string file;    // its bytes
  std::vector<Lookup> lookups;
  // The write of a write case.
  enum Op { kNone, kSet, kDeleteKey, kDeleteSection } op = kNone;
  std::string section, key, value;
};

struct RegCase {
  int id = 0;
  std::string key;              // below HKEY_CURRENT_USER: every change of the file stays in it
  std::string file;             // its bytes
  bool malformed = false;       // it holds a line the registry editor drops
  std::string without_them;     // the file without those lines
  bool hex1_code_page = false;  // a REGEDIT4 hex(1) value holds code-page letters
  bool hex_text_in_ansi_v5 = false;  // a version 5.00 file not in UTF-16 has hex(1/2/7) values
  bool hex1_without_zero = false;    // a hex(1) value lacks its final zero
};

/// One value stored through the registry calls and read back.
struct ApiCase {
  int id = 0;
  std::string key;           // below HKEY_CURRENT_USER
  bool missing_key = false;  // the store goes to a key never opened
  std::string name;          // the value's name as stored
  std::string asked_name;    // and as read back (maybe in other letter case)
  std::uint32_t type = 1;
  std::string text;         // the value for types other than 4
  std::int32_t number = 0;  // the value for type 4
};

/// count files, each with a few look-ups.
std::vector<ProfileCase> ReadCases(std::uint32_t seed, int count);
/// count files, each with one write, delete of a key or delete of a section.
std::vector<ProfileCase> WriteCases(std::uint32_t seed, int count);
/// count .reg files of both formats and encodings, each writing below "Software\QlDiff\C<id>".
std::vector<RegCase> RegCases(std::uint32_t seed, int count);

/// count values of the types the registry module stores (1, 3, 4) and of others.
std::vector<ApiCase> ApiCases(std::uint32_t seed, int count);

/// Bytes as a C string literal would show them, for messages.
std::string Shown(std::string_view bytes);

/// UTF-16LE of well-formed UTF-8 text.
std::string Utf8ToUtf16(std::string_view text);

}  // namespace quillora::win32diff
