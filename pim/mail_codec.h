// The mail codec's function table: what the separately loaded module (GMime, libgsf, glib) does
// for pim/, over plain data.
//
// The module is built from pim/codec/ and loaded by mail_codec_loader on first use, so that a
// run that never reads or writes mail never maps those libraries. Its functions never throw:
// a failure comes back as false with one line in *error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.h"
#include "pim/item_data.h"

namespace quillora::pim {

/// Raised whenever the table or the data it takes changes, so that a stale module is refused.
constexpr int kMailCodecVersion = 2;

/// The property types a .msg file holds.
enum MsgPropType : std::uint16_t {
  kMsgInt32 = 0x0003,
  kMsgBool = 0x000B,
  kMsgTime = 0x0040,
  kMsgUnicode = 0x001F,
  kMsgBinary = 0x0102,
};

/// One property of a .msg storage: a UTF-8 text (kMsgUnicode), bytes (kMsgBinary), a number
/// (kMsgInt32, kMsgBool) or a local date (kMsgTime).
struct MsgProp {
  std::uint16_t id = 0;
  std::uint16_t type = kMsgInt32;
  std::string text;
  std::uint32_t number = 0;
  Date date{};
};

/// A message file's contents: the message's properties (sorted by id), and those of each
/// recipient and each attachment.
struct MsgFileData {
  std::vector<MsgProp> message;
  std::vector<std::vector<MsgProp>> recipients;
  std::vector<std::vector<MsgProp>> attachments;
};

/// The program clock, read by the codec only where the date of a mail needs it.
using ClockFunction = Date (*)();

/// Copies up to size bytes of attachment `index` from offset into buffer: the count copied (0 at
/// its end), or -1 when it cannot be read.
using AttachmentReader = long long (*)(void* context, size_t index, std::uint64_t offset,
                                       char* buffer, size_t size);
/// Takes the next piece of a message being written; false stops the writing.
using MessageSink = bool (*)(void* context, const char* data, size_t size);

struct MailCodecApi {
  int version;
  /// Reads an RFC 5322 / MIME message into *item, as ParseMessage describes.
  bool (*parse_message)(std::string_view bytes, ClockFunction now, ItemData* item,
                        std::string* error) noexcept;
  /// Writes a mail as RFC 5322 bytes, as BuildMessage describes, piece by piece into sink; the
  /// attachments stored by value are read piece by piece through read. Holds no more than a
  /// few pieces of the message or of an attachment at a time.
  bool (*write_message)(const ItemData& mail, AttachmentReader read, void* read_context,
                        std::string_view from_name, std::string_view from_address,
                        ClockFunction now, MessageSink sink, void* sink_context,
                        std::string* error) noexcept;
  /// Writes an Outlook .msg compound file at a host path.
  bool (*write_msg_file)(const MsgFileData& data, const std::string& host_path,
                         std::string* error) noexcept;
  /// Compares two UTF-8 texts after Unicode case folding: -1, 0 or 1.
  int (*compare_no_case)(const char* a, int length_a, const char* b, int length_b) noexcept;
  /// A local date and time as a UTC stamp "YYYYMMDDTHHMMSSZ"; "" when that local time does not
  /// exist.
  bool (*utc_stamp)(const DateParts& local, std::string* stamp) noexcept;
  /// UTF-8 as UTF-16 code units, up to the first NUL; false (and nothing) when it is not valid
  /// UTF-8.
  bool (*utf8_to_utf16)(std::string_view text, std::u16string* out) noexcept;
};

}  // namespace quillora::pim

/// The module's entry point: its function table (never null).
extern "C" const quillora::pim::MailCodecApi* QuilloraMailCodec();
