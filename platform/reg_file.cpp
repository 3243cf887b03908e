// .reg file parsing, applying and writing.
//
// The reader follows what the Windows registry editor accepts (string escapes, dword:, hex:,
// hex(N):, @=, "v"=-, [-KEY], hex continuation lines, comments) but refuses the whole file on a
// line it would drop, so that a configuration is never half applied. The writer produces the
// forms the registry editor writes and the reader takes back: a REG_SZ as "..." (gaining its
// terminating zero where it had none), unless that would change it (a zero inside it, bytes that
// are not UTF-8), everything else as hex.
#include "platform/reg_file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/text.h"
#include "platform/files.h"

namespace quillora::platform {
namespace {

// ParseRegFile compares these with the first non-blank line exactly, letter case included, once
// blanks at both ends are trimmed. The exporter writes the same constants, so a change here alters
// both what is read and what is written.
constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";

// --- text encodings ---------------------------------------------------------------------------

// Decodes UTF-16LE; nullopt for an odd length or a lone surrogate.
std::optional<std::string> Utf16ToUtf8(std::string_view bytes) {
  if (bytes.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t u =
        static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    // A high surrogate needs a low one right behind it. D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, and the extra step of i consumes the second unit.
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      std::uint32_t lo = static_cast<unsigned char>(bytes[i + 2]) |
                         (static_cast<unsigned char>(bytes[i + 3]) << 8);
      if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    }
    AppendUtf8(out, u);
  }
  return out;
}

// Decodes one UTF-8 sequence at text[i]; nullopt when it is not well formed.
std::optional<std::uint32_t> NextCodePoint(std::string_view text, size_t& i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  // The lead byte gives the length. A continuation byte or an impossible lead byte gives 0, which
  // is refused on the next line together with a sequence cut off by the end of the text.
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (!len || i + len > text.size()) return std::nullopt;
  // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. E2 82 AC starts as 0x2, grows to 0x82, then to 0x20AC.
  std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(text[i + k]);
    if ((d & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Indexed by length: the smallest code point that needs that many bytes. It refuses overlong
  // forms, such as C0 80 for zero, so a code point has a single accepted spelling.
  static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += len;
  return cp;
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (!NextCodePoint(text, i)) return false;
  }
  return true;
}

// Gives UTF-16LE bytes without a byte order mark, or nullopt as soon as one sequence is malformed.
// Zero bytes in the text are converted like other characters, so terminators inside registry data
// survive.
std::optional<std::string> Utf8ToUtf16(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    auto cp = NextCodePoint(text, i);
    if (!cp) return std::nullopt;
    auto put = [&](std::uint32_t u) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    };
    if (*cp >= 0x10000) {
      // The reverse of the pairing in Utf16ToUtf8: 0x1F600 less 0x10000 is 0xF600, whose upper ten
      // bits give D83D and lower ten bits DE00.
      put(0xD800 + ((*cp - 0x10000) >> 10));
      put(0xDC00 + ((*cp - 0x10000) & 0x3FF));
    } else {
      put(*cp);
    }
  }
  return out;
}

// Cannot fail: a byte outside 0x80 to 0x9F is its own code point and the table covers the rest, so
// the result is well-formed UTF-8 for any input. ExportRegFile relies on that when it dereferences
// the second conversion unchecked.
std::string Cp1252ToUtf8(std::string_view text) {
  static constexpr std::uint16_t k80[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    AppendUtf8(out, c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : c);
  }
  return out;
}

// The types whose data is text and is therefore held as UTF-8 here but as UTF-16 in the hex bytes
// of a version 5 file. ParseHex and ValueLine must agree on this set, or exported text would not
// read back.
bool IsTextType(std::uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// --- reading ----------------------------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only s is folded, and only for ASCII letters, so prefix must be passed in lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] + 32) : s[i];
    if (a != prefix[i]) return false;
  }
  return true;
}

