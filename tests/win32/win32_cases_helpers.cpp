// The generator of the differential suite. Names, values and lines come from small pools, so
// that files hold duplicate sections and keys, names in other letter case and with blanks
// around them, and look-ups and writes hit what the file holds as often as they miss.
#include <cstdio>
#include <random>

#include "platform/code_page.h"
#include "win32/win32_cases.h"

namespace quillora::win32diff {
namespace {

// Turns a seed into four sets of test cases: look-ups in profile files, single writes to profile
// files, .reg files and registry calls. Each of the four generators owns one Random and takes its
// draws from it in turn, so one more or one fewer draw anywhere shifts the later cases of that
// set. The profile generators call MakeProfile, which notes the names it puts into the file so
// that AskSection and AskKey can ask for them again. The .reg generator grows a second text beside
// the first, without the malformed lines, for comparing a refused file. Shown and Utf8ToUtf16 at
// the end are plain byte conversions that hold no state.
class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  // The remainder gives 0 to n - 1. n must be above zero: a remainder by zero is undefined. The
  // engine is used directly because the standard fixes its numbers for a seed, while it leaves
  // those of its distributions to the library.
  int Below(int n) { return static_cast<int>(engine_() % static_cast<std::uint32_t>(n)); }
  // Takes one draw whatever the percentage, so changing a percentage does not by itself move the
  // engine's position.
  bool Chance(int percent) { return Below(100) < percent; }
  template <class T>
  const T& From(const std::vector<T>& pool) {
    // The pool must not be empty, or Below(0) is called. An entry listed twice is drawn twice as
    // often, which is how the pools set their weights.
    return pool[static_cast<size_t>(Below(static_cast<int>(pool.size())))];
  }

