// Texts of mail that need no mail library: attachment file names and HTML bodies as plain text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillora::pim {

/// A plain file name from a name found in mail or given by a user: folder parts, control
/// characters and leading dots removed ("../x" gives "x", "a/b" gives "b"); "attachment" when
/// nothing is left.
std::string SafeFileName(std::string_view name);

/// The text a reader sees in an HTML body: tags, comments and the contents of head, style and
/// script removed; white space run together as a browser does (kept inside pre); paragraphs,
/// line breaks, rows and list entries on lines of their own; character references and the
/// common named entities read as UTF-8. Stops once max_characters characters are written.
std::string HtmlToText(std::string_view html, size_t max_characters = std::string_view::npos);

}  // namespace quillora::pim
