// Text helpers with 1-based positions, the numeric reading of texts and URL encoding.
#include "common/text.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillora {
namespace {

// Searches, cuts, replaces, splits and wraps text, compares and hashes it without regard to case,
// reads numbers from it and encodes it for URLs. Searches count positions from 1, which leaves 0
// free to mean "not found". Case-blind comparison goes byte by byte through Lower and so follows
// the C locale in force. Val and ParseNumber share ReadRadix and RadixValue for "&" prefixes and
// otherwise collect a plain decimal string for strtod; Val stops at the first character it cannot
// use, where ParseNumber rejects the whole text. WrapLines measures in UTF-8 characters, with
// Split, CharCount and BytesForChars doing the parts.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
// The cast comes first because toupper and tolower are defined only for unsigned char values and
// EOF, and a byte above 127 may be a negative char.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Tries each offset from start on and gives the position of the first full match. With no_case,
// "RE" sought in "Re: re" from start 2 gives 5.
size_t Find(std::string_view text, std::string_view what, size_t start, bool no_case) {
  if (start == 0) start = 1;
  if (start > text.size() + 1) return 0;
  // An empty what matches at start itself, which may be one past the last byte.
  if (what.empty()) return start;
  for (size_t i = start - 1; i + what.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < what.size() &&
           (no_case ? Lower(text[i + k]) == Lower(what[k]) : text[i + k] == what[k])) {
      ++k;
    }
    if (k == what.size()) return i + 1;
  }
  return 0;
}

// The value of "&H..." (hex) or "&O..." / "&..." (octal) digits, as VB reads them: up to four
// digits make a 16-bit integer, more a 32-bit one, so "&HFFFF" is -1.
double RadixValue(std::string_view digits, int radix) {
  uint64_t value = 0;
  size_t count = 0;
  for (char c : digits) {
    const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : (radix == 16 && std::isxdigit(static_cast<unsigned char>(c)))
                      ? Lower(c) - 'a' + 10
                      : -1;
    if (d < 0 || d >= radix) break;
    // Masking at every digit keeps the low 32 bits, so an overlong run of digits loses its highest
    // ones.
    value = (value * radix + d) & 0xFFFFFFFFu;
    ++count;
  }
  // Hex goes by the digit count, octal by the value: "&H0FFFF" has five digits and stays 65535,
  // while "&177777", the same value in octal, becomes -1.
  const bool short_form = radix == 16 ? count <= 4 : value <= 0xFFFF;
  if (short_form) return static_cast<int16_t>(static_cast<uint16_t>(value));
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Reads "&H1F", "&O17", "&17"; returns false when the text has no radix prefix.
bool ReadRadix(std::string_view text, size_t& i, std::string& digits, int& radix) {
  // Without "&" the position and the outputs stay untouched, so the caller can read a decimal
  // number from the same place.
  if (i >= text.size() || text[i] != '&') return false;
  size_t k = i + 1;
  radix = 8;
  if (k < text.size() && (text[k] == 'h' || text[k] == 'H')) {
    radix = 16;
    ++k;
  } else if (k < text.size() && (text[k] == 'o' || text[k] == 'O')) {
    ++k;
  }
  digits.clear();
  while (k < text.size()) {
    const char c = text[k];
    const bool ok =
        radix == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '7');
    if (!ok) break;
    digits += c;
    ++k;
  }
  // The position ends on the first character that is not a digit of the radix. A bare "&H" still
  // returns true with empty digits: Val makes that 0, ParseNumber no number.
  i = k;
  return true;
}

}  // namespace

std::string Mid(std::string_view text, size_t start, size_t length) {
  if (start == 0) start = 1;
  // substr throws when its position lies past the end, so such a start is answered here.
  if (start > text.size()) return "";
  return std::string(text.substr(start - 1, length));
}

std::string Left(std::string_view text, size_t length) {
  return std::string(text.substr(0, length));
}

std::string Right(std::string_view text, size_t length) {
  // Also keeps the unsigned subtraction below from wrapping when length exceeds the size.
  if (length >= text.size()) return std::string(text);
  return std::string(text.substr(text.size() - length));
}

size_t InStr(std::string_view text, std::string_view what, size_t start) {
  return Find(text, what, start, false);
}

