// Texts of mail that need no mail library: attachment file names and HTML bodies as plain text.
#pragma once

#include <string>
#include <string_view>

namespace quillora::pim {

/// A plain file name from a name found in mail or given by a user: folder parts, control
/// characters and leading dots removed ("../x" gives "x", "a/b" gives "b"); "attachment" when
/// nothing is left.
std::string SafeFileName(std::string_view name);

/// Text of an HTML body with its tags removed and its entities for <, >, & and quotes read.
std::string HtmlToText(std::string_view html);

}  // namespace quillora::pim
