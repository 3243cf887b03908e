// Private profile files: reading and writing keys with the Windows rules, one line at a time.
//
// Every routine here runs over the same line scanner, so reads, writes and the parsed form agree
// on what a section and a key are. Writes edit only the lines they must (the key's line, or one
// inserted line, or an appended section) and leave every other byte of the file as it was.
#include "platform/profile.h"

#include <array>
#include <unordered_set>

#include "platform/files.h"

namespace quillora::platform {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return text.substr(i);
}

std::string_view Trim(std::string_view text) {
  text = TrimLeft(text);
  size_t n = text.size();
  while (n > 0 && IsBlank(text[n - 1])) --n;
  return text.substr(0, n);
}

// The ANSI calls see C strings: whatever follows a NUL byte is not part of the name or value.
std::string_view CutAtNul(std::string_view text) {
  size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// A name as the calls take it: up to a NUL, blanks around it dropped.
std::string_view CleanName(std::string_view name) { return Trim(CutAtNul(name)); }

// Letter case folding in code page 1252: ASCII, the Latin-1 letters and the four pairs the code
// page adds (Š š, Œ œ, Ž ž, Ÿ ÿ). × and ÷ have no case.
constexpr std::array<unsigned char, 256> MakeFoldTable() {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<unsigned char>(c + 32);
  for (int c = 0xC0; c <= 0xDE; ++c) {
    if (c != 0xD7) table[c] = static_cast<unsigned char>(c + 32);
  }
  table[0x8A] = 0x9A;
  table[0x8C] = 0x9C;
  table[0x8E] = 0x9E;
  table[0x9F] = 0xFF;
  return table;
}
constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (kFold[static_cast<unsigned char>(a[i])] != kFold[static_cast<unsigned char>(b[i])]) {
      return false;
    }
  }
  return true;
}

std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(kFold[static_cast<unsigned char>(c)]);
  return folded;
}

// A value as a read gives it back: a matching pair of quotes around more than one character
// comes off, and nothing else does.
std::string_view StripQuotes(std::string_view value) {
  if (value.size() > 1 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

enum class LineKind {
  kBlank,         // nothing but blanks
  kHeader,        // "[name]", text after the last "]" ignored
  kBrokenHeader,  // "[" without "]": ends the section, what follows is in no named section
  kKey,           // "name=value"
  kOther,         // any other text: not a key, but part of its section
};

struct Line {
  size_t begin = 0;  // first byte of the line
  size_t end = 0;    // end of its text, before the line end
  size_t next = 0;   // first byte of the next line
  LineKind kind = LineKind::kBlank;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed, quotes kept
  size_t value_begin = 0;  // where the value's text starts (after "=" and its blanks)
};

// Scans the line that starts at pos. A line ends at CR LF, LF, CR or the end of the text.
Line ScanLine(std::string_view text, size_t pos) {
  Line line;
  line.begin = pos;
  size_t e = pos;
  const size_t size = text.size();
  while (e < size && text[e] != '\n' && text[e] != '\r') ++e;
  line.end = e;
  line.next = e;
  if (e < size)
    line.next = (text[e] == '\r' && e + 1 < size && text[e + 1] == '\n') ? e + 2 : e + 1;

  std::string_view content = TrimLeft(text.substr(pos, e - pos));
  if (content.empty()) return line;
  if (content.front() == '[') {
    // The last "]" closes the name, so "[a]b]" is the section "a]b" and a name written with a
    // "]" in it reads back.
    size_t close = content.rfind(']');
    if (close == std::string_view::npos) {
      line.kind = LineKind::kBrokenHeader;
    } else {
      line.kind = LineKind::kHeader;
      line.name = CleanName(content.substr(1, close - 1));
    }
    return line;
  }
  size_t eq = content.find('=');
  if (eq == std::string_view::npos) {
    line.kind = LineKind::kOther;
    return line;
  }
  line.name = CleanName(content.substr(0, eq));
  // "=value" names no key; it still belongs to its section's text.
  line.kind = line.name.empty() ? LineKind::kOther : LineKind::kKey;
  std::string_view raw = content.substr(eq + 1);
  std::string_view unpadded = TrimLeft(raw);
  line.value_begin = line.end - unpadded.size();
  line.value = Trim(CutAtNul(unpadded));
  return line;
}

size_t BodyStart(std::string_view text) { return text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0; }

// Where a section and a key of it stand in a file's text.
struct Location {
  bool section_found = false;
  size_t section_begin = 0;         // first byte of its header line
  size_t section_end = 0;           // first byte of the line that ends it (or the end of the text)
  size_t insert_at = 0;             // after the section's last non-blank line
  bool insert_needs_break = false;  // that line has no line end (the end of the file)
  bool key_found = false;
  Line key_line;
  bool last_line_blank = true;  // of the text scanned; true for an empty text
};

// Finds the first section named section and, in it, the first key named key (an empty key
// finds none). Scanning stops at the end of that section.
Location Locate(std::string_view text, std::string_view section, std::string_view key) {
  Location where;
  size_t pos = BodyStart(text);
  bool inside = false;
  while (pos < text.size()) {
    Line line = ScanLine(text, pos);
    where.last_line_blank = line.kind == LineKind::kBlank;
    if (inside) {
      if (line.kind == LineKind::kHeader || line.kind == LineKind::kBrokenHeader) {
        where.section_end = line.begin;
        return where;
      }
      if (line.kind != LineKind::kBlank) {
        where.insert_at = line.next;
        where.insert_needs_break = line.next == line.end;
      }
      if (!where.key_found && line.kind == LineKind::kKey && SameName(line.name, key)) {
        where.key_found = true;
        where.key_line = line;
      }
    } else if (line.kind == LineKind::kHeader && !line.name.empty() &&
               SameName(line.name, section)) {
      inside = true;
      where.section_found = true;
      where.section_begin = line.begin;
      where.insert_at = line.next;
      where.insert_needs_break = line.next == line.end;
    }
    pos = line.next;
  }
  where.section_end = text.size();
  return where;
}

// The line end a new line gets: the one the file uses most, CR LF for a file that has none
// (and on a tie), as Windows writes.
std::string_view DominantLineEnd(std::string_view text) {
  size_t crlf = 0, lf = 0, cr = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        ++crlf;
        ++i;
      } else {
        ++cr;
      }
    } else if (text[i] == '\n') {
      ++lf;
    }
  }
  if (lf > crlf && lf >= cr) return "\n";
  if (cr > crlf && cr > lf) return "\r";
  return "\r\n";
}

