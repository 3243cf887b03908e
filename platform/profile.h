// Private profile files (".ini" style), read and written with the Windows rules.
//
// Sections and keys match without regard to case; blanks around names and values are trimmed;
// a value wrapped in a matching pair of quotes loses them on read; the first of duplicate
// sections and keys wins. Keys before the first header (and after a header line without "]"
// that stands before any other) belong to the unnamed section "". Blanks are spaces, tabs,
// vertical tabs, form feeds and Ctrl-Z. A file that starts with a UTF-8 byte order mark is read
// as UTF-8, one that starts with FF FE or FE FF as UTF-16 of that byte order; both are handed
// back in the code page (1252, a character it lacks as its best fit) and written in their own
// encoding again. Writes keep every other line, comment and the order and line ends of the file,
// keep the existing spelling of section and key, create a missing file or section, and go to a
// file written beside the target then renamed into place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::platform {

/// The value of the key, or nullopt when the file, section or key is missing (a line without
/// "=" names no value). The result is cut to max_chars characters (a 1024-character buffer holds
/// 1023). Section "" is the unnamed one; key "" is a line that starts with "=".
std::optional<std::string> ReadProfileString(std::string_view path, std::string_view section,
                                             std::string_view key, size_t max_chars = 1023);
/// Same, with the default given back when the key is missing: its trailing blanks dropped, a
/// matching pair of quotes taken off as from a value, cut to max_chars.
std::string GetProfileString(std::string_view path, std::string_view section, std::string_view key,
                             std::string_view default_value, size_t max_chars = 1023);
/// Writes the key (a nullopt value deletes it); false when the file cannot be written or the
/// names or value cannot be written so that they read back. A delete takes the section and key
/// as given, untrimmed, and removes the first key of that name in any section of that name.
bool WriteProfileString(std::string_view path, std::string_view section, std::string_view key,
                        std::optional<std::string_view> value);
/// Deletes the first section of that name (as given, untrimmed) with its keys; section "" is the
/// keys before the first header. False when the file cannot be written.
bool DeleteProfileSection(std::string_view path, std::string_view section);
/// Every section header in file order, duplicates included; the unnamed section is not listed.
std::vector<std::string> ProfileSections(std::string_view path);
/// The key names of the first section of that name (as given, untrimmed), in file order:
/// duplicates each time, a "=value" line as "", lines without "=" and names starting with ";"
/// left out. Empty for a missing section or one without keys, and when the first name is ""
/// (as the Win32 list, whose names each end in a NUL, reads then).
std::vector<std::string> ProfileKeys(std::string_view path, std::string_view section);

/// A profile file parsed in memory, for callers that read many keys of one file (scripts).
class ProfileFile {
 public:
  struct Entry {
    std::string name;
    std::optional<std::string> value;  // nullopt: a line without "="
  };
  /// One section of the file; read through FindSection and Get.
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };

  /// Parses text with the same rules as the file routines.
  static ProfileFile Parse(std::string_view text);
  /// Reads the file; nullopt when it cannot be read.
  static std::optional<ProfileFile> Load(std::string_view path);
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  /// True for a section that has a header (and for "", the unnamed section every file has).
  bool HasSection(std::string_view section) const;
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;

  /// The section that Get reads for that name, found once for a caller that reads many of its
  /// keys (a script's step); null where HasSection is false. Valid while the file object lives.
  const Section* FindSection(std::string_view section) const;
  /// A key of a section FindSection gave, read as Get reads it.
  static std::optional<std::string> Get(const Section& section, std::string_view key);

 private:
  std::vector<Section> sections_;  // the unnamed section first
};

}  // namespace quillora::platform
