// Mail messages in and out: reading RFC 5322 / MIME into item data, and writing a mail item as a
// message ready for submission. Both go through the mail codec module (GMime), loaded on first
// use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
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

/// Copies up to size bytes of attachment `index` from offset into buffer and gives the count,
/// 0 at its end; Error when it cannot be read.
using AttachmentSource =
    std::function<size_t(size_t index, std::uint64_t offset, char* buffer, size_t size)>;
/// Takes the next piece of a message; false stops the writing.
using MessagePieces = std::function<bool(std::string_view piece)>;

/// The message as BuildMessage makes it, handed to take piece by piece while it is written; the
/// attachments are read through source piece by piece, so that neither they nor the message are
/// ever held whole. Error when an attachment cannot be read or take stops the writing.
void WriteMessage(const ItemData& mail, const AttachmentSource& source, std::string_view from_name,
                  std::string_view from_address, const MessagePieces& take);

/// A message written on a thread of its own while its reader takes it, piece by piece: no more
/// than a few pieces of it are ever held, whatever its size. The writer must use nothing that the
/// reading thread uses meanwhile.
class MessageReader {
 public:
  /// Starts write on its own thread; the pieces it hands to its argument are read with Read.
  explicit MessageReader(std::function<void(const MessagePieces&)> write);
  /// Stops a writer that has not finished (its take gives false) and waits for it.
  ~MessageReader();
  MessageReader(const MessageReader&) = delete;
  MessageReader& operator=(const MessageReader&) = delete;

  /// Copies up to size bytes of the message into buffer: the count, 0 once it has all been read.
  /// Error with the writer's own error when writing failed.
  size_t Read(char* buffer, size_t size);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread writer_;
};

}  // namespace quillora::pim
