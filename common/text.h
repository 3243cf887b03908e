// Text helpers with 1-based positions, so that position rules read as they are stated.
//
// Positions count bytes of the text (the texts handled are single-byte code-page text or ASCII).
// Out-of-range positions and lengths are clipped, never an error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

/// Characters from 1-based position start, at most length of them (npos: to the end).
std::string Mid(std::string_view text, size_t start, size_t length = std::string_view::npos);
std::string Left(std::string_view text, size_t length);
std::string Right(std::string_view text, size_t length);
/// 1-based position of the first occurrence of what at or after start, 0 when absent.
size_t InStr(std::string_view text, std::string_view what, size_t start = 1);
/// Like InStr, without regard to letter case.
size_t InStrNoCase(std::string_view text, std::string_view what, size_t start = 1);
/// 1-based position of the last occurrence of what, 0 when absent.
size_t InStrRev(std::string_view text, std::string_view what);
std::string UCase(std::string_view text);
std::string LCase(std::string_view text);
/// Blanks (spaces and tabs) removed at both ends / the left / the right.
std::string Trim(std::string_view text);
std::string LTrim(std::string_view text);
std::string RTrim(std::string_view text);
/// Every occurrence of what replaced (left to right, not re-scanned); an empty what changes
/// nothing.
std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with);
/// Only the first occurrence of what replaced.
std::string ReplaceFirst(std::string_view text, std::string_view what, std::string_view with);
/// Pieces between separators; "" gives one empty piece.
std::vector<std::string> Split(std::string_view text, std::string_view separator);
std::string Join(const std::vector<std::string>& pieces, std::string_view separator);
bool EqualsNoCase(std::string_view a, std::string_view b);
/// A hash of the text that agrees with EqualsNoCase: texts equal without regard to case hash
/// alike.
std::size_t HashNoCase(std::string_view text);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
/// The numeric value of the text's leading number, as Val does: blanks skipped, an optional sign,
/// digits with at most one ".", an optional exponent, "&H"/"&O" prefixes; 0 when there is none.
double Val(std::string_view text);
/// True when the whole text (blanks around allowed) is a number, as IsNumeric does.
bool IsNumeric(std::string_view text);
/// The number a whole text spells (blanks around, a sign, "," grouping in the integer part, one
/// ".", an exponent, "&H"/"&O" prefixes), as CDbl reads it; nullopt when IsNumeric is false.
std::optional<double> ParseNumber(std::string_view text);
/// The text as it may stand in a URL's path or query: every byte but the RFC 3986 unreserved
/// ones (A-Z a-z 0-9 - . _ ~) written as "%" and two upper-case hex digits ("a b&" gives
/// "a%20b%26"), byte for byte as libcurl's curl_easy_escape writes it.
std::string UrlEncode(std::string_view text);

/// Appends the UTF-8 bytes of a code point (at most U+10FFFF). A surrogate is written as the
/// three bytes that would encode it: texts converted from UTF-16 keep a lone one that way, so
/// that converting back gives the same units.
void AppendUtf8(std::string& out, char32_t code);

// Text shown in a terminal, which counts characters of UTF-8, not bytes.
/// Characters (not bytes) of a UTF-8 text.
size_t CharCount(std::string_view text);
/// The byte length of the first chars characters.
size_t BytesForChars(std::string_view text, size_t chars);
/// Lines of at most width characters, broken at blanks where possible; every occurrence of
/// breaks starts a new line too.
std::vector<std::string> WrapLines(std::string_view text, size_t width, std::string_view breaks);

/// The text with every control character but line feed and tab written visibly ("\x1b",
/// "\r", "\u009b"), and bytes that are not UTF-8 as "\xNN"; CR LF becomes LF. Text from outside
/// (a subject, a header) goes through it before it reaches a terminal, so that no escape
/// sequence in it is ever run by the terminal.
std::string VisibleText(std::string_view text);
/// VisibleText on one line: line breaks and tabs become blanks.
std::string OneLineText(std::string_view text);

}  // namespace quillora
