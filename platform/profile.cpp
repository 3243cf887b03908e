// Private profile files: reading and writing keys with the Windows rules, one line at a time.
//
// Every routine here runs over the same line scanner, so reads, writes and the parsed form agree
// on what a section and a key are. A file is a list of sections, the first of them unnamed (the
// lines before the first header); every non-blank line that is not a header is an entry of its
// section: a key when it holds "=", else a line that names no value but still hides a later key
// of the same name and still counts as part of the section. Writes edit only the lines they must
// (the key's line, or one inserted line, or an appended section) and leave every other byte of
// the file as it was.
#include "platform/profile.h"

#include <array>

#include "platform/code_page.h"
#include "platform/files.h"

namespace quillora::platform {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Blanks as the profile calls trim them: spaces and tabs, and the vertical tab, form feed and
// end-of-file mark (Ctrl-Z) that old editors leave behind.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a'; }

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

// A name or value as a caller hands it in: up to a NUL, blanks around it dropped.
std::string_view AskedName(std::string_view name) { return Trim(CutAtNul(name)); }
// A name or value as the file holds it: the line's text trimmed, then read up to a NUL.
std::string_view StoredText(std::string_view text) { return CutAtNul(Trim(text)); }

// Letter case folding in code page 1252: ASCII, the Latin-1 letters and the four pairs the code
// page adds (Š š, Œ œ, Ž ž, Ÿ ÿ). × and ÷ have no case.
//
// Deliberately as Windows does, not as Wine: Wine folds ASCII letters only, so there "über" does
// not find "[Über]". Windows folds the code page's letters, and scripts written on it rely on that.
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
  kBlank,   // nothing but blanks
  kHeader,  // "[name]", text after the last "]" ignored
  kEntry,   // any other text: "name=value", or a line without "=" (a "[" without "]" among them)
};

struct Line {
  size_t begin = 0;  // first byte of the line
  size_t end = 0;    // end of its text, before the line end
  size_t next = 0;   // first byte of the next line
  LineKind kind = LineKind::kBlank;
  std::string_view name;   // section or entry name, as stored
  bool has_value = false;  // an entry with "="
  std::string_view value;  // the entry's value, as stored, quotes kept
  size_t name_end = 0;     // where the entry's name ends in the text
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

  std::string_view content = Trim(text.substr(pos, e - pos));
  if (content.empty()) return line;
  const size_t content_begin = static_cast<size_t>(content.data() - text.data());
  if (content.front() == '[') {
    // The last "]" closes the name, so "[a]b]" is the section "a]b" and a name written with a
    // "]" in it reads back. A "[" without "]" is no header: the line is an entry of the section
    // it stands in, which goes on after it.
    size_t close = content.rfind(']');
    if (close != std::string_view::npos) {
      line.kind = LineKind::kHeader;
      line.name = StoredText(content.substr(1, close - 1));
      return line;
    }
  }
  line.kind = LineKind::kEntry;
  size_t eq = content.find('=');
  if (eq == std::string_view::npos) {
    line.name = StoredText(content);
    line.name_end = content_begin + content.size();
    return line;
  }
  std::string_view raw_name = Trim(content.substr(0, eq));
  line.name = CutAtNul(raw_name);
  line.name_end = content_begin + eq;
  line.has_value = true;
  std::string_view unpadded = TrimLeft(content.substr(eq + 1));
  line.value_begin = content_begin + content.size() - unpadded.size();
  line.value = CutAtNul(unpadded);
  return line;
}

bool HasBom(std::string_view text) { return text.starts_with(kUtf8Bom); }

// How a file's text is stored. A UTF-16 file is read whole into UTF-8 behind a UTF-8 byte order
// mark, so that every routine below treats it as it treats a UTF-8 file, and is written back in
// UTF-16 of its own byte order: a write never turns it into single-byte text.
enum class Storage { kBytes, kUtf16Le, kUtf16Be };

struct FileText {
  std::string text;
  Storage storage = Storage::kBytes;
};

