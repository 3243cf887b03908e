// Reading mbox files: the messages one after another, as mail programs store them in one file.
//
// Every line that begins with "From " starts a message and is not part of it; within a message,
// a line of one or more ">" followed by "From " loses one ">" (the quoting of the mboxrd form,
// which also undoes the older form's quoting of "From " lines). The blank line that ends each
// message before the next separator is dropped. Messages are read from a stream one at a time,
// so an mbox of any size is read in the room of its largest message, and a message larger than
// the limit is passed over without being held.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace quillora::pim {

/// True when the first bytes of a file are those of an mbox (a "From " line).
bool LooksLikeMbox(std::string_view start);

/// One message of an mbox.
struct MboxMessage {
  long number = 0;         // 1 for the first message
  std::string bytes;       // empty when too_large
  std::uint64_t size = 0;  // the message's bytes, counted also when too large
  bool too_large = false;  // larger than the reader's limit: its bytes were not kept
};

class MboxReader {
 public:
  /// Reads from in; messages larger than limit bytes are reported too large.
  MboxReader(std::istream& in, std::uint64_t limit);
  /// The next message; false at the end of the stream.
  bool Next(MboxMessage& message);

 private:
  bool ReadLine(std::string& line);
  std::istream& in_;
  std::uint64_t limit_;
  long number_ = 0;
  bool started_ = false;  // the first separator has been read
  bool at_end_ = false;
};

}  // namespace quillora::pim
