// File-name comparison without letter case, listing order, and shortcut name mapping.
#include "platform/file_names.h"

#include <algorithm>

#include "platform/letter_case.h"

namespace quillora::platform {
namespace {

// Bytes that are not part of valid UTF-8 are kept as code points above the Unicode range, so
// they never equal a real character.
constexpr char32_t kRawByte = 0x110000;

char32_t FoldUpper(char32_t c) { return c >= kRawByte ? c : UpperCaseLetter(c); }

// Decodes one UTF-8 sequence at text[i], advancing i; invalid bytes come back one at a time.
char32_t NextCodePoint(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    ++i;
    return kRawByte + lead;
  }
  if (i + extra >= text.size()) {
    ++i;
    return kRawByte + lead;
  }
  for (int k = 1; k <= extra; ++k) {
    unsigned char next = byte(i + k);
    if ((next & 0xC0) != 0x80) {
      ++i;
      return kRawByte + lead;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kRawByte + lead;
  }
  i += extra + 1;
  return cp;
}

}  // namespace

std::u32string FoldName(std::string_view name) {
  std::u32string folded;
  folded.reserve(name.size());
  for (size_t i = 0; i < name.size();) folded.push_back(FoldUpper(NextCodePoint(name, i)));
  return folded;
}

bool SameNameNoCase(std::string_view a, std::string_view b) {
  // ASCII names (nearly all of them) compare without decoding; a length that differs then
  // settles it, since folding keeps ASCII lengths.
  size_t i = 0;
  for (; i < a.size() && i < b.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 0x80 || y >= 0x80) break;
    if (FoldUpper(x) != FoldUpper(y)) return false;
  }
  if (i == a.size() || i == b.size()) return a.size() == b.size();
  return FoldName(a.substr(i)) == FoldName(b.substr(i));
}

int CompareNames(std::string_view a, std::string_view b) {
  std::u32string fa = FoldName(a), fb = FoldName(b);
  if (fa != fb) return fa < fb ? -1 : 1;
  int exact = a.compare(b);
  return exact < 0 ? -1 : (exact > 0 ? 1 : 0);
}

namespace {
bool EndsWithNoCase(std::string_view name, std::string_view ending) {
  if (name.size() <= ending.size()) return false;  // the ending alone is no shortcut name
  std::string_view tail = name.substr(name.size() - ending.size());
  return std::equal(tail.begin(), tail.end(), ending.begin(),
                    [](char x, char y) { return (x >= 'A' && x <= 'Z' ? x + 32 : x) == y; });
}
}  // namespace

bool HasLinkEnding(std::string_view name) { return EndsWithNoCase(name, ".lnk"); }
bool HasDesktopEnding(std::string_view name) { return EndsWithNoCase(name, ".desktop"); }

std::string LinkToDesktopName(std::string_view name) {
  if (!HasLinkEnding(name)) return std::string(name);
  return std::string(name.substr(0, name.size() - 4)) + ".desktop";
}

std::string DesktopToLinkName(std::string_view name) {
  if (!HasDesktopEnding(name)) return std::string(name);
  return std::string(name.substr(0, name.size() - 8)) + ".lnk";
}

}  // namespace quillora::platform
