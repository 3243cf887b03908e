// The mbox reader: where messages begin and end, the unquoting of "From " lines, and messages
// over the size limit.
#include "pim/mbox.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace quillora::pim {
namespace {

// Runs mbox text from a string through MboxReader and compares the messages it yields, in order,
// with those expected. One MboxMessage is refilled by each Next() until that returns false. A
// message over the limit becomes a marker with its size, so a single list shows both kept and
// refused messages.
std::vector<std::string> Read(const std::string& text, std::uint64_t limit = 1 << 20) {
  std::istringstream in(text);
  MboxReader reader(in, limit);
  std::vector<std::string> messages;
  MboxMessage message;
  while (reader.Next(message)) {
    messages.push_back(message.too_large ? "<too large: " + std::to_string(message.size) + ">"
                                         : message.bytes);
  }
  return messages;
}

TEST(MboxTest, SplitsAtFromLinesAndUnquotesThem) {
  struct Case {
    const char* id;
    std::string mbox;
    std::vector<std::string> messages;
  };
  // One blank line before a separator or the end of the file belongs to the mbox format and is
  // dropped, so "body\n\n\n" gives "body\n\n". Unquoting takes one > from ">>From" and leaves ">
  // From" alone, as a space follows its >.
  const Case cases[] = {
      {"two messages",
       "From a@x Mon Dec 21 09:00:00 2026\nSubject: one\n\nHello\n\n"
       "From b@x Mon Dec 21 09:01:00 2026\nSubject: two\n\nBye\n",
       {"Subject: one\n\nHello\n", "Subject: two\n\nBye\n"}},
      {"quoted From lines lose one >",
       "From a@x Mon Dec 21 09:00:00 2026\nSubject: q\n\n>From here\n>>From there\n> From not\n",
       {"Subject: q\n\nFrom here\n>From there\n> From not\n"}},
      {"CRLF line ends",
       "From a@x Mon Dec 21 09:00:00 2026\r\nSubject: c\r\n\r\nHi\r\n\r\nFrom b@x\r\nSubject: "
       "d\r\n",
       {"Subject: c\r\n\r\nHi\r\n", "Subject: d\r\n"}},
      {"text before the first separator is no message",
       "junk\nmore\nFrom a@x\nSubject: e\n",
       {"Subject: e\n"}},
      {"an empty file", "", {}},
      {"an empty message", "From a@x\nFrom b@x\nSubject: f\n", {"", "Subject: f\n"}},
      {"blank lines inside are kept", "From a@x\nS: g\n\n\nbody\n\n\n", {"S: g\n\n\nbody\n\n"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.mbox), c.messages) << c.id;
}

TEST(MboxTest, AMessageOverTheLimitIsCountedButNotKept) {
  // The size is 5001: 5000 letters and their line end, without the blank line before the next
  // separator. The message after it must still be read whole.
  std::string big(5000, 'x');
  auto messages =
      Read("From a@x\nSubject: small\n\nok\n\nFrom b@x\n" + big + "\n\nFrom c@x\nS: last\n", 1000);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "Subject: small\n\nok\n");
  EXPECT_EQ(messages[1], "<too large: 5001>");
  EXPECT_EQ(messages[2], "S: last\n");
}

TEST(MboxTest, LooksLikeAnMboxOnlyWithAFromLineFirst) {
  // The space after "From" decides: a mail header has a colon there.
  EXPECT_TRUE(LooksLikeMbox("From a@x Mon Dec 21"));
  EXPECT_FALSE(LooksLikeMbox("From: a@x\r\n"));
  EXPECT_FALSE(LooksLikeMbox("Subject: x"));
  EXPECT_FALSE(LooksLikeMbox(""));
}

}  // namespace
}  // namespace quillora::pim
