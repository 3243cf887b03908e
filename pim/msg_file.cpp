// Outlook message files (.msg): the item's properties gathered here, written by the mail codec
// module (libgsf) as an OLE2 compound file.
#include <algorithm>
#include <utility>
#include <vector>

#include "common/dates.h"
#include "pim/mail_codec.h"
#include "pim/mail_codec_loader.h"
#include "pim/objects.h"
#include "platform/files.h"

namespace quillora::pim {
namespace {

// Turns an item into lists of typed properties, one for the message and one for each recipient and
// attachment, and has the codec write them to a file. The small builders fill the one value slot
// their type uses and leave the others empty. Everything is read from the item before the codec is
// fetched and the file is begun, so an attachment that cannot be read stops the work before any
// writing; the bytes of stored attachments are all in memory together.
MsgProp Text(std::uint16_t id, std::string_view text) {
  return {id, kMsgUnicode, std::string(text), 0, Date{}};
}
MsgProp Binary(std::uint16_t id, std::string bytes) {
  return {id, kMsgBinary, std::move(bytes), 0, Date{}};
}
MsgProp Int(std::uint16_t id, std::uint32_t v) { return {id, kMsgInt32, "", v, Date{}}; }
MsgProp Time(std::uint16_t id, Date d) { return {id, kMsgTime, "", 0, d}; }
// Compares ids alone, so an id should occur once in a list: std::sort keeps no fixed order between
// equals.
bool ById(const MsgProp& a, const MsgProp& b) { return a.id < b.id; }

}  // namespace

void WriteMsgFile(Item& item, const std::string& host_path) {
  ItemCore& core = CoreOf(item);
  ItemData& data = core.Data();
  std::vector<MsgProp> props = {
      Text(0x001A, item.MessageClass()),
      Text(0x0037, item.Subject()),
      Text(0x0070, item.ConversationTopic()),
      Text(0x1000, item.Body()),
      Int(0x0017, static_cast<std::uint32_t>(item.Importance())),
      Int(0x340D, 0x00040000),  // the store holds Unicode texts
      Time(0x3007, item.CreationTime()),
      Time(0x3008, item.LastModificationTime()),
  };
  if (!item.Categories().empty()) props.push_back(Text(0x0E1D, item.Categories()));
  // Other kinds of item keep just the common properties above.
  if (auto mail = dynamic_cast<MailItem*>(&item)) {
    props.push_back(Text(0x0C1A, mail->SenderName()));
    props.push_back(Text(0x0042, mail->SenderName()));
    props.push_back(Text(0x0C1F, mail->SenderEmailAddress()));
    props.push_back(Text(0x0C1E, "SMTP"));
    props.push_back(Text(0x0E04, mail->To()));
    props.push_back(Text(0x0E03, mail->CC()));
    props.push_back(Text(0x0E02, mail->BCC()));
    // A date that is not set is left out instead of being written as a time.
    if (!IsNoDate(mail->SentOn())) props.push_back(Time(0x0039, mail->SentOn()));
    if (!IsNoDate(mail->ReceivedTime())) props.push_back(Time(0x0E06, mail->ReceivedTime()));
    props.push_back(Int(0x0E07, mail->UnRead() ? 0 : 1));  // message flags: read
    if (!mail->HTMLBody().empty()) props.push_back(Binary(0x1013, mail->HTMLBody()));
  }
  std::sort(props.begin(), props.end(), ById);

  // Contacts, notes and posts are written with no recipients, even if their data holds some.
  size_t recipients = data.item_type == olContactItem || data.item_type == olNoteItem ||
                              data.item_type == olPostItem
                          ? 0
                          : data.recipients.size();
  MsgFileData file;
  file.message = std::move(props);
  for (size_t i = 0; i < recipients; ++i) {
    const RecipientData& r = data.recipients[i];
    // Already in ascending id order, 0x0C15 to 0x39FE, so this list is not sorted; a new property
    // must go in at its place.
    file.recipients.push_back({Int(0x0C15, static_cast<std::uint32_t>(r.type)),
                               Int(0x3000, static_cast<std::uint32_t>(i)), Text(0x3001, r.name),
                               Text(0x3002, "SMTP"), Text(0x3003, r.address),
                               Text(0x39FE, r.address)});
  }
  for (size_t i = 0; i < data.attachments.size(); ++i) {
    const AttachmentData& a = data.attachments[i];
    std::vector<MsgProp> ap = {Int(0x0E21, static_cast<std::uint32_t>(i)),
                               Text(0x3001, a.display_name),
                               Text(0x3704, a.file_name),
                               Text(0x3707, a.file_name),
                               Int(0x370B, static_cast<std::uint32_t>(a.position)),
                               Int(0x3705, a.type == olByReference ? 2 : 1)};
    // The value under 0x3705 must agree with this branch: 2 goes with a path alone, 1 with the
    // bytes themselves. For a reference the bytes are never fetched.
    if (a.type == olByReference) {
      ap.push_back(Text(0x370D, a.path));
    } else {
      ap.push_back(Binary(0x3701, core.AttachmentBytes(i)));
    }
    // Needed because 0x3705 is listed after 0x370B, and 0x3701 is appended last.
    std::sort(ap.begin(), ap.end(), ById);
    file.attachments.push_back(std::move(ap));
  }
  const MailCodecApi& codec = MailCodec();
  std::string error;
  // Written beside the target and renamed into place once on disk, as every saved file is.
  bool written = platform::WriteFileAtomicBy(host_path, [&](const std::string& temp) {
    // A codec failure is thrown with its own reason; the general error below covers a false result
    // from the atomic write.
    if (!codec.write_msg_file(file, temp, &error)) throw Error(error);
    return true;
  });
  if (!written) throw Error("cannot write " + host_path);
}

}  // namespace quillora::pim