bool EndsWithLineBreak(std::string_view text) {
  return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// The file's text for a write: "" for a missing file; nullopt when it exists but cannot be read
// (a write must not replace what it could not read).
std::optional<std::string> TextForWrite(std::string_view path) {
  if (auto text = ReadFile(path)) return text;
  if (FileExists(path)) return std::nullopt;
  return std::string();
}

}  // namespace

std::optional<std::string> ReadProfileString(std::string_view path, std::string_view section,
                                             std::string_view key, size_t max_chars) {
  std::string_view wanted_section = CleanName(section);
  std::string_view wanted_key = CleanName(key);
  if (wanted_section.empty() || wanted_key.empty()) return std::nullopt;
  auto text = ReadFile(path);
  if (!text) return std::nullopt;
  Location where = Locate(*text, wanted_section, wanted_key);
  if (!where.key_found) return std::nullopt;
  std::string_view value = StripQuotes(where.key_line.value);
  return std::string(value.substr(0, max_chars));
}

std::string GetProfileString(std::string_view path, std::string_view section, std::string_view key,
                             std::string_view default_value, size_t max_chars) {
  if (auto value = ReadProfileString(path, section, key, max_chars)) return *std::move(value);
  // Windows drops trailing blanks of the default before handing it back.
  std::string_view fallback = CutAtNul(default_value);
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  return std::string(fallback.substr(0, max_chars));
}

