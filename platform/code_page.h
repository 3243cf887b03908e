// The Windows code page (1252) that profile files and the ANSI calls use, and UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quillora::platform {

/// Code-page bytes as UTF-8; every byte has a character (0x81, 0x8D, 0x8F, 0x90 and 0x9D map
/// to the control characters of the same number, as Windows maps them).
std::string Cp1252ToUtf8(std::string_view text);
/// UTF-8 as code-page bytes. A character the code page lacks, and a byte that is not well formed
/// UTF-8, become "?", as the ANSI calls hand them back.
std::string Utf8ToCp1252(std::string_view text);

}  // namespace quillora::platform
