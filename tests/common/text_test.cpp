// Text helpers: 1-based positions with clipping, case-blind comparisons, Val, IsNumeric and
// URL encoding.
#include "common/text.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

// Fixes the exact behaviour of the text helpers that follow Basic conventions, where positions
// start at 1 and 0 means not found. Slicing, searching, case and list helpers come first, then
// number reading in a lenient form (Val) and a strict one (IsNumeric, ParseNumber), and last URL
// encoding. Each check calls a helper on literal input, so the order does not matter.
TEST(Text, PositionsAreOneBasedAndClipped) {
  EXPECT_EQ(Mid("Hello", 2, 3), "ell");
  EXPECT_EQ(Mid("Hello", 2), "ello");
  EXPECT_EQ(Mid("Hello", 5, 10), "o");
  EXPECT_EQ(Mid("Hello", 6), "");
  EXPECT_EQ(Mid("Hello", 0, 2), "He");  // position 0 reads as 1
  EXPECT_EQ(Mid("", 1, 1), "");
  EXPECT_EQ(Left("Hello", 2), "He");
  EXPECT_EQ(Left("Hello", 99), "Hello");
  EXPECT_EQ(Right("Hello", 3), "llo");
  EXPECT_EQ(Right("Hello", 99), "Hello");
  EXPECT_EQ(Right("Hello", 0), "");

  EXPECT_EQ(InStr("RE: RE: Lunch", "RE:"), 1u);
  // The search starts at 2 and so misses the first match, but the result still counts from the
  // beginning of the text.
  EXPECT_EQ(InStr("RE: RE: Lunch", "RE:", 2), 5u);
  EXPECT_EQ(InStr("abc", "d"), 0u);
  EXPECT_EQ(InStr("abc", "c", 4), 0u);
  EXPECT_EQ(InStr("abc", "c", 99), 0u);
  // An empty search text is found at once, at the starting position.
  EXPECT_EQ(InStr("abc", "", 2), 2u);
  EXPECT_EQ(InStr("abc", "abcd"), 0u);
  EXPECT_EQ(InStrNoCase("Fwd: Lunch", "LUNCH"), 6u);
  EXPECT_EQ(InStrNoCase("Fwd: Lunch", "lunch", 7), 0u);
  EXPECT_EQ(InStrRev("C:\\Quillora\\Outlook\\NewMail.QLS", "\\"), 20u);
  EXPECT_EQ(InStrRev("abc", "x"), 0u);
}

TEST(Text, CaseTrimAndReplace) {
  EXPECT_EQ(UCase("Mixed Case 1"), "MIXED CASE 1");
  EXPECT_EQ(LCase("Mixed Case 1"), "mixed case 1");
  EXPECT_EQ(Trim(" \t padded \t "), "padded");
  EXPECT_EQ(LTrim("  x  "), "x  ");
  EXPECT_EQ(RTrim("  x  "), "  x");
  EXPECT_EQ(Trim("\n x \n"), "\n x \n");  // only blanks and tabs
  EXPECT_EQ(ReplaceAll("a|b|c", "|", "\n"), "a\nb\nc");
  // The first two letters become one a, and scanning goes on at the third, giving aa. Scanning the
  // result again would shrink it to a.
  EXPECT_EQ(ReplaceAll("aaa", "aa", "a"), "aa");  // replaced text is not scanned again
  // An empty search text would match everywhere without moving forward, so the input comes back
  // unchanged.
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceFirst("<#> of <#>", "<#>", "3"), "3 of <#>");
  EXPECT_EQ(ReplaceFirst("abc", "", "x"), "abc");
  EXPECT_EQ(Split("a|b||c", "|"), (std::vector<std::string>{"a", "b", "", "c"}));
  // An empty text splits into one empty piece, not into none.
  EXPECT_EQ(Split("", "|"), (std::vector<std::string>{""}));
  EXPECT_EQ(Split("a, b", ", "), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Join({"a", "b", "c"}, "|"), "a|b|c");
  EXPECT_EQ(Join({}, "|"), "");
  EXPECT_TRUE(EqualsNoCase("NewMail.QLS", "newmail.qls"));
  EXPECT_FALSE(EqualsNoCase("NewMail.QLS", "newmail.qlsx"));
  // Texts equal without regard to case hash alike, bytes above ASCII included.
  EXPECT_EQ(HashNoCase("Inbox.Projects"), HashNoCase("INBOX.projects"));
  EXPECT_EQ(HashNoCase("Caf\xe9 IDEAS"), HashNoCase("caf\xe9 ideas"));
  EXPECT_NE(HashNoCase("Inbox.Projects"), HashNoCase("Inbox.Project"));
  EXPECT_NE(HashNoCase("Projects.1998"), HashNoCase("Projects.1999"));
  EXPECT_TRUE(StartsWithNoCase("RE: Lunch", "re:"));
  // The text is shorter than the prefix, so the length has to be settled before any characters are
  // compared.
  EXPECT_FALSE(StartsWithNoCase("RE", "re:"));
  EXPECT_TRUE(EndsWithNoCase("Dly0930.QLS", ".qls"));
  EXPECT_FALSE(EndsWithNoCase("qls", ".qls"));
}

