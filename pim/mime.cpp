// Mail messages in and out through the mail codec module, and the submission envelope.
#include "pim/mime.h"

#include "pim/mail_codec_loader.h"
#include "platform/clock.h"

namespace quillora::pim {

ItemData ParseMessage(std::string_view bytes) {
  const MailCodecApi& codec = MailCodec();
  ItemData item;
  std::string error;
  if (!codec.parse_message(bytes, platform::Now, &item, &error)) throw Error(error);
  return item;
}

std::vector<std::string> EnvelopeRecipients(const ItemData& mail) {
  std::vector<std::string> out;
  for (const auto& r : mail.recipients) {
    if (!r.address.empty()) out.push_back(r.address);
  }
  return out;
}

std::string BuildMessage(const ItemData& mail, const std::vector<std::string>& attachment_bytes,
                         std::string_view from_name, std::string_view from_address) {
  const MailCodecApi& codec = MailCodec();
  std::string message, error;
  if (!codec.build_message(mail, attachment_bytes, from_name, from_address, platform::Now, &message,
                           &error))
    throw Error(error);
  return message;
}

}  // namespace quillora::pim
