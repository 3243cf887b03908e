// Mail messages in and out: reading RFC 5322 / MIME into item data, and writing a mail item as a
// message ready for submission. Both go through the mail codec module (GMime), loaded on first
// use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pim/mail_text.h"
#include "pim/store.h"

namespace quillora::pim {

/// Reads a message into the data of a received mail: sender, recipients, subject and dates
/// (decoded to UTF-8), the text and HTML bodies, and every other part as an attachment with a
/// plain file name. Error (one line) when the bytes are not a mail message.
ItemData ParseMessage(std::string_view bytes);

/// The addresses a mail goes to (To, Cc and Bcc), for the submission envelope.
std::vector<std::string> EnvelopeRecipients(const ItemData& mail);

/// The message as RFC 5322 bytes: 7-bit transfer encodings, CRLF line ends, Bcc left out.
std::string BuildMessage(const ItemData& mail, const std::vector<std::string>& attachment_bytes,
                         std::string_view from_name, std::string_view from_address);

}  // namespace quillora::pim