// True when what follows a number is nothing, or blanks and maybe a comment.
bool OnlyCommentAfter(std::string_view rest) {
  if (rest.empty()) return true;
  if (!IsBlank(rest.front())) return false;
  rest = TrimLeft(rest);
  return rest.empty() || rest.front() == ';' || rest.front() == '#';
}

// Thrown from any depth of the parser and caught in Run, which puts the file name and the line in
// front of the reason. The reason itself should therefore not name a line.
struct Failure {
  std::string reason;
};

// Walks the lines once, carrying the current key from a header to the values below it. It holds
// views of the file name and the text, so both must outlive it. One object serves one Run, since
// the key state is not reset.
class Parser {
 public:
  Parser(std::string_view file_name, std::vector<std::string_view> lines, RegFileFormat format)
      : file_name_(file_name), lines_(std::move(lines)), format_(format) {}

  // Starts at index first, the line after the header. A Failure drops the entries gathered so far,
  // so the caller gets a complete RegFile or none. ParseLine takes i by reference because a hex
  // value may use up several lines, and the loop then resumes after the last of them.
  std::optional<RegFile> Run(size_t first, std::string* error) {
    RegFile out;
    out.format = format_;
    size_t i = first;
    try {
      for (; i < lines_.size(); ++i) {
        line_ = i;
        ParseLine(i, out);
      }
    } catch (const Failure& f) {
      if (error) *error = Where(line_) + f.reason;
      return std::nullopt;
    }
    return out;
  }

  // Takes a zero-based index and prints it counted from one.
  std::string Where(size_t index) const {
    return std::string(file_name_) + ":" + std::to_string(index + 1) + ": ";
  }

 private:
  // Advances i past continuation lines of a hex value.
  void ParseLine(size_t& i, RegFile& out) {
    std::string_view line = TrimLeft(lines_[i]);
    if (line.empty() || line.front() == ';' || line.front() == '#') return;
    if (line.front() == '[') return ParseKey(line, out);
    if (line.front() == '"' || line.front() == '@') return ParseValue(line, i, out);
    throw Failure{"not a key, a value or a comment: " + std::string(TrimRight(line))};
  }

