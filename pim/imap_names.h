// IMAP folder names: modified UTF-7 (the mailbox name encoding of IMAP) to and from UTF-8, and a
// server's name split into the names of its path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::pim {

/// The UTF-8 text of a name in modified UTF-7; nullopt when it is not valid modified UTF-7 (an
/// unended or badly padded shift, a character that needed no shift, broken UTF-16).
std::optional<std::string> DecodeModifiedUtf7(std::string_view name);
/// A UTF-8 name in modified UTF-7, as it is sent to the server.
std::string EncodeModifiedUtf7(std::string_view name);

/// The names of the folders on the way to a server folder, decoded: "INBOX/Projekte/&AMQ-rger"
/// with "/" gives INBOX, Projekte, Ärger. A part that is not valid modified UTF-7 is kept as the
/// server spelled it. Without a delimiter the whole name is one part.
std::vector<std::string> RemoteFolderPath(std::string_view name, std::string_view delimiter);

}  // namespace quillora::pim
