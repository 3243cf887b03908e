// How the store keeps a message as received: packed small, given back byte for byte.
//
// Internal to pim/. A received message is kept beside its parsed parts, and most of its bytes
// are those parts again: the text of the body, and attachments in base64. A packed message is
// the message with the base64 text of each stored attachment cut out (the attachment row holds
// those bytes already), compressed with zstd. Unpacking encodes the attachments again, as the
// message had them (its line length and line ends), and puts them back where they were cut. A
// cut is made only when that encoding gives the very text of the message back, so unpacking
// always returns the original bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::pim {

/// A stored attachment the packing may refer to: its row (or, for a message packed before its
/// attachments have rows, its position) and its bytes.
struct AttachmentRef {
  std::int64_t rowid = 0;
  std::string_view data;
};

/// A message as the store keeps it: blob in the raw column, packing in raw_packing. An empty
/// packing means the blob is the message as is (how rows were kept before packing).
struct PackedMessage {
  std::string blob;
  std::string packing;
};

PackedMessage PackMessage(std::string_view message, const std::vector<AttachmentRef>& attachments);

/// The message as received. attachment gives the bytes of an attachment row. Error when the
/// blob is damaged or a row it needs is gone.
std::string UnpackMessage(std::string_view blob, std::string_view packing,
                          const std::function<std::string(std::int64_t rowid)>& attachment);

/// Packs a parsed message's raw bytes, its cuts naming attachments by position; for work done
/// before the store gives the attachments rows (on other threads than the writer's).
PackedMessage PackByPosition(std::string_view message, const std::vector<std::string_view>& data);

/// The packing with each position replaced by row_of_position[position]. Error when a position
/// is out of range.
std::string NumberPackingRows(std::string_view packing,
                              const std::vector<std::int64_t>& row_of_position);

/// The attachment rows a packed message needs to be unpacked.
std::vector<std::int64_t> PackedAttachmentRows(std::string_view packing);

/// A long body text as the store keeps it: compressed, in a blob (a column that holds text is
/// the text itself, as rows were kept before). Texts shorter than kMinPackedText stay text.
constexpr size_t kMinPackedText = 200;
std::string PackText(std::string_view text);
/// The text of a packed blob. Error when it is damaged.
std::string UnpackText(std::string_view blob);
/// The size of the text a packed blob holds, read from its header without unpacking it. Error
/// when the blob is damaged.
size_t PackedTextSize(std::string_view blob);

/// Base64 of data in lines of line_length characters (a multiple of 4), separated by eol, with
/// no line end after the last line.
std::string EncodeBase64Lines(std::string_view data, size_t line_length, std::string_view eol);

}  // namespace quillora::pim