  void ParseKey(std::string_view line, RegFile& out) {
    // The last bracket closes the key, because a key name may itself contain one:
    // [HKEY_CURRENT_USER\a]b] names the key a]b. What follows that bracket is not looked at.
    size_t close = line.rfind(']');
    if (close == std::string_view::npos) throw Failure{"key without a closing ]"};
    std::string_view inner = line.substr(1, close - 1);
    bool remove = !inner.empty() && inner.front() == '-';
    if (remove) inner.remove_prefix(1);
    size_t slash = inner.find('\\');
    std::string_view root_name = inner.substr(0, slash);
    auto root = ParseRootKey(root_name);
    if (!root) throw Failure{"unknown root key \"" + std::string(root_name) + "\""};
    std::string_view path = slash == std::string_view::npos ? "" : inner.substr(slash + 1);
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);  // [..\Sub\] is Sub
    // Trailing backslashes are gone by now, so a doubled or leading one left over means a key name
    // of no characters in the middle of the path.
    if (path.find("\\\\") != std::string_view::npos || (!path.empty() && path.front() == '\\')) {
      throw Failure{"empty key name in \"" + std::string(inner) + "\""};
    }
    // Tested after the trimming above, so a root written with a trailing backslash is refused as
    // well.
    if (remove && path.empty()) throw Failure{"a root key cannot be deleted"};
    CheckKeyLimits(path);
    RegFileEntry e;
    e.kind = remove ? RegFileEntry::kDeleteKey : RegFileEntry::kKey;
    e.root = *root;
    e.key = std::string(path);
    e.line = static_cast<int>(line_ + 1);
    out.entries.push_back(e);
    // Values after a deleted key have no key to go to; the registry editor skips them.
    have_key_ = !remove;
    // Set apart from have_key_ so that values under a deleted key are told from values before any
    // key: the first are parsed and dropped, the second are an error. A later ordinary header
    // turns skipping off again.
    skip_values_ = remove;
    root_ = *root;
    key_ = e.key;
  }

  // The registry's limits on a key path below its root, held here so that the error names the
  // line (the hive refuses the same).
  static void CheckKeyLimits(std::string_view path) {
    if (std::string problem = KeyPathProblem(path); !problem.empty()) throw Failure{problem};
  }

  // A quoted text starting at s[0] == '"'; s is advanced past the closing quote.
  std::string ParseQuoted(std::string_view& s) {
    std::string out;
    size_t i = 1;
    for (; i < s.size(); ++i) {
      char c = s[i];
      if (c == '"') break;
      if (c == '\\' && i + 1 < s.size()) {
        char n = s[++i];
        switch (n) {
          case '\\':
          case '"':
            out += n;
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case '0':
            out += '\0';
            break;
          default:  // any other escape stands for its letter alone: "a\tb" is "atb"
            out += n;
        }
        continue;
      }
      out += c;
    }
    if (i >= s.size()) throw Failure{"unterminated string"};
    s.remove_prefix(i + 1);
    return out;
  }

  void ParseValue(std::string_view line, size_t& i, RegFile& out) {
    RegFileEntry e;
    // Taken before ParseHex can advance i, so the entry points at the line with the value name
    // even when its data runs over several lines.
    e.line = static_cast<int>(i + 1);
    std::string_view s = line;
    if (s.front() == '@') {
      // The name stays empty, which stands for the default value; a name written as "" gives the
      // same entry.
      s.remove_prefix(1);
    } else {
      e.value.name = ParseQuoted(s);
      if (std::string problem = ValueNameProblem(e.value.name); !problem.empty()) {
        throw Failure{problem};
      }
    }
    s = TrimLeft(s);
    if (s.empty() || s.front() != '=') throw Failure{"expected = after the value name"};
    s = TrimLeft(s.substr(1));
    if (!have_key_ && !skip_values_) throw Failure{"value before any key"};
    e.root = root_;
    e.key = key_;
    if (!s.empty() && s.front() == '"') {
      std::string text = ParseQuoted(s);  // what follows the closing quote is ignored
      // Registry strings are stored with their terminator, and WritableAsString looks for this
      // same zero when the value is exported.
      text.push_back('\0');
      e.kind = RegFileEntry::kSetValue;
      e.value.type = kRegSz;
      e.value.data = std::move(text);
    } else if (!s.empty() && s.front() == '-' && OnlyCommentAfter(s.substr(1))) {
      e.kind = RegFileEntry::kDeleteValue;
    } else if (StartsWithNoCase(s, "dword:")) {
      std::string_view digits = TrimLeft(s.substr(6));
      size_t n = 0;
      std::uint32_t v = 0;
      // Counts every digit but shifts in no more than eight, so a ninth leaves v alone and is then
      // refused by the count instead of silently dropping the top digits.
      while (n < digits.size() && HexDigit(digits[n]) >= 0) {
        if (n < 8) v = (v << 4) | static_cast<std::uint32_t>(HexDigit(digits[n]));
        ++n;
      }
      if (n == 0 || n > 8 || !OnlyCommentAfter(digits.substr(n))) {
        throw Failure{"dword: wants 1 to 8 hex digits: " + std::string(TrimRight(s))};
      }
      e.kind = RegFileEntry::kSetValue;
      e.value.type = kRegDword;
      // Stored low byte first whatever the host's byte order: dword:1f gives 1F 00 00 00.
      // ValueLine reassembles it in the same order.
      for (int k = 0; k < 4; ++k) e.value.data += static_cast<char>((v >> (8 * k)) & 0xFF);
    } else if (StartsWithNoCase(s, "hex")) {
      ParseHex(s.substr(3), i, e);
    } else {
      throw Failure{"unrecognised value data: " + std::string(TrimRight(s))};
    }
    if (e.kind == RegFileEntry::kSetValue) {
      if (std::string problem = ValueProblem(e.value); !problem.empty()) throw Failure{problem};
    }
    // A value under a deleted key has passed all the checks by this point, so a malformed one
    // still refuses the whole file; only the entry is left out.
    if (!skip_values_) out.entries.push_back(std::move(e));
  }

  // On return i is the last line used, so that the loop in Run goes on behind it. s starts right
  // after "hex", at either "(" or ":".
  void ParseHex(std::string_view s, size_t& i, RegFileEntry& e) {
    std::uint32_t type = kRegBinary;
    if (!s.empty() && s.front() == '(') {
      size_t close = s.find(')');
      std::string_view num = close == std::string_view::npos ? "" : s.substr(1, close - 1);
      // Eight hex digits are the most that fit the 32-bit type. A missing ")" leaves num empty and
      // ends up here too.
      if (num.empty() || num.size() > 8) throw Failure{"hex(N): wants a hex type number"};
      type = 0;
      for (char c : num) {
        if (HexDigit(c) < 0) throw Failure{"hex(N): wants a hex type number"};
        type = (type << 4) | static_cast<std::uint32_t>(HexDigit(c));
      }
      s.remove_prefix(close + 1);
    }
    if (s.empty() || s.front() != ':') throw Failure{"expected : after hex"};
    s.remove_prefix(1);
    // Join the continuation lines: each piece that ends in "\" goes on with the next line.
    std::string text;
    std::string_view piece = TrimRight(s);
    while (!piece.empty() && piece.back() == '\\') {
      piece.remove_suffix(1);
      // Pieces are joined with no separator, so a byte may be split over the break: "a\" followed
      // by "b" reads as the single byte AB.
      text += TrimRight(piece);
      // Comment lines between continuation lines are stepped over. A blank line is not: it becomes
      // an empty piece and ends the value.
      do {
        if (++i >= lines_.size()) {
          // i is now one past the end, so the error is placed on the last line that exists.
          line_ = lines_.size() - 1;
          throw Failure{"hex value continues past the end of the file"};
        }
        piece = TrimRight(TrimLeft(lines_[i]));
      } while (!piece.empty() && (piece.front() == ';' || piece.front() == '#'));
      // Moves the error position along, so that a bad byte is reported at the last line joined and
      // not at the line with the value name.
      line_ = i;
    }
    text += piece;
    std::string bytes;
    std::string_view t = TrimLeft(text);
    if (!t.empty() && (t.front() == ';' || t.front() == '#')) t = {};  // "hex: ; note"
    while (!t.empty()) {
      size_t n = 0;
      int v = 0;
      while (n < t.size() && HexDigit(t[n]) >= 0) v = v * 16 + HexDigit(t[n++]);
      // A single digit counts as a byte, so "1,2" is 01 02. Two commas in a row leave no digits in
      // between and fail here.
      if (n == 0 || n > 2) throw Failure{"not a hex byte: " + std::string(t.substr(0, 8))};
      bytes += static_cast<char>(v);
      t.remove_prefix(n);
      if (t.empty()) break;
      if (t.front() == ',') {
        t = TrimLeft(t.substr(1));  // blanks after a comma, and a final comma, are fine
        if (!t.empty() && (t.front() == ';' || t.front() == '#')) break;  // "01, ; note"
        continue;
      }
      // After a blank only a comment may follow the bytes. The comma case is tested first just to
      // give a more exact message, since OnlyCommentAfter would refuse it as well.
      if (IsBlank(t.front())) {
        std::string_view rest = TrimLeft(t);
        if (!rest.empty() && rest.front() == ',') throw Failure{"blank before a comma"};
        if (!OnlyCommentAfter(t)) throw Failure{"text after the hex bytes: " + std::string(rest)};
        break;
      }
      throw Failure{"not a hex byte: " + std::string(t.substr(0, 8))};
    }
    // Version 5 files carry text as UTF-16 bytes, which become UTF-8 for storage. Data that does
    // not decode, such as an odd number of bytes, is kept as raw bytes and does not fail the file.
    if (format_ == RegFileFormat::kVersion5 && IsTextType(type)) {
      if (auto utf8 = Utf16ToUtf8(bytes)) bytes = *utf8;
    } else if (format_ == RegFileFormat::kRegedit4 &&
               (type == kRegExpandSz || type == kRegMultiSz) && !IsUtf8(bytes)) {
      // The registry editor writes these two as hex in the code page; text that is already
      // UTF-8 (our own export) is kept as it stands. hex(1) is left alone: that is how our
      // export writes a REG_SZ whose bytes are not UTF-8, and it must read back unchanged.
      bytes = Cp1252ToUtf8(bytes);
    }
    e.kind = RegFileEntry::kSetValue;
    e.value.type = type;
    e.value.data = std::move(bytes);
  }

  std::string_view file_name_;
  // Views into the text that ParseRegFile holds, not copies.
  std::vector<std::string_view> lines_;
  RegFileFormat format_;
  // Zero-based index used for error messages; it can run ahead of the line on which a value began
  // while ParseHex reads continuations.
  size_t line_ = 0;
  bool have_key_ = false;
  bool skip_values_ = false;
  // The initial root is never used for an entry, since a value before the first key header is
  // refused.
  RootKey root_ = RootKey::kCurrentUser;
  std::string key_;
};

