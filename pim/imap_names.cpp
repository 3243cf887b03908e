// Modified UTF-7 as IMAP spells folder names: printable ASCII stands for itself ("&" as "&-"),
// anything else is UTF-16 in a base64 (with "," for "/") between "&" and "-".
#include "pim/imap_names.h"

#include <cstdint>

#include "common/text.h"

namespace quillora::pim {
namespace {

// A character's index here must equal the value Sextet gives it, since the encoder reads this
// table and the decoder calls Sextet; a change to one needs the same change to the other.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == ',') return 63;
  return -1;
}

// The code points of UTF-8 text; a byte that begins no valid sequence stands for itself.
std::vector<std::uint32_t> CodePoints(std::string_view text) {
  std::vector<std::uint32_t> out;
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes. C3 84 starts as 3 and becomes (3 << 6) | 4 = 0xC4.
    std::uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; ok && k <= extra; ++k) {
      if (i + k >= text.size()) {
        ok = false;
        break;
      }
      auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Only the lead byte is consumed on failure, so the bytes after it are read again as possible
    // starts of their own.
    if (!ok || (extra == 0 && b >= 0x80)) {
      out.push_back(b);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> DecodeModifiedUtf7(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    char c = name[i];
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
      return std::nullopt;
    if (c != '&') {
      out += c;
      ++i;
      continue;
    }
    // "-" is not in the base64 alphabet, so the first one after "&" always ends the run.
    size_t end = name.find('-', i + 1);
    if (end == std::string_view::npos) return std::nullopt;
    if (end == i + 1) {
      out += '&';
      i = end + 1;
      continue;
    }
    // The shifted run: base64 of UTF-16, its unused bits zero.
    std::uint32_t bits = 0;
    int nbits = 0;
    std::vector<std::uint16_t> units;
    for (size_t k = i + 1; k < end; ++k) {
      int v = Sextet(name[k]);
      if (v < 0) return std::nullopt;
      // Bits already used are never cleared: they drift off the top, and the 0xFFFF mask below
      // hides them. At most 15 bits wait here, so 21 fit easily.
      bits = (bits << 6) | static_cast<std::uint32_t>(v);
      nbits += 6;
      if (nbits >= 16) {
        nbits -= 16;
        units.push_back(static_cast<std::uint16_t>((bits >> nbits) & 0xFFFF));
      }
    }
    // Six or more bits left over mean a superfluous character. "AMQ" carries 18 bits: the unit
    // 0x00C4 and two zero bits of padding.
    if (nbits >= 6 || (bits & ((1u << nbits) - 1)) != 0 || units.empty()) return std::nullopt;
    for (size_t u = 0; u < units.size(); ++u) {
      std::uint32_t cp = units[u];
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (u + 1 >= units.size() || units[u + 1] < 0xDC00 || units[u + 1] > 0xDFFF)
          return std::nullopt;
        // The increment also consumes the low surrogate. D83D DE00 gives 0x10000 + 0xF400 + 0x200
        // = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++u] - 0xDC00);
      } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        return std::nullopt;
      }
      // Printable ASCII is never shifted: a run that holds it is not modified UTF-7.
      if (cp >= 0x20 && cp <= 0x7e) return std::nullopt;
      AppendUtf8(out, cp);
    }
    i = end + 1;
  }
  return out;
}

std::string EncodeModifiedUtf7(std::string_view name) {
  std::string out;
  std::vector<std::uint32_t> cps = CodePoints(name);
  for (size_t i = 0; i < cps.size();) {
    std::uint32_t cp = cps[i];
    if (cp >= 0x20 && cp <= 0x7e) {
      out += cp == '&' ? std::string("&-") : std::string(1, static_cast<char>(cp));
      ++i;
      continue;
    }
    std::vector<std::uint16_t> units;
    // Neighbouring characters that need shifting share one run, control characters included.
    while (i < cps.size() && !(cps[i] >= 0x20 && cps[i] <= 0x7e)) {
      std::uint32_t c = cps[i++];
      if (c >= 0x10000) {
        c -= 0x10000;
        units.push_back(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
        units.push_back(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
      } else {
        units.push_back(static_cast<std::uint16_t>(c));
      }
    }
    out += '&';
    std::uint32_t bits = 0;
    int nbits = 0;
    for (std::uint16_t u : units) {
      bits = (bits << 16) | u;
      nbits += 16;
      while (nbits >= 6) {
        nbits -= 6;
        out += kAlphabet[(bits >> nbits) & 0x3F];
      }
    }
    // The last bits are padded with zeros on the right, as the decoder demands. For 0x00C4 the
    // bits 0100 remain and become 010000, which is "Q", so the run reads "&AMQ-".
    if (nbits > 0) out += kAlphabet[(bits << (6 - nbits)) & 0x3F];
    out += '-';
  }
  return out;
}

std::vector<std::string> RemoteFolderPath(std::string_view name, std::string_view delimiter) {
  std::vector<std::string> parts;
  auto add = [&](std::string_view part) {
    auto decoded = DecodeModifiedUtf7(part);
    parts.push_back(decoded ? *decoded : std::string(part));
  };
  // An empty delimiter would match at every start without advancing, and the loop below would
  // never end.
  if (delimiter.empty()) {
    add(name);
    return parts;
  }
  size_t start = 0;
  for (;;) {
    // Empty parts are kept: "a//b" with "/" gives three parts, the middle one empty, and an empty
    // name gives one empty part.
    size_t at = name.find(delimiter, start);
    if (at == std::string_view::npos) {
      add(name.substr(start));
      break;
    }
    add(name.substr(start, at - start));
    start = at + delimiter.size();
  }
  return parts;
}

}  // namespace quillora::pim
