// Inside the mail codec module: the operations its function table wraps. Each throws pim::Error
// with one line on failure; the table catches it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pim/mail_codec.h"

namespace quillora::pim::codec {

/// Reads a message into the data of a received mail; clock gives the received time (and the
/// sent time when the message has no date). Error when the bytes are not a mail message.
ItemData ParseMessage(std::string_view bytes, ClockFunction clock);

/// Writes the message as RFC 5322 bytes, dated by clock, into sink, reading the attachments
/// through read. Error when an attachment cannot be read or the sink stops the writing.
void WriteMessage(const ItemData& mail, AttachmentReader read, void* read_context,
                  std::string_view from_name, std::string_view from_address, ClockFunction clock,
                  MessageSink sink, void* sink_context);

/// Writes a .msg compound file at a host path. Error when it cannot be written or finished.
void WriteMsgFile(const MsgFileData& data, const std::string& host_path);

}  // namespace quillora::pim::codec