// LF, CR and CR LF each end one line, and the views leave the line end out. Empty lines are kept
// so that line numbers stay right, but a line end at the very end of the text adds no further
// line: "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// --- writing ----------------------------------------------------------------------------------

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

// A REG_SZ written as "...", as the registry editor writes text: the text without its final
// zero, control characters and all (a line feed and a carriage return escaped), an empty value
// as "". A value that form would change is written as exact hex instead: one with a zero inside
// or more than one at its end (the quoted form ends at the first), or bytes that are not UTF-8.
std::optional<std::string_view> WritableAsString(const RegValue& v) {
  if (v.type != kRegSz) return std::nullopt;
  std::string_view text(v.data);
  if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  if (text.find('\0') != std::string_view::npos || !IsUtf8(text)) return std::nullopt;
  return text;
}

constexpr const char* kEol = "\r\n";

// The columns a line of UTF-8 text takes as Windows counts them: one a UTF-16 unit.
size_t Columns(std::string_view text) {
  size_t n = 0;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

std::string ValueLine(const RegValue& v, RegFileFormat format) {
  std::string line = v.name.empty() ? "@=" : Quote(v.name) + "=";
  if (auto text = WritableAsString(v)) return line + Quote(*text);
  if (v.type == kRegDword && v.data.size() == 4) {
    std::uint32_t n = 0;
    for (int k = 3; k >= 0; --k) n = (n << 8) | static_cast<unsigned char>(v.data[k]);
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", n);
    return line + buf;
  }
  std::string bytes = v.data;
  if (format == RegFileFormat::kVersion5 && IsTextType(v.type)) {
    if (auto utf16 = Utf8ToUtf16(bytes)) bytes = *utf16;
  }
  if (v.type == kRegBinary) {
    line += "hex:";
  } else {
    char buf[24];
    std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
    line += buf;
  }
  // Wrapped as the registry editor wraps: after a byte and its comma, a line that has reached
  // the 77th column (counted from the value's name) goes on on the next, after "\" and two
  // blanks; so a line is at most 80 columns unless the name alone is longer.
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char piece[4];
    std::snprintf(piece, sizeof piece, "%02x%s", static_cast<unsigned char>(bytes[i]),
                  i + 1 < bytes.size() ? "," : "");
    line += piece;
    if (i + 1 < bytes.size() && Columns(line) >= 77) {
      out += line + "\\" + kEol;
      line = "  ";
    }
  }
  return out + line;
}