bool WriteProfileString(std::string_view path, std::string_view section, std::string_view key,
                        std::optional<std::string_view> value) {
  std::string_view section_name = CleanName(section);
  std::string_view key_name = CleanName(key);
  if (section_name.empty() || key_name.empty()) return false;
  // Names and values that could not be read back as written are refused rather than written:
  // a line break would start new lines (a new section or key of the caller's choosing), an "="
  // in a key would split it, a key starting with "[" would read as a section header.
  if (HasLineBreak(section_name) || HasLineBreak(key_name) ||
      key_name.find('=') != std::string_view::npos || key_name.front() == '[') {
    return false;
  }
  std::optional<std::string_view> new_value;
  if (value) {
    new_value = TrimLeft(CutAtNul(*value));
    if (HasLineBreak(*new_value)) return false;
  }

  auto text = TextForWrite(path);
  if (!text) return false;
  Location where = Locate(*text, section_name, key_name);
  std::string& out = *text;

  if (!new_value) {
    if (!where.key_found) return true;
    out.erase(where.key_line.begin, where.key_line.next - where.key_line.begin);
    return WriteFileAtomic(path, out);
  }
  if (where.key_found) {
    const Line& line = where.key_line;
    if (line.value == *new_value) return true;  // the file is not even rewritten
    out.replace(line.value_begin, line.end - line.value_begin, *new_value);
    return WriteFileAtomic(path, out);
  }

  std::string_view eol = DominantLineEnd(out);
  std::string entry;
  entry.reserve(key_name.size() + new_value->size() + 4);
  entry.append(key_name).append("=").append(*new_value).append(eol);
  if (where.section_found) {
    if (where.insert_needs_break) entry.insert(0, eol);
    out.insert(where.insert_at, entry);
  } else {
    if (!out.empty() && !EndsWithLineBreak(out)) out.append(eol);
    if (!where.last_line_blank) out.append(eol);  // a blank line between sections
    out.append("[").append(section_name).append("]").append(eol).append(entry);
  }
  return WriteFileAtomic(path, out);
}

bool DeleteProfileSection(std::string_view path, std::string_view section) {
  std::string_view section_name = CleanName(section);
  if (section_name.empty()) return false;
  auto text = TextForWrite(path);
  if (!text) return false;
  Location where = Locate(*text, section_name, {});
  if (!where.section_found) return true;
  text->erase(where.section_begin, where.section_end - where.section_begin);
  return WriteFileAtomic(path, *text);
}

std::vector<std::string> ProfileSections(std::string_view path) {
  auto profile = ProfileFile::Load(path);
  return profile ? profile->Sections() : std::vector<std::string>{};
}

std::vector<std::string> ProfileKeys(std::string_view path, std::string_view section) {
  auto profile = ProfileFile::Load(path);
  return profile ? profile->Keys(section) : std::vector<std::string>{};
}

ProfileFile ProfileFile::Parse(std::string_view text) {
  ProfileFile profile;
  std::unordered_set<std::string> seen;  // folded names of the sections kept
  Section* current = nullptr;            // null: keys go to no named section
  size_t pos = BodyStart(text);
  while (pos < text.size()) {
    Line line = ScanLine(text, pos);
    pos = line.next;
    switch (line.kind) {
      case LineKind::kHeader:
        // A section named again is skipped whole: look-ups see only the first.
        if (!line.name.empty() && seen.insert(FoldedName(line.name)).second) {
          current = &profile.sections_.emplace_back();
          current->name = line.name;
        } else {
          current = nullptr;
        }
        break;
      case LineKind::kBrokenHeader:
        current = nullptr;
        break;
      case LineKind::kKey:
        // Duplicate keys are kept in order; Get answers with the first.
        if (current) current->entries.emplace_back(line.name, line.value);
        break;
      case LineKind::kBlank:
      case LineKind::kOther:
        break;
    }
  }
  return profile;
}

std::optional<ProfileFile> ProfileFile::Load(std::string_view path) {
  auto text = ReadFile(path);
  if (!text) return std::nullopt;
  return Parse(*text);
}

std::optional<std::string> ProfileFile::Get(std::string_view section, std::string_view key) const {
  std::string_view wanted_key = CleanName(key);
  if (wanted_key.empty()) return std::nullopt;
  std::string_view wanted_section = CleanName(section);
  for (const Section& s : sections_) {
    if (!SameName(s.name, wanted_section)) continue;
    for (const auto& [name, value] : s.entries) {
      if (SameName(name, wanted_key)) return std::string(StripQuotes(value));
    }
    return std::nullopt;
  }
  return std::nullopt;
}

bool ProfileFile::HasSection(std::string_view section) const {
  std::string_view wanted = CleanName(section);
  for (const Section& s : sections_) {
    if (SameName(s.name, wanted)) return true;
  }
  return false;
}

std::vector<std::string> ProfileFile::Sections() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const Section& s : sections_) names.push_back(s.name);
  return names;
}

std::vector<std::string> ProfileFile::Keys(std::string_view section) const {
  std::vector<std::string> names;
  std::string_view wanted = CleanName(section);
  for (const Section& s : sections_) {
    if (!SameName(s.name, wanted)) continue;
    std::unordered_set<std::string> seen;
    for (const auto& entry : s.entries) {
      if (seen.insert(FoldedName(entry.first)).second) names.push_back(entry.first);
    }
    break;
  }
  return names;
}

}  // namespace quillora::platform
