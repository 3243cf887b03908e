// The Windows code page (1252) that profile files and the ANSI calls use, and UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quillora::platform {

/// Code-page bytes as UTF-8; every byte has a character (0x81, 0x8D, 0x8F, 0x90 and 0x9D map
/// to the control characters of the same number, as Windows maps them).
std::string Cp1252ToUtf8(std::string_view text);
/// UTF-8 as code-page bytes, as the ANSI calls hand text back: a character the code page lacks
/// becomes its best fit ("\u03A9mega" gives "Omega") or "?", and so does a byte that is not
/// well-formed UTF-8.
std::string Utf8ToCp1252(std::string_view text);

/// True when the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view text);

/// UTF-16 (little- or big-endian, without its byte order mark) as UTF-8. Lossless: a lone
/// surrogate becomes the three bytes that would encode it, so that Utf8ToUtf16 gives the same
/// units back. A final odd byte is no unit and is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool big_endian);
/// The reverse of Utf16ToUtf8; a byte that is not part of well-formed UTF-8 (nor of an encoded
/// surrogate) is taken as a code-page letter.
std::string Utf8ToUtf16(std::string_view text, bool big_endian);

}  // namespace quillora::platform