// Writes a key before its subkeys, depth first. path is used to look the key up and spelling to
// print it; the two may differ at the top, where the caller's path may be in another letter case,
// and grow by the same name at each level.
void ExportKey(RegistryHive& hive, RootKey root, const std::string& path,
               const std::string& spelling, RegFileFormat format, std::string& out) {
  auto values = hive.Values(root, path);
  // A key without values still gets its header, since otherwise importing the file would not
  // create it. A bare root is left out unless it has values of its own.
  if (!path.empty() || !values.empty()) {
    out += "[" + RootKeyName(root) + (spelling.empty() ? "" : "\\" + spelling) + "]" + kEol;
    for (const auto& v : values) out += ValueLine(v, format) + kEol;
    out += kEol;
  }
  for (const auto& sub : hive.SubKeys(root, path)) {
    ExportKey(hive, root, path.empty() ? sub : path + "\\" + sub,
              spelling.empty() ? sub : spelling + "\\" + sub, format, out);
  }
}

}  // namespace

std::optional<RegFile> ParseRegFile(std::string_view bytes, std::string_view file_name,
                                    std::string* error) {
  std::string text;
  bool utf16 = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
  if (utf16) {
    // A stray odd byte at the end is cut off before decoding: 7 bytes leave 5 after the mark, of
    // which 4 are decoded. A lone surrogate still refuses the file.
    auto decoded = Utf16ToUtf8(bytes.substr(2, (bytes.size() - 2) & ~size_t{1}));
    if (!decoded) {
      if (error) *error = std::string(file_name) + ":1: not valid UTF-16 text";
      return std::nullopt;
    }
    text = std::move(*decoded);
  } else {
    // The mark must go before the lines are split, or the header comparison would fail on it.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    // The choice is made for the file as a whole: a single malformed sequence makes every byte
    // count as code page 1252.
    text = IsUtf8(bytes) ? std::string(bytes) : Cp1252ToUtf8(bytes);
  }
  // The lines point into text, so text must stay unchanged until the parser has run. Moving the
  // vector into the parser moves only the views.
  auto lines = SplitLines(text);
  size_t first = 0;
  while (first < lines.size() && TrimRight(TrimLeft(lines[first])).empty()) ++first;
  std::optional<RegFileFormat> format;
  if (first < lines.size()) {
    std::string_view header = TrimRight(TrimLeft(lines[first]));
    if (header == kHeader4) format = RegFileFormat::kRegedit4;
    if (header == kHeader5) format = RegFileFormat::kVersion5;
  }
  if (!format) {
    if (error) {
      *error = std::string(file_name) + ":" + std::to_string(first + 1) +
               ": not a registry file (the first line must be \"REGEDIT4\" or \"Windows Registry "
               "Editor Version 5.00\")";
    }
    return std::nullopt;
  }
  Parser parser(file_name, std::move(lines), *format);
  return parser.Run(first + 1, error);
}