FileText Decoded(std::string bytes) {
  FileText file;
  if (bytes.size() >= 2 && (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))) {
    const bool big = bytes[0] == '\xFE';
    file.storage = big ? Storage::kUtf16Be : Storage::kUtf16Le;
    file.text = std::string(kUtf8Bom) + Utf16ToUtf8(std::string_view(bytes).substr(2), big);
  } else {
    file.text = std::move(bytes);
  }
  return file;
}

std::optional<FileText> LoadText(std::string_view path) {
  auto bytes = ReadFile(path);
  if (!bytes) return std::nullopt;
  return Decoded(std::move(*bytes));
}

bool StoreText(std::string_view path, const FileText& file) {
  if (file.storage == Storage::kBytes) return WriteFileAtomic(path, file.text);
  const bool big = file.storage == Storage::kUtf16Be;
  std::string_view body =
      std::string_view(file.text).substr(HasBom(file.text) ? kUtf8Bom.size() : 0);
  return WriteFileAtomic(path, (big ? "\xFE\xFF" : "\xFF\xFE") + Utf8ToUtf16(body, big));
}
size_t BodyStart(std::string_view text) { return HasBom(text) ? kUtf8Bom.size() : 0; }

// Names and values of a file with a byte order mark are UTF-8 and are compared and handed back
// in the code page; those of any other file are code-page bytes already.
class Decoder {
 public:
  explicit Decoder(std::string_view text) : utf8_(HasBom(text)) {}
  std::string_view operator()(std::string_view stored) {
    if (!utf8_) return stored;
    scratch_ = Utf8ToCp1252(stored);
    return scratch_;
  }
  std::string Encode(std::string_view code_page) const {
    return utf8_ ? Cp1252ToUtf8(code_page) : std::string(code_page);
  }

 private:
  bool utf8_;
  std::string scratch_;
};

// Where a section and a key of it stand in a file's text.
struct Location {
  bool section_found = false;
  size_t section_begin = 0;         // first byte of its header line (the body, when unnamed)
  size_t section_end = 0;           // first byte of the header that ends it (or the end)
  size_t insert_at = 0;             // after the section's last entry (or its header)
  bool insert_needs_break = false;  // that line has no line end (the end of the file)
  bool key_found = false;
  Line key_line;
  bool last_line_blank = true;  // of the text scanned; true for an empty text
};