 private:
  std::mt19937 engine_;
};

// Names that differ only by a code-page letter's case ("Über", "über") are rare: Windows and
// this system fold them, Wine does not.
const std::vector<std::string> kSections = {"S",
                                            "S",
                                            "s",
                                            "Init",
                                            "INIT",
                                            "init",
                                            "Two",
                                            "x.y",
                                            "a]b",
                                            "My Sec",
                                            "Sp\xE4t",
                                            "\xDC"
                                            "ber"};
// Some literals are split after the hex escape because "b" and "e" are hex digits too and would be
// taken into it. The empty name makes a "[]" header.
const std::vector<std::string> kRareSections = {"SP\xC4T",
                                                "\xFC"
                                                "ber",
                                                ""};
const std::vector<std::string> kKeys = {"A",   "A",    "a",      "B",        "Key",
                                        "KEY", "key",  "My Key", "x.y",      ";A",
                                        "#A",  "Wait", "Next",   "\xC4rger", "Message"};
// The empty key makes a line that starts with "=" (after any blanks), and "[T" makes a key line
// that starts like a header.
const std::vector<std::string> kRareKeys = {"\xE4rger", "", "[T"};
// Quotes appear paired, single, mixed and nested, with blanks or a ";" inside or behind them,
// since each side has to decide what to strip. The bytes from 0x80 up are code-page letters and
// signs.
const std::vector<std::string> kValues = {"1",
                                          "v",
                                          "Value",
                                          "  padded  ",
                                          "\"Value\"",
                                          "'Value'",
                                          "\"  padded  \"",
                                          "\"Value\" ; comment",
                                          "\"Value",
                                          "Value\"",
                                          "\"Value'",
                                          "\"\"",
                                          "\"",
                                          "'",
                                          "a ; b",
                                          "a=b",
                                          "",
                                          "\x80\xFC\xFF",
                                          "gr\xFC\xDF",
                                          "x\ty",
                                          "C:\\Path\\File.txt",
                                          "''",
                                          "\"a\"b\"",
                                          "# not a comment"};

// Values with letters code page 1252 lacks, each with a best fit or none ("?"), in UTF-8: only
// files in UTF-8 or UTF-16 hold them.
const std::vector<std::string> kWideValues = {
    "\xCE\xA9mega",              // Greek capital omega: O
    "\xC4\x80\xC4\x81\xC4\x8C",  // Latin A and a with macron, C with caron
    "\xEF\xAC\x81ne",            // the fi ligature
    "\xEF\xBC\xA1\xEF\xBD\x82",  // full-width A b
    "\xE2\x80\x9Equote\xE2\x80\x9C",
    "\xE2\x84\xA6 \xE2\x84\xA2",  // the ohm sign (no fit) and the trade mark (in the page)
    "\xD0\x96\xD0\xB8\xD0\xB2",   // Cyrillic: no fit
    "\xE2\x88\x9E \xC2\xB5",      // infinity (8 on Windows) and micro
    "\xC5\x81\xC3\xB3"
    "d\xC5\xBA",
    "\xF0\x9F\x98\x80 smile"};  // beyond the plane: two units, each a "?"

std::string Blanks(Random& r) {
  // The vertical tab, form feed and Ctrl-Z are trimmed like blanks.
  static const std::vector<std::string> kBlanks = {"",   "",   "",     " ",       "\t",   "  \t ",
                                                   "\v", "\f", "\x1a", " \x1a\t", "\v \f"};
  return r.From(kBlanks);
}

std::string LongValue(Random& r) {
  std::string value(static_cast<size_t>(900 + r.Below(2200)), 'x');
  if (r.Chance(40)) value.resize(static_cast<size_t>(240 + r.Below(30)));  // about the setup cut
  for (char& c : value) c = static_cast<char>('a' + r.Below(26));
  // Tabs and blanks about the 254th letter, where the setup list's reader cuts.
  if (r.Chance(50) && value.size() > 256) {
    static const std::vector<std::string> kAtCut = {"\t", "\t\t", " ", "\t ", " \t"};
    const std::string& at = r.From(kAtCut);
    value.replace(static_cast<size_t>(250 + r.Below(5)), at.size(), at);
  }
  if (r.Chance(30)) value = "\"" + value + "\"";
  return value;
}

std::string SectionName(Random& r) {
  return r.Chance(6) ? r.From(kRareSections) : r.From(kSections);
}
std::string KeyName(Random& r) { return r.Chance(6) ? r.From(kRareKeys) : r.From(kKeys); }
std::string Value(Random& r) { return r.Chance(5) ? LongValue(r) : r.From(kValues); }

// A name as a caller might spell it: other letter case, blanks around it.
std::string Varied(Random& r, const std::string& name) {
  std::string out = name;
  switch (r.Below(6)) {
    case 0:
      for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    case 1:
      for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      break;
    case 2:
      out = " " + out + "\t";
      break;
    case 3:
      if (r.Chance(30)) out = "\v" + out + "\x1a";
      break;
    default:
      break;
  }
  return out;
}

struct ProfileText {
  std::string bytes;
  bool utf16 = false;
  std::vector<std::string> sections;  // names used in headers
  std::vector<std::string> keys;      // names used in key lines
};

ProfileText MakeProfile(Random& r) {
  ProfileText p;
  std::vector<std::string> lines;
  // The file's encoding: code-page bytes, UTF-8 with its mark, or UTF-16 of either byte order.
  // The lines are made in the code page and converted at the end; values of letters the code
  // page lacks go in as marks (a NUL and their number) and are put in after the conversion.
  const int encoding = r.Below(100);
  const bool utf8 = encoding < 10, utf16 = encoding >= 10 && encoding < 22;
  auto value = [&] {
    if ((utf8 || utf16) && r.Chance(25)) {
      return std::string(1, '\0') + static_cast<char>('0' + r.Below(10));
    }
    return Value(r);
  };
  auto key_line = [&] {
    std::string key = KeyName(r);
    p.keys.push_back(key);
    lines.push_back(Blanks(r) + key + Blanks(r) + "=" + Blanks(r) + value() +
                    (r.Chance(10) ? Blanks(r) : ""));
  };
  auto other_line = [&] {
    switch (r.Below(6)) {
      case 0:
        lines.push_back("; comment");
        break;
      case 1:
        lines.push_back("# comment");
        break;
      case 2:
        lines.push_back(Blanks(r));  // a blank line
        break;
      case 3: {
        std::string key = KeyName(r);  // a line without "="
        p.keys.push_back(key);
        lines.push_back(Blanks(r) + key);
        break;
      }
      case 4:
        lines.push_back(Blanks(r) + "[" + SectionName(r) + (r.Chance(20) ? "=5" : ""));
        break;
      default:
        lines.push_back("just some words");
    }
  };
  if (r.Chance(35)) {
    for (int n = r.Below(3) + 1; n > 0; --n) r.Chance(75) ? key_line() : other_line();
  }
  for (int s = r.Below(4) + (r.Chance(90) ? 1 : 0); s > 0; --s) {
    std::string name = SectionName(r);
    p.sections.push_back(name);
    std::string pad = r.Chance(15) ? " " : "";
    lines.push_back(Blanks(r) + "[" + pad + name + pad + "]" + (r.Chance(15) ? " ; after" : ""));
    for (int n = r.Below(6); n > 0; --n) r.Chance(70) ? key_line() : other_line();
  }
  static const std::vector<std::string> kEnds = {"\r\n", "\r\n", "\r\n", "\n", "\n", "\r", ""};
  std::string end = r.From(kEnds);  // "": a different one on every line
  for (size_t i = 0; i < lines.size(); ++i) {
    p.bytes += lines[i];
    if (i + 1 < lines.size() || r.Chance(85)) {
      static const std::vector<std::string> kAny = {"\r\n", "\n", "\r"};
      p.bytes += end.empty() ? r.From(kAny) : end;
    }
  }
  if (utf8 || utf16) {
    std::string text = platform::Cp1252ToUtf8(p.bytes);
    for (size_t mark = text.find('\0'); mark != std::string::npos; mark = text.find('\0', mark)) {
      const std::string& wide = kWideValues[static_cast<size_t>(text[mark + 1] - '0')];
      text.replace(mark, 2, wide);
      mark += wide.size();
    }
    if (utf8) {
      p.bytes = "\xEF\xBB\xBF" + text;
    } else {
      const bool big = r.Chance(30);
      p.bytes = (big ? "\xFE\xFF" : "\xFF\xFE") + platform::Utf8ToUtf16(text, big);
      p.utf16 = true;
    }
  }
  return p;
}

// A section or key to ask for: one the file holds (maybe spelt otherwise) or one from the pool.
std::string AskSection(Random& r, const ProfileText& p) {
  // The test for an empty list comes first, since From needs a pool with entries. The remaining
  // asks go to the pool, or to "" for the unnamed section.
  if (!p.sections.empty() && r.Chance(65)) return Varied(r, r.From(p.sections));
  return r.Chance(15) ? "" : SectionName(r);
}
std::string AskKey(Random& r, const ProfileText& p) {
  if (!p.keys.empty() && r.Chance(65)) return Varied(r, r.From(p.keys));
  return KeyName(r);
}

void PutHex(std::string& out, std::string_view bytes, bool comma_blank, Random& r) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    char piece[4];
    // Without the cast a byte such as 0xE4 could reach the format as a negative int and print as
    // "ffffffe4", of which the buffer would keep "fff".
    std::snprintf(piece, sizeof piece, r.Chance(20) ? "%02X" : "%02x",
                  static_cast<unsigned char>(bytes[i]));
    out += piece;
    if (i + 1 < bytes.size()) {
      out += ",";
      if (comma_blank) out += " ";
      // The break stands after a comma, between two bytes, so no pair of digits is split across
      // lines.
      if (r.Chance(8)) out += "\\\r\n  ";  // goes on on the next line
    }
  }
  // A list may end in a comma, as in "01,ab,". An empty list stays empty.
  if (!bytes.empty() && r.Chance(10)) out += ",";
}

}  // namespace