// Entries are applied in file order, which matters when a file deletes a key and then sets values
// under it anew. The first refusal stops the loop and makes the transaction function return false.
bool ApplyRegFile(RegistryHive& hive, const RegFile& file, std::string_view file_name,
                  std::string* error) {
  int failed_line = 0;
  bool ok = hive.Transaction([&] {
    for (const auto& e : file.entries) {
      bool done = true;
      switch (e.kind) {
        case RegFileEntry::kKey:
          done = hive.CreateKey(e.root, e.key);
          break;
        case RegFileEntry::kDeleteKey:
          done = hive.DeleteKey(e.root, e.key);
          break;
        case RegFileEntry::kSetValue:
          done = hive.SetValueCreating(e.root, e.key, e.value) == kErrorSuccess;
          break;
        case RegFileEntry::kDeleteValue:
          done = hive.DeleteValue(e.root, e.key, e.value.name);
          break;
      }
      if (!done) {
        // Carried out of the lambda so that the message can name the line where the refused entry
        // began.
        failed_line = e.line;
        return false;
      }
    }
    return true;
  });
  if (!ok && error) {
    *error = std::string(file_name) + ":" + std::to_string(failed_line) +
             ": the registry database " + hive.path() + " refused the change; nothing was imported";
  }
  return ok;
}

