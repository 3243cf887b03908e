// The upper-case table, from the C library's Unicode data.
#include "platform/letter_case.h"

#include <locale.h>
#include <wctype.h>

#include <array>

#include "common/text.h"

namespace quillora::platform {
namespace {

locale_t UnicodeLocale() {
  // Built into the C library, whatever locales the machine has installed.
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return locale;
}

char32_t Folded(char32_t c) {
  locale_t locale = UnicodeLocale();
  if (!locale) return c;
  auto upper = static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c), locale));
  if (upper == c || upper >= 0x10000) return c;
  return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(upper), locale)) == c ? upper : c;
}

// Latin-1 and its neighbours are asked for most: kept in a table of their own.
constexpr size_t kTabled = 0x600;
const std::array<char32_t, kTabled>& Table() {
  static const std::array<char32_t, kTabled> table = [] {
    std::array<char32_t, kTabled> t{};
    for (char32_t c = 0; c < kTabled; ++c) t[c] = Folded(c);
    return t;
  }();
  return table;
}

}  // namespace

char32_t LowerCaseLetter(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  if (c >= 0x10000) return c;
  locale_t locale = UnicodeLocale();
  if (!locale) return c;
  auto lower = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), locale));
  if (lower == c || lower >= 0x10000) return c;
  return Folded(lower) == c ? lower : c;
}

char32_t UpperCaseLetter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  if (c < kTabled) return Table()[c];
  if (c >= 0x10000) return c;
  return Folded(c);
}

std::string UpperCaseUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead >= 'a' && lead <= 'z' ? lead - 0x20 : lead);
      ++i;
      continue;
    }
    // Only two- and three-byte sequences (the plane that has case) are decoded; anything else
    // is copied byte by byte.
    int len = (lead >= 0xC2 && lead <= 0xDF) ? 2 : (lead >= 0xE0 && lead <= 0xEF) ? 3 : 0;
    char32_t cp = len == 2 ? lead & 0x1F : lead & 0x0F;
    bool ok = len > 0 && i + len <= text.size();
    for (int k = 1; ok && k < len; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      ok = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (ok && len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      // A four-byte sequence is copied whole below, one byte at a time: it has no case.
      out += text[i++];
      continue;
    }
    char32_t upper = UpperCaseLetter(cp);
    if (upper == cp) {
      out.append(text.substr(i, static_cast<size_t>(len)));
    } else {
      AppendUtf8(out, upper);
    }
    i += static_cast<size_t>(len);
  }
  return out;
}

}  // namespace quillora::platform