// Finds the first section named section ("" is the unnamed one) and, in it, the first entry
// named key (none when key is nullopt). Names are compared as given: the callers trim them or
// not. Scanning stops at the end of that section.
Location Locate(std::string_view text, std::string_view section,
                std::optional<std::string_view> key) {
  Location where;
  Decoder decode(text);
  size_t pos = BodyStart(text);
  bool inside = section.empty();
  where.section_found = inside;
  where.section_begin = pos;
  where.insert_at = pos;
  while (pos < text.size()) {
    Line line = ScanLine(text, pos);
    where.last_line_blank = line.kind == LineKind::kBlank;
    if (line.kind == LineKind::kHeader) {
      if (inside) {
        where.section_end = line.begin;
        return where;
      }
      if (SameName(decode(line.name), section)) {
        inside = true;
        where.section_found = true;
        where.section_begin = line.begin;
        where.insert_at = line.next;
        where.insert_needs_break = line.next == line.end;
      }
    } else if (line.kind == LineKind::kEntry && inside) {
      where.insert_at = line.next;
      where.insert_needs_break = line.next == line.end;
      if (!where.key_found && key && SameName(decode(line.name), *key)) {
        where.key_found = true;
        where.key_line = line;
      }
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
std::optional<FileText> TextForWrite(std::string_view path) {
  if (auto file = LoadText(path)) return file;
  if (FileExists(path)) return std::nullopt;
  return FileText{};
}

// Removes the first key named key (as given) in any section named section (as given): a delete
// goes on to the next section of that name when the first has no such key.
bool DeleteKey(std::string_view path, std::string_view section, std::string_view key) {
  auto file = TextForWrite(path);
  if (!file) return false;
  std::string* text = &file->text;
  Decoder decode(*text);
  size_t pos = BodyStart(*text);
  bool inside = section.empty();
  while (pos < text->size()) {
    Line line = ScanLine(*text, pos);
    if (line.kind == LineKind::kHeader) {
      inside = SameName(decode(line.name), section);
    } else if (line.kind == LineKind::kEntry && inside && SameName(decode(line.name), key)) {
      text->erase(line.begin, line.next - line.begin);
      return StoreText(path, *file);
    }
    pos = line.next;
  }
  return true;  // nothing to delete: the file is not even rewritten
}

}  // namespace

std::optional<std::string> ReadProfileString(std::string_view path, std::string_view section,
                                             std::string_view key, size_t max_chars) {
  auto file = LoadText(path);
  if (!file) return std::nullopt;
  const std::string* text = &file->text;
  Location where = Locate(*text, AskedName(section), AskedName(key));
  if (!where.key_found || !where.key_line.has_value) return std::nullopt;
  Decoder decode(*text);
  std::string_view value = StripQuotes(decode(where.key_line.value));
  return std::string(value.substr(0, max_chars));
}

std::string GetProfileString(std::string_view path, std::string_view section, std::string_view key,
                             std::string_view default_value, size_t max_chars) {
  if (auto value = ReadProfileString(path, section, key, max_chars)) return *std::move(value);
  // Windows drops trailing blanks of the default and takes quotes off it as off a value.
  std::string_view fallback = CutAtNul(default_value);
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  return std::string(StripQuotes(fallback).substr(0, max_chars));
}

bool WriteProfileString(std::string_view path, std::string_view section, std::string_view key,
                        std::optional<std::string_view> value) {
  // A delete takes the names as given: Windows does not trim them, so " x.y\t" leaves "x.y".
  if (!value) return DeleteKey(path, CutAtNul(section), CutAtNul(key));

  std::string_view section_name = AskedName(section);
  std::string_view key_name = AskedName(key);
  // Names and values that could not be read back as written are refused rather than written:
  // a line break would start new lines (a new section or key of the caller's choosing), an "="
  // in a key would split it, a key starting with "[" would read as a section header.
  if (HasLineBreak(section_name) || HasLineBreak(key_name) ||
      key_name.find('=') != std::string_view::npos || key_name.starts_with('[')) {
    return false;
  }
  std::string_view new_value = TrimLeft(CutAtNul(*value));
  if (HasLineBreak(new_value)) return false;

  auto file = TextForWrite(path);
  if (!file) return false;
  Location where = Locate(file->text, section_name, key_name);
  Decoder decode(file->text);
  std::string& out = file->text;

  // Windows rewrites the whole file on every change (blank lines dropped, "A = 1" written as
  // "A=1", CR LF everywhere). Ours deliberately changes only the line it must and keeps every
  // other line as it was, so that a script's author finds the file as written; the keys and
  // values read back the same.
  if (where.key_found) {
    const Line& line = where.key_line;
    if (line.has_value) {
      if (decode(line.value) == new_value) return true;  // the file is not even rewritten
      out.replace(line.value_begin, line.end - line.value_begin, decode.Encode(new_value));
    } else {
      // A line without "=" that the key's name stands on becomes the key.
      out.replace(line.name_end, line.end - line.name_end, "=" + decode.Encode(new_value));
    }
    return StoreText(path, *file);
  }

  std::string_view eol = DominantLineEnd(out);
  std::string entry = decode.Encode(key_name);
  // A key of the unnamed section goes at the top of the file; one whose name starts with the
  // bytes of a UTF-8 byte order mark would turn the whole file into UTF-8 there.
  if (where.section_found && where.insert_at == 0 && entry.starts_with(kUtf8Bom)) return false;
  entry.append("=").append(decode.Encode(new_value)).append(eol);
  if (where.section_found) {
    if (where.insert_needs_break) entry.insert(0, eol);
    out.insert(where.insert_at, entry);
  } else {
    if (!out.empty() && !EndsWithLineBreak(out)) out.append(eol);
    if (!where.last_line_blank) out.append(eol);  // a blank line between sections
    out.append("[").append(decode.Encode(section_name)).append("]").append(eol).append(entry);
  }
  return StoreText(path, *file);
}

bool DeleteProfileSection(std::string_view path, std::string_view section) {
  auto file = TextForWrite(path);
  if (!file) return false;
  std::string* text = &file->text;
  Location where = Locate(*text, CutAtNul(section), std::nullopt);
  if (!where.section_found || where.section_end == where.section_begin) return true;
  text->erase(where.section_begin, where.section_end - where.section_begin);
  return StoreText(path, *file);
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
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    return Parse(Decoded(std::string(text)).text);
  }
  ProfileFile profile;
  Decoder decode(text);
  Section* current = &profile.sections_.emplace_back();  // the unnamed section
  size_t pos = BodyStart(text);
  while (pos < text.size()) {
    Line line = ScanLine(text, pos);
    pos = line.next;
    if (line.kind == LineKind::kHeader) {
      // Every header starts a section, a name given again too; look-ups see only the first.
      current = &profile.sections_.emplace_back();
      current->name = decode(line.name);
    } else if (line.kind == LineKind::kEntry) {
      Entry& entry = current->entries.emplace_back();
      entry.name = decode(line.name);
      if (line.has_value) entry.value = std::string(decode(line.value));
    }
  }
  return profile;
}

std::optional<ProfileFile> ProfileFile::Load(std::string_view path) {
  auto file = LoadText(path);
  if (!file) return std::nullopt;
  return Parse(file->text);
}

std::optional<std::string> ProfileFile::Get(std::string_view section, std::string_view key) const {
  const Section* found = FindSection(section);
  return found ? Get(*found, key) : std::nullopt;
}

const ProfileFile::Section* ProfileFile::FindSection(std::string_view section) const {
  std::string_view wanted = AskedName(section);
  for (const Section& s : sections_) {
    if (SameName(s.name, wanted)) return &s;
  }
  return nullptr;
}

std::optional<std::string> ProfileFile::Get(const Section& section, std::string_view key) {
  std::string_view wanted_key = AskedName(key);
  for (const Entry& entry : section.entries) {
    if (!SameName(entry.name, wanted_key)) continue;
    if (!entry.value) return std::nullopt;  // a line without "=" hides the keys after it
    return std::string(StripQuotes(*entry.value));
  }
  return std::nullopt;
}

bool ProfileFile::HasSection(std::string_view section) const {
  return FindSection(section) != nullptr;
}

std::vector<std::string> ProfileFile::Sections() const {
  std::vector<std::string> names;
  for (size_t i = 1; i < sections_.size(); ++i) {
    if (!sections_[i].name.empty()) names.push_back(sections_[i].name);
  }
  return names;
}

std::vector<std::string> ProfileFile::Keys(std::string_view section) const {
  std::vector<std::string> names;
  std::string_view wanted = CutAtNul(section);  // not trimmed: " Init\t" lists nothing
  for (const Section& s : sections_) {
    if (!SameName(s.name, wanted)) continue;
    for (const Entry& entry : s.entries) {
      // Lines without "=" are no keys; a name starting with ";" is taken for a comment here,
      // though a look-up of it finds it.
      if (!entry.value || entry.name.starts_with(';')) continue;
      // In the Win32 list two empty names in a row would read as its end: the second is left
      // out.
      if (entry.name.empty() && !names.empty() && names.back().empty()) continue;
      names.push_back(entry.name);
    }
    break;
  }
  // The Win32 call hands the list back as names each ended by a NUL, so one that starts with
  // an empty name reads as no list at all (and the call gives the default instead).
  if (!names.empty() && names.front().empty()) names.clear();
  return names;
}

}  // namespace quillora::platform
