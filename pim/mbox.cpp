// Reading mbox files.
#include "pim/mbox.h"

namespace quillora::pim {
namespace {

// Lines longer than this are read in pieces; a piece never starts a message.
constexpr size_t kLinePiece = 64 * 1024;

bool IsSeparator(std::string_view line) { return line.substr(0, 5) == "From "; }

// ">From ", ">>From ", ...: one ">" is removed.
bool IsQuotedFrom(std::string_view line) {
  size_t quotes = line.find_first_not_of('>');
  return quotes != std::string_view::npos && quotes > 0 && line.substr(quotes, 5) == "From ";
}

}  // namespace

bool LooksLikeMbox(std::string_view start) { return IsSeparator(start); }

MboxReader::MboxReader(std::istream& in, std::uint64_t limit) : in_(in), limit_(limit) {}

// One line with its "\n" (the last one may have none), or a piece of a very long line; false
// at the end of the stream.
bool MboxReader::ReadLine(std::string& line) {
  line.clear();
  char c;
  while (line.size() < kLinePiece && in_.get(c)) {
    line += c;
    if (c == '\n') break;
  }
  return !line.empty();
}

bool MboxReader::Next(MboxMessage& message) {
  if (at_end_) return false;
  std::string line;
  // Until the first separator: text before it is no message.
  while (!started_) {
    if (!ReadLine(line)) {
      at_end_ = true;
      return false;
    }
    if (IsSeparator(line) && line.back() == '\n') started_ = true;
    // A separator longer than a piece: the rest of it is dropped with the next pieces.
    while (IsSeparator(line) && line.back() != '\n' && ReadLine(line)) {
    }
  }
  message = MboxMessage{};
  message.number = ++number_;
  bool line_start = true;  // the current piece begins a line
  std::string pending;     // a blank line that may be the one before the next separator
  bool have_pending = false;
  auto add = [&](std::string_view text) {
    message.size += text.size();
    if (message.size > limit_) {
      message.too_large = true;
      message.bytes.clear();
      message.bytes.shrink_to_fit();
    } else if (!message.too_large) {
      message.bytes.append(text);
    }
  };
  for (;;) {
    if (!ReadLine(line)) {
      at_end_ = true;
      break;
    }
    bool whole_line = line.back() == '\n';
    if (line_start && IsSeparator(line)) {
      // The next message begins; its separator line is skipped whole.
      while (line.back() != '\n' && ReadLine(line)) {
      }
      have_pending = false;
      break;
    }
    if (have_pending) {
      add(pending);
      have_pending = false;
    }
    if (line_start && (line == "\n" || line == "\r\n")) {
      pending = line;
      have_pending = true;
    } else if (line_start && IsQuotedFrom(line)) {
      add(std::string_view(line).substr(1));
    } else {
      add(line);
    }
    line_start = whole_line;
  }
  // At the end of the stream the last blank line is the message's own ending, dropped too.
  return true;
}

}  // namespace quillora::pim
