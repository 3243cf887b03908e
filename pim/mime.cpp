// Mail messages in and out through the mail codec module, and the submission envelope.
//
// A message is written piece by piece: the codec reads each attachment through the caller's
// source and hands the encoded message over as it goes. BuildMessage collects the pieces into
// one text; MessageReader lets a transport take them from a writer on a thread of its own, so
// that sending a large file holds neither the file nor its encoding whole.
#include "pim/mime.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "pim/mail_codec_loader.h"
#include "platform/clock.h"

namespace quillora::pim {
namespace {

// The caller's functions behind the codec's plain function pointers. An exception never passes
// through the codec: it is kept here and thrown again once the codec has returned.
struct Callbacks {
  const AttachmentSource* source;
  const MessagePieces* take;
  std::string error;
};

long long ReadPiece(void* context, size_t index, std::uint64_t offset, char* buffer, size_t size) {
  auto* c = static_cast<Callbacks*>(context);
  try {
    return static_cast<long long>((*c->source)(index, offset, buffer, size));
  } catch (const std::exception& e) {
    c->error = e.what();
  } catch (...) {
    c->error = "an attachment could not be read";
  }
  return -1;
}

bool TakePiece(void* context, const char* data, size_t size) {
  auto* c = static_cast<Callbacks*>(context);
  try {
    if ((*c->take)(std::string_view(data, size))) return true;
    c->error = "the writing of the message was stopped";
  } catch (const std::exception& e) {
    c->error = e.what();
  } catch (...) {
    c->error = "the message could not be handed on";
  }
  return false;
}

}  // namespace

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

void WriteMessage(const ItemData& mail, const AttachmentSource& source, std::string_view from_name,
                  std::string_view from_address, const MessagePieces& take) {
  const MailCodecApi& codec = MailCodec();
  Callbacks callbacks{&source, &take, ""};
  std::string error;
  if (!codec.write_message(mail, ReadPiece, &callbacks, from_name, from_address, platform::Now,
                           TakePiece, &callbacks, &error))
    throw Error(callbacks.error.empty() ? error : callbacks.error);
}

std::string BuildMessage(const ItemData& mail, const std::vector<std::string>& attachment_bytes,
                         std::string_view from_name, std::string_view from_address) {
  AttachmentSource source = [&](size_t index, std::uint64_t offset, char* buffer, size_t size) {
    if (index >= attachment_bytes.size()) return size_t{0};
    const std::string& bytes = attachment_bytes[index];
    if (offset >= bytes.size()) return size_t{0};
    size_t n = std::min<std::uint64_t>(size, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, n);
    return n;
  };
  std::string message;
  WriteMessage(mail, source, from_name, from_address, [&](std::string_view piece) {
    message.append(piece);
    return true;
  });
  return message;
}

// What the writer and the reader of a message share: the pieces written and not yet read, and
// how the writing ended.
struct MessageReader::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> pieces;
  size_t first_read = 0;  // bytes of pieces.front() already read
  size_t queued = 0;      // bytes written and not yet read
  bool finished = false;  // the writer has returned
  bool stopped = false;   // the reader has gone
  std::string error;      // why the writer failed, or ""
};

namespace {

// Pieces are collected to this size before they are handed over, and the writer waits while
// this many bytes are unread: a few megabytes at most, whatever the message.
constexpr size_t kPieceBytes = 256 * 1024;
constexpr size_t kMostQueuedBytes = 4 * kPieceBytes;

}  // namespace

MessageReader::MessageReader(std::function<void(const MessagePieces&)> write)
    : shared_(std::make_shared<Shared>()) {
  writer_ = std::thread([shared = shared_, write = std::move(write)] {
    std::string piece;
    auto hand_over = [&]() {
      std::unique_lock<std::mutex> lock(shared->mutex);
      shared->changed.wait(lock,
                           [&] { return shared->stopped || shared->queued < kMostQueuedBytes; });
      if (shared->stopped) return false;
      shared->queued += piece.size();
      shared->pieces.push_back(std::move(piece));
      piece.clear();
      piece.reserve(kPieceBytes);
      shared->changed.notify_all();
      return true;
    };
    std::string error;
    try {
      piece.reserve(kPieceBytes);
      write([&](std::string_view bytes) {
        piece.append(bytes);
        return piece.size() < kPieceBytes || hand_over();
      });
      if (!piece.empty() && !hand_over()) error = "the message was not read to its end";
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "the message could not be written";
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->finished = true;
    shared->error = error;
    shared->changed.notify_all();
  });
}

MessageReader::~MessageReader() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stopped = true;
    shared_->changed.notify_all();
  }
  if (writer_.joinable()) writer_.join();
}

size_t MessageReader::Read(char* buffer, size_t size) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  shared_->changed.wait(lock, [&] { return !shared_->pieces.empty() || shared_->finished; });
  if (shared_->pieces.empty()) {
    if (!shared_->error.empty()) throw Error(shared_->error);
    return 0;
  }
  const std::string& front = shared_->pieces.front();
  size_t n = std::min(size, front.size() - shared_->first_read);
  std::memcpy(buffer, front.data() + shared_->first_read, n);
  shared_->first_read += n;
  shared_->queued -= n;
  if (shared_->first_read == front.size()) {
    shared_->pieces.pop_front();
    shared_->first_read = 0;
  }
  shared_->changed.notify_all();
  return n;
}

}  // namespace quillora::pim