std::optional<std::string> ReadRegFileBytes(const std::string& path, std::string* error) {
  bool too_large = false;
  // The size limit is reported apart from other failures, because the result is nullopt in both
  // cases and the message has to differ. The shift by 20 turns the limit from bytes into
  // megabytes.
  auto bytes = ReadFile(path, kMostRegFileBytes, &too_large);
  if (!bytes && error) {
    *error = too_large ? path + ": larger than " + std::to_string(kMostRegFileBytes >> 20) +
                             " MB, which no registry file is; nothing was imported"
                       : path + ": cannot be read";
  }
  return bytes;
}

// The whole file is read and parsed before the hive is touched, so a syntax error on the last line
// changes nothing. Each step fills in error itself.
bool ImportRegFile(RegistryHive& hive, const std::string& path, std::string* error) {
  auto bytes = ReadRegFileBytes(path, error);
  if (!bytes) return false;
  auto file = ParseRegFile(*bytes, path, error);
  if (!file) return false;
  return ApplyRegFile(hive, *file, path, error);
}

std::optional<std::string> ExportRegFile(RegistryHive& hive, std::string_view key,
                                         RegFileFormat format, std::string* error) {
  std::string out(format == RegFileFormat::kRegedit4 ? kHeader4 : kHeader5);
  out += kEol;
  out += kEol;
  std::string_view trimmed = key;
  while (!trimmed.empty() && trimmed.back() == '\\') trimmed.remove_suffix(1);
  bool ok = hive.Transaction([&] {  // one consistent picture while other programs write
    if (trimmed.empty()) {
      // An empty key, or one made only of backslashes, exports these roots one after the other
      // into a single file.
      for (RootKey root : {RootKey::kClassesRoot, RootKey::kCurrentUser, RootKey::kLocalMachine,
                           RootKey::kUsers}) {
        ExportKey(hive, root, "", "", format, out);
      }
      return true;
    }
    size_t slash = trimmed.find('\\');
    auto root = ParseRootKey(trimmed.substr(0, slash));
    if (!root) {
      if (error) *error = "unknown root key in \"" + std::string(key) + "\"";
      return false;
    }
    std::string path(slash == std::string_view::npos ? "" : trimmed.substr(slash + 1));
    // The headers carry the spelling the hive returns, not the one the caller typed; a missing key
    // ends the export here.
    auto spelling = hive.KeySpelling(*root, path);
    if (!spelling) {
      if (error) *error = "no such key: " + std::string(key);
      return false;
    }
    ExportKey(hive, *root, path, *spelling, format, out);
    return true;
  });
  if (!ok) {
    // Keeps a more exact message that the lambda has already set; this general one is for a
    // failure that left error empty.
    if (error && error->empty())
      *error = "the registry database " + hive.path() + " cannot be read";
    return std::nullopt;
  }
  // The text has been built in UTF-8 up to here and is converted in one go, behind the byte order
  // mark by which ParseRegFile recognises UTF-16. A REGEDIT4 export is returned as built, with no
  // mark.
  if (format == RegFileFormat::kVersion5) {
    auto utf16 = Utf8ToUtf16(out);
    // Names that are not valid UTF-8 cannot be written in UTF-16; they go out as cp1252 bytes.
    return std::string("\xFF\xFE", 2) + (utf16 ? *utf16 : *Utf8ToUtf16(Cp1252ToUtf8(out)));
  }
  return out;
}

}  // namespace quillora::platform
