// Private profile files (".ini" style), read and written with the Windows rules.
//
// Sections and keys match without regard to case; blanks around names and values are trimmed;
// a value wrapped in a matching pair of quotes loses them on read; the first of duplicate
// sections and keys wins. Writes keep every other line, comment and the order and line ends of
// the file, keep the existing spelling of section and key, create a missing file or section,
// and go to a file written beside the target then renamed into place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::platform {

/// The value of the key, or nullopt when the file, section or key is missing. The result is
/// cut to max_chars characters (a 1024-character buffer holds 1023).
std::optional<std::string> ReadProfileString(std::string_view path, std::string_view section,
                                             std::string_view key, size_t max_chars = 1023);
/// Same, with the default given back when the key is missing (itself cut to max_chars).
std::string GetProfileString(std::string_view path, std::string_view section, std::string_view key,
                             std::string_view default_value, size_t max_chars = 1023);
/// Writes the key (a nullopt value deletes it); false when the file cannot be written.
bool WriteProfileString(std::string_view path, std::string_view section, std::string_view key,
                        std::optional<std::string_view> value);
/// Deletes the first section of that name with its keys; false when the file cannot be written.
bool DeleteProfileSection(std::string_view path, std::string_view section);
/// Section names in file order (each once, first spelling).
std::vector<std::string> ProfileSections(std::string_view path);
/// Key names of the first section of that name, in file order.
std::vector<std::string> ProfileKeys(std::string_view path, std::string_view section);

/// A profile file parsed in memory, for callers that read many keys of one file (scripts).
class ProfileFile {
 public:
  /// Parses text with the same rules as the file routines.
  static ProfileFile Parse(std::string_view text);
  /// Reads the file; nullopt when it cannot be read.
  static std::optional<ProfileFile> Load(std::string_view path);
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  bool HasSection(std::string_view section) const;
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  std::vector<Section> sections_;
};

}  // namespace quillora::platform