std::vector<ProfileCase> ReadCases(std::uint32_t seed, int count) {
  Random r(seed);
  std::vector<ProfileCase> cases;
  for (int id = 0; id < count; ++id) {
    ProfileText p = MakeProfile(r);
    ProfileCase c;
    c.id = id;
    c.file = p.bytes;
    c.utf16 = p.utf16;
    for (int n = 0; n < 5; ++n) {
      Lookup l;
      l.section = AskSection(r, p);
      l.key = r.Chance(5) ? "" : AskKey(r, p);
      static const std::vector<std::string> kDefaults = {"dflt",  "dflt", "dflt", "",
                                                         "  d  ", "'q'",  "\"q",  "\"q\" "};
      l.default_value = r.From(kDefaults);
      if (r.Chance(25)) l.size = static_cast<unsigned>(1 + r.Below(12));
      if (r.Chance(5)) l.size = 65535;
      if (r.Chance(8)) {
        l.setup_key = true;
        l.size = 255;
        l.default_value = "";  // the setup list's reader asks with none
      }
      c.lookups.push_back(l);
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

std::vector<ProfileCase> WriteCases(std::uint32_t seed, int count) {
  Random r(seed);
  std::vector<ProfileCase> cases;
  for (int id = 0; id < count; ++id) {
    ProfileText p = MakeProfile(r);
    ProfileCase c;
    c.id = id;
    c.file = p.bytes;
    c.utf16 = p.utf16;
    c.exists = !r.Chance(4);
    int op = r.Below(10);
    c.op = op < 7   ? ProfileCase::kSet
           : op < 9 ? ProfileCase::kDeleteKey
                    : ProfileCase::kDeleteSection;
    c.section = AskSection(r, p);
    do {
      c.key = AskKey(r, p);  // names this system refuses to write are not asked for
    } while (c.op == ProfileCase::kSet && c.key.find('[') != std::string::npos);
    c.value = Value(r);
    if (r.Chance(20)) c.value = Blanks(r) + " " + c.value;
    if (r.Chance(10)) c.value += " ";
    cases.push_back(std::move(c));
  }
  return cases;
}

std::vector<RegCase> RegCases(std::uint32_t seed, int count) {
  Random r(seed);
  std::vector<RegCase> cases;
  static const std::vector<std::string> kSubKeys = {"", "", "\\A", "\\a", "\\A\\B", "\\Mixed",
                                                    "\\MIXED", "\\Sub\\",
                                                    "\\\xDC"
                                                    "ber",
                                                    "\\x y",
                                                    // the order an export lists them in
                                                    "\\b", "\\B2", "\\Zed", "\\a1", "\\_x"};
  static const std::vector<std::string> kNames = {
      "v",        "v",        "V",    "Name",  "NAME",          "a=b",
      "@",        "q\\\"x",   "\xFC", "t\\tx", "back\\\\slash", "",
      "\x8Aname", "\x9ANAME", "\xFF", "\x9F"};
  // Names of letters beyond the code page, for UTF-16 files, in pairs of letter case and with
  // letters Windows does not fold (the micro sign, final sigma, a title-case digraph), in UTF-8:
  // they go in as marks (a byte 01 and their number) and are put in after the conversion.
  static const std::vector<std::string> kWideNames = {
      "\xD4\xB1rm",                // Armenian capital ayb
      "\xD5\xA1RM",                // and small
      "\xCE\xA3\xCE\xB9",          // Greek capital sigma, iota
      "\xCF\x83\xCE\x99",          // small sigma, capital iota
      "\xCF\x82\xCE\xB9",          // final sigma
      "\xEF\xBC\xA1\xEF\xBC\xA2",  // full-width A B
      "\xEF\xBD\x81\xEF\xBD\x82",  // full-width a b
      "\xC2\xB5m",                 // micro sign
      "\xCE\x9Cm",                 // Greek capital mu
      "\xC7\x85",                  // title-case D with small z caron
      "\xC7\x84"};                 // capital DZ caron
  static const std::vector<std::string> kTexts = {"text",
                                                  "",
                                                  "a\\\\b",
                                                  "say \\\"hi\\\"",
                                                  "1\\n2",
                                                  "a\\tb",
                                                  "a\\qb",
                                                  "50\\%",
                                                  "1\\r2",
                                                  "f\xFCr \x80",
                                                  "C:\\\\Path",
                                                  "; not a comment",
                                                  "x ; y",
                                                  "a\tb",
                                                  "c\x02"
                                                  "d",
                                                  "e\x7F"
                                                  "f"};  // control characters as they stand
  static const std::vector<std::string> kTypes = {"0", "1", "2", "2", "3", "4", "7", "7", "b", "B"};
  for (int id = 0; id < count; ++id) {
    RegCase c;
    c.id = id;
    c.key = "Software\\QlDiff\\C" + std::to_string(id);
    const bool v5 = r.Chance(40);
    const bool utf16 = v5 ? r.Chance(85) : r.Chance(15);
    std::string text;  // code-page text
    std::string cleaned;
    auto add = [&](const std::string& line, bool bad = false) {
      text += line + "\r\n";
      if (!bad) cleaned += line + "\r\n";
      if (bad) c.malformed = true;
    };
    if (!r.Chance(3)) add(v5 ? "Windows Registry Editor Version 5.00" : "REGEDIT4");
    add("");
    std::vector<std::string> made;
    for (int k = r.Below(4) + 1; k > 0; --k) {
      // Only the full root name: the short ones ("HKCU") that this system's import also takes
      // are no part of the registry editor's format.
      std::string root = "HKEY_CURRENT_USER";
      if (r.Chance(12) && !made.empty()) {
        add("[-" + root + "\\" + c.key + r.From(made) + "]");
        continue;
      }
      if (r.Chance(5)) {
        add("[-" + root + "\\" + c.key + "\\Absent\\Key]");
        continue;
      }
      std::string sub = r.From(kSubKeys);
      if (utf16 && r.Chance(20))
        sub = "\\\x01" + std::string(1, static_cast<char>('0' + r.Below(11)));
      made.push_back(sub.ends_with("\\") ? sub.substr(0, sub.size() - 1) : sub);
      add("[" + root + "\\" + c.key + sub + "]" + (r.Chance(10) ? " trailing" : ""));
      for (int v = r.Below(6); v > 0; --v) {
        if (r.Chance(10)) add(r.Chance(50) ? "; comment" : "# comment");
        if (r.Chance(10)) add("");
        std::string name = r.From(kNames);
        if (utf16 && r.Chance(25))
          name = "\x01" + std::string(1, static_cast<char>('0' + r.Below(11)));
        // Names of every length, so that an export's first hex line is cut at every place.
        if (r.Chance(10)) name = "Long" + std::string(static_cast<size_t>(r.Below(85)), 'n');
        std::string line = name.empty() ? "@=" : "\"" + name + "\"=";
        std::string after = r.Chance(10) ? " ; after" : "";
        switch (r.Below(6)) {
          case 0:
          case 1:
            line += "\"" + r.From(kTexts) + "\"" + after;
            break;
          case 2: {
            char digits[16];
            std::snprintf(digits, sizeof digits, r.Chance(30) ? "%X" : "%08x",
                          static_cast<unsigned>(r.Below(1 << 30)) * 3u);
            // Lower case only: the "DWORD:" this system's import also takes is no part of the
            // registry editor's format.
            line += std::string("dword:") + (r.Chance(15) ? " " : "") + digits + after;
            break;
          }
          case 3: {
            std::string bytes;
            // Long ones too, wrapped over lines on export.
            for (int n = r.Chance(25) ? 20 + r.Below(100) : r.Below(12); n > 0; --n) {
              bytes += static_cast<char>(r.Below(256));
            }
            line += "hex:";
            PutHex(line, bytes, r.Chance(30), r);
            line += after;
            break;
          }
          case 4: {
            std::string type = r.From(kTypes);
            // A REGEDIT4 file in UTF-16 is read, but what Wine makes of its text bytes (hex(1),
            // hex(2), hex(7)) is no rule: it adds stray bytes. Such a file gets other types.
            if (!v5 && utf16 && (type == "1" || type == "2" || type == "7")) type = "3";
            std::string data = r.From(kTexts);
            std::string bytes;
            if (v5) {
              bytes = Utf8ToUtf16(platform::Cp1252ToUtf8(data));
              bytes += std::string(2, '\0');
            } else {
              bytes = data + std::string(1, '\0');
            }
            if (type == "7") bytes += v5 ? std::string(2, '\0') : std::string(1, '\0');
            if (type == "1" && r.Chance(15)) {
              bytes.resize(bytes.size() - (v5 ? 2 : 1));
              c.hex1_without_zero = true;
            }
            if (!v5 && type == "1") {
              for (char ch : bytes) c.hex1_code_page |= static_cast<unsigned char>(ch) >= 0x80;
            }
            if (v5 && !utf16 && (type == "1" || type == "2" || type == "7")) {
              c.hex_text_in_ansi_v5 = true;
            }
            line += "hex(" + type + "):";
            PutHex(line, bytes, r.Chance(30), r);
            line += after;
            break;
          }
          default:
            line += "-";
        }
        add(line);
      }
      if (r.Chance(8)) {
        static const std::vector<std::string> kBad = {"\"m\"=dword:zz", "\"m\"=dword:123456789",
                                                      "\"m\"=hex:01 ,02"};
        add(r.From(kBad), true);
      }
    }
    auto encode = [&](const std::string& t) {
      if (!utf16) return t;
      std::string text = platform::Cp1252ToUtf8(t);
      for (size_t mark = text.find('\x01'); mark != std::string::npos;
           mark = text.find('\x01', mark)) {
        const std::string& wide = kWideNames[static_cast<size_t>(text[mark + 1] - '0')];
        text.replace(mark, 2, wide);
        mark += wide.size();
      }
      return "\xFF\xFE" + Utf8ToUtf16(text);
    };
    c.file = encode(text);
    c.without_them = encode(cleaned);
    cases.push_back(std::move(c));
  }
  return cases;
}

// A code-page text in upper case: ASCII and the code page's own letters.
std::string CodePageUpper(std::string text) {
  for (char& ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c -= 0x20;
    if (c == 0x9A || c == 0x9C || c == 0x9E) c -= 0x10;
    if (c == 0xFF) c = 0x9F;
    ch = static_cast<char>(c);
  }
  return text;
}

std::vector<ApiCase> ApiCases(std::uint32_t seed, int count) {
  Random r(seed);
  // Names in the code page: its letters in either case, and two that would be one name if their
  // bytes were taken as UTF-8 ("\xC3\x80" and "\xC3\xA0" are both one letter there).
  static const std::vector<std::string> kNames = {"",
                                                  "Name",
                                                  "EditFlags",
                                                  "Ping",
                                                  "x y",
                                                  "\xFC",
                                                  "\xC4rger",
                                                  "\xE4RGER",
                                                  "\x8Aname",
                                                  "\x9ANAME",
                                                  "\xC3\x80rger",
                                                  "\xC3\xA0rger",
                                                  "\xDF"
                                                  "e",
                                                  "\xFF\x9F"};
  static const std::vector<std::string> kTexts = {"text",
                                                  "",
                                                  "C:\\Quillora",
                                                  "f\xFCr \x80",
                                                  "a\"b",
                                                  "Yes",
                                                  std::string(300, 'x'),
                                                  "\x81\x8D\x8F\x90\x9D",  // no letters: controls
                                                  "\x8A\x9A\x8C\x9C\x9F\xFF",
                                                  "\xC3\xA9"
                                                  "t\xC3\xA9"};  // UTF-8 bytes, taken as letters
  static const std::vector<std::uint32_t> kTypes = {1, 1, 1, 3, 3, 4, 4, 2, 7, 0};
  // Key paths as scripts may spell them: doubled and trailing "\" (empty names Windows skips),
  // a leading one (no key), code-page letters.
  static const std::vector<std::string> kKeyTails = {
      "", "", "", "\\Sub", "\\\\Sub", "\\Sub\\", "\\\\A\\\\B", "\\\xC4rger", "\\\xE4RGER\\x"};
  std::vector<ApiCase> cases;
  for (int id = 0; id < count; ++id) {
    ApiCase c;
    c.id = id;
    c.key = "Software\\QlDiff\\Api\\K" + std::to_string(id) + r.From(kKeyTails);
    if (r.Chance(3)) c.key = "\\" + c.key;
    if (r.Chance(3)) c.key += "\\" + std::string(static_cast<size_t>(240 + r.Below(16)), 'k');
    c.missing_key = r.Chance(5);
    c.name = r.From(kNames);
    c.asked_name = c.name;
    const int ask = r.Below(100);
    if (ask < 20) {
      c.asked_name = CodePageUpper(c.name);
    } else if (ask < 30) {
      c.asked_name = r.From(kNames);  // often another name: it reads as missing
    }
    c.type = r.From(kTypes);
    c.text = r.From(kTexts);
    if (r.Chance(2)) c.text = std::string(static_cast<size_t>(32760 + r.Below(8000)), 'y');
    c.number = static_cast<std::int32_t>(r.Below(2000000) - 1000000) * (r.Chance(20) ? 2000 : 1);
    cases.push_back(std::move(c));
  }
  return cases;
}

// Quotes and backslashes are escaped and other bytes outside printable ASCII get two hex digits,
// so different bytes give different texts on one line. The test relies on that when it compares
// registry lines: a"b is shown as "a\"b".
std::string Shown(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Utf8ToUtf16(std::string_view text) {
  std::string out;
  // Writes the low byte first. u must fit 16 bits, which is why larger code points are split
  // before they get here.
  auto put = [&](std::uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The top bits of the first byte give the length: 110 means two bytes, 1110 three. The input
    // is expected to be valid UTF-8.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    // The mask keeps the first byte's own bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // For C3 BC that is 3, then 3 * 64 + 0x3C = 0xFC, written as FC 00.
    std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    // The bound on i + k keeps a sequence cut off at the end from being read past the text.
    for (int k = 1; k < len && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += static_cast<size_t>(len);
    if (cp >= 0x10000) {
      // A surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

}  // namespace quillora::win32diff