size_t InStrNoCase(std::string_view text, std::string_view what, size_t start) {
  return Find(text, what, start, true);
}

size_t InStrRev(std::string_view text, std::string_view what) {
  if (what.empty()) return text.size();
  const size_t at = text.rfind(what);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string UCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

std::string LCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

std::string LTrim(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return std::string(text.substr(i));
}

std::string RTrim(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && IsBlank(text[n - 1])) --n;
  return std::string(text.substr(0, n));
}

std::string Trim(std::string_view text) { return LTrim(RTrim(text)); }

std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with) {
  // An empty what would be found at every position without moving from forward, and the loop would
  // not end.
  if (what.empty()) return std::string(text);
  std::string out;
  size_t from = 0;
  // The search resumes after the match in the source, not in the output: "aaa" with "aa" replaced
  // by "a" gives "aa".
  for (size_t at; (at = text.find(what, from)) != std::string_view::npos; from = at + what.size()) {
    out.append(text.substr(from, at - from));
    out.append(with);
  }
  out.append(text.substr(from));
  return out;
}

std::string ReplaceFirst(std::string_view text, std::string_view what, std::string_view with) {
  const size_t at = what.empty() ? std::string_view::npos : text.find(what);
  if (at == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, at));
  out.append(with);
  out.append(text.substr(at + what.size()));
  return out;
}

// Gives one piece more than there are separators, so "a,b," split at "," is "a", "b" and "". An
// empty separator leaves the text whole.
std::vector<std::string> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  size_t from = 0;
  for (size_t at; (at = text.find(separator, from)) != std::string_view::npos;
       from = at + separator.size()) {
    pieces.emplace_back(text.substr(from, at - from));
  }
  pieces.emplace_back(text.substr(from));
  return pieces;
}

size_t CharCount(std::string_view text) {
  size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx; counting the others counts each character
  // once, at its lead byte.
  for (unsigned char c : text) n += (c & 0xc0) != 0x80;
  return n;
}

// Steps over a lead byte together with its continuation bytes, so a cut at the result does not
// split a character. A text with fewer characters gives its full size.
size_t BytesForChars(std::string_view text, size_t chars) {
  size_t i = 0;
  while (i < text.size() && chars > 0) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) ++i;
    --chars;
  }
  return i;
}

std::vector<std::string> WrapLines(std::string_view text, size_t width, std::string_view breaks) {
  std::vector<std::string> lines;
  // With width 0 the cut would stay at 0 and rest might never get shorter.
  if (width < 1) width = 1;
  for (const auto& paragraph : Split(text, breaks)) {
    std::string rest = paragraph;
    if (rest.empty()) lines.emplace_back();
    while (!rest.empty()) {
      if (CharCount(rest) <= width) {
        lines.push_back(rest);
        break;
      }
      size_t cut = BytesForChars(rest, width);
      // The search includes the byte at cut itself, so a word that just fits stays whole: "hello
      // world" at width 5 cuts at the blank, index 5.
      size_t blank = rest.rfind(' ', cut);
      // A blank at index 0 is passed over, since cutting there would give an empty line; a word
      // longer than the width is cut at the width.
      if (blank != std::string::npos && blank > 0) cut = blank;
      lines.push_back(rest.substr(0, cut));
      // Blanks at the break are dropped, while those that open a paragraph stay.
      rest = LTrim(rest.substr(cut));
    }
  }
  return lines;
}

std::string Join(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(pieces[i]);
  }
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

namespace {

// The byte HashNoCase hashes for each byte: ASCII letters in lower case; bytes above ASCII, and
// the letter I, which a Turkish locale lowers to a byte above ASCII, as one class. Whatever the
// locale's lower case of those, texts equal for EqualsNoCase then hash alike.
struct HashFolding {
  unsigned char byte[256];
  constexpr HashFolding() : byte() {
    for (int c = 0; c < 256; ++c) {
      int folded = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
      // "I" and "i" share one class with all bytes from 0x80 up. This only adds collisions, so
      // equal hashes still need EqualsNoCase to confirm a match.
      byte[c] = static_cast<unsigned char>(folded >= 0x80 || folded == 'i' ? 0x80 : folded);
    }
  }
};
constexpr HashFolding kHashFolding;

}  // namespace