// Blanks and tabs are skipped even between digits, so "1 2 3" reads as 123, and reading stops at
// the first character that cannot continue the number. Hex of up to four digits is a signed 16-bit
// value: &HFFFF is -1, while &H10000 is 65536. A bare & means octal, and D marks an exponent as E
// does. An unfinished exponent is ignored, and one too large gives 0.
TEST(Text, ValReadsTheLeadingNumberAsValDoes) {
  const struct {
    const char* text;
    double want;
  } cases[] = {
      {"  12abc", 12}, {"-3.5e2x", -350},  {"&H1F", 31},   {"&h1f", 31},
      {"&HFFFF", -1},  {"&H10000", 65536}, {"&O17", 15},   {"&17", 15},
      {"1 2 3", 123},  {" 1\t2", 12},      {"", 0},        {"abc", 0},
      {"-", 0},        {".5", 0.5},        {"1.2.3", 1.2}, {"+7", 7},
      {"1e", 1},       {"1e+", 1},         {"2D3", 2000},  {"1,234", 1},
      {"- 4", -4},     {"0930", 930},      {"1e999", 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(Val(c.text), c.want) << '"' << c.text << '"';
  }
}

// Unlike Val, one stray character or inner blank refuses the text. Grouping commas are accepted
// after a digit, where Val would stop at them, but not in front.
TEST(Text, IsNumericWantsTheWholeText) {
  const char* const numbers[] = {"12",  " 12 ",   "-3.5",    "+3",   ".5",  "5.",
                                 "1e5", "1.5E-3", "1,234.5", "&H1F", "0930"};
  for (const char* text : numbers) EXPECT_TRUE(IsNumeric(text)) << text;
  const char* const others[] = {"",   " ",   "12abc", "1 2", "-",  ".",    "1e",
                                "&H", "&HG", "1.2.3", "abc", ",5", "1e999"};
  for (const char* text : others) EXPECT_FALSE(IsNumeric(text)) << text;
  EXPECT_DOUBLE_EQ(*ParseNumber("1,234.5"), 1234.5);
  EXPECT_DOUBLE_EQ(*ParseNumber(" -2E2 "), -200);
}

TEST(Text, UrlEncodeKeepsOnlyTheUnreservedCharacters) {
  // The input is a std::string so that one case can hold a zero byte; its length of 4 is given
  // because a plain literal would end there.
  struct Case {
    std::string text, want;
  };
  // The neighbours catch a range that is off by one: @ and [ enclose A to Z, the backquote and {
  // enclose a to z, and / and : enclose 0 to 9. A blank becomes %20, not a plus sign.
  const Case cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      // the neighbours of the kept ranges, and the reserved and sub-delimiter characters
      {"@[`{/:", "%40%5B%60%7B%2F%3A"},
      {"a b+c&d=e?f#g%h", "a%20b%2Bc%26d%3De%3Ff%23g%25h"},
      {"!*'()", "%21%2A%27%28%29"},
      {std::string("\0\x01\x1F\x7F", 4), "%00%01%1F%7F"},
      {"\x80\xFF", "%80%FF"},                  // hex digits upper-case
      {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},  // UTF-8 byte by byte
      {"BRK.B", "BRK.B"},
      {"^DJI", "%5EDJI"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.text), c.want) << '"' << c.text << '"';
}

}  // namespace
}  // namespace quillora