std::size_t HashNoCase(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (char c : text) {
    hash ^= kHashFolding.byte[static_cast<unsigned char>(c)];
    hash *= 1099511628211ull;
  }
  return static_cast<std::size_t>(hash);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

double Val(std::string_view text) {
  // Val ignores blanks, tabs and line feeds anywhere in the number: "1 2 3" is 123.
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') s += c;
  }
  size_t i = 0;
  std::string digits;
  int radix = 0;
  // The prefix is tested before any sign, so "-&H10" is not read as hex; it has no digit after the
  // sign and gives 0.
  if (ReadRadix(s, i, digits, radix)) return RadixValue(digits, radix);

  std::string number;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) number += s[i++];
  bool any_digit = false, point = false;
  for (; i < s.size(); ++i) {
    if (IsDigit(s[i])) {
      number += s[i];
      any_digit = true;
    } else if (s[i] == '.' && !point) {
      number += '.';
      point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return 0;
  // An exponent: "e", "E", "d" or "D", an optional sign, digits.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    size_t k = i + 1;
    // strtod does not know "d" as an exponent letter, so either letter is written as "e".
    std::string exponent = "e";
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) exponent += s[k++];
    // The exponent counts only if a digit follows. "3 days" becomes "3days" once blanks are gone,
    // and its "d" is left out, giving 3.
    if (k < s.size() && IsDigit(s[k])) {
      while (k < s.size() && IsDigit(s[k])) exponent += s[k++];
      number += exponent;
    }
  }
  const double value = std::strtod(number.c_str(), nullptr);
  // A number too large for a double, such as "1e999", comes back from strtod as infinity and gives
  // 0.
  return std::isfinite(value) ? value : 0;
}

bool IsNumeric(std::string_view text) { return ParseNumber(text).has_value(); }

std::optional<double> ParseNumber(std::string_view text) {
  // Only outer blanks go, so "1 2" is no number here although Val reads 12.
  const std::string s = Trim(text);
  if (s.empty()) return std::nullopt;
  size_t i = 0;
  std::string digits;
  int radix = 0;
  if (ReadRadix(s, i, digits, radix)) {
    if (digits.empty() || i != s.size()) return std::nullopt;
    return RadixValue(digits, radix);
  }
  std::string number;
  if (s[i] == '+' || s[i] == '-') number += s[i++];
  bool any_digit = false, point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (IsDigit(c)) {
      number += c;
      // Commas are skipped wherever they stand between the first digit and the point; group sizes
      // are not checked.
      any_digit = true;
    } else if (c == ',' && !point && any_digit) {
      // grouping in the integer part, "1,234"
    } else if (c == '.' && !point) {
      number += '.';
      point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    size_t k = i + 1;
    std::string exponent = "e";
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) exponent += s[k++];
    // Unlike in Val, an exponent letter without digits rejects the text.
    if (k >= s.size() || !IsDigit(s[k])) return std::nullopt;
    while (k < s.size() && IsDigit(s[k])) exponent += s[k++];
    number += exponent;
    i = k;
  }
  // Anything left over, as in "12 kg", means the whole text is not a number.
  if (i != s.size()) return std::nullopt;
  const double value = std::strtod(number.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::string UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The byte must be unsigned so that the shift below gives an index from 0 to 15; 0xC3 becomes
    // "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string VisibleText(std::string_view text) {
  std::string out;
  char hex[8];
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n' || c == '\t') {
      out += static_cast<char>(c);
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A UTF-8 sequence is passed on whole when it is well formed and no C1 control.
      size_t length = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
      bool ok = length > 0 && i + length <= text.size();
      for (size_t k = 1; ok && k < length; ++k) {
        ok = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
      }
      if (ok && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
        std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
        out += hex;
        ++i;
      } else if (ok) {
        out.append(text.substr(i, length));
        i += length - 1;
      } else {
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
      }
    }
  }
  return out;
}

std::string OneLineText(std::string_view text) {
  bool plain = true;
  for (char c : text) plain = plain && c >= 0x20 && c < 0x7f;
  if (plain) return std::string(text);
  std::string out = VisibleText(text);
  for (char& c : out) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace quillora
