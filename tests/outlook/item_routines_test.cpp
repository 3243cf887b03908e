// The routines the item, sending and filing functions share: reply prefixes, file names made
// from subjects (and kept inside their folder), path macros and the received-item test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "outlook_fixture.h"
#include "platform/files.h"

namespace quillora::outlook {

// Reaches the routines scripts cannot call.
class ItemCommandsTestPeer {
 public:
  static std::string Strip(std::string_view t) { return QLOutlook::StripReplyPrefix(t); }
  static std::string FileName(std::string_view t) { return QLOutlook::SubjectToFileName(t); }
  static bool Plain(std::string_view t) { return QLOutlook::IsPlainFileName(t); }
  static std::string Expand(const QLOutlook& o, std::string_view t) { return o.ExpandPath(t); }
  static bool Received(const pim::ItemPtr& item) { return QLOutlook::IsReceivedItem(item); }
};

namespace {

using Peer = ItemCommandsTestPeer;

TEST(StripReplyPrefixTest, DropsEveryTwoLetterPrefix) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"RE: FW: Lunch", "Lunch"}, {"Fwd: Lunch", "Fwd: Lunch"}, {"RE: ", ""},
      {"RE:Lunch", "RE:Lunch"},   {"Lunch", "Lunch"},           {"", ""},
      {"AW: RE: ", ""},           {"12: 30 train", "30 train"},  // any two characters count
  };
  for (const auto& c : cases) EXPECT_EQ(Peer::Strip(c.in), c.out) << c.in;
}

TEST(SubjectToFileNameTest, ReplacesAndRemovesAsTheClientDoes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"RE: Budget 1/2", "Budget 1 - 2"}, {"a\\b:c", "a - b - c"}, {"Why? *Now*", "Why Now"},
      {"FW: RE: Plan", "Plan"},           {"Lunch", "Lunch"},
  };
  for (const auto& c : cases) EXPECT_EQ(Peer::FileName(c.in), c.out) << c.in;
}

// Before, a subject such as "..", or one holding NUL or "|", gave a name that named the folder
// above or could not be created; every name is now one plain name inside its folder.
TEST(SubjectToFileNameTest, HostileSubjectsStayInsideTheFolder) {
  const std::string hostile[] = {
      "../../etc/passwd",
      "..\\..\\boot.ini",
      "/etc/shadow",
      "C:\\Windows\\win.ini",
      std::string("a\0b", 3),
      "..",
      "...",
      ". .",
      std::string(300, 'x'),
      "<a>|\"b\"\t\r\n",
      "RE: ..",
      std::string(150, 'e') + std::string(100, '\xC3') /* cut mid-character */};
  std::string folder = std::filesystem::temp_directory_path() / "quillora_names";
  for (const std::string& subject : hostile) {
    std::string name = Peer::FileName(subject);
    SCOPED_TRACE(name);
    EXPECT_LE(name.size(), 200u);
    EXPECT_EQ(name.find_first_of(std::string("/\\:\0|<>\"", 8)), std::string::npos);
    EXPECT_NE(name, "..");
    EXPECT_NE(name, ".");
    if (!name.empty()) {
      EXPECT_TRUE(Peer::Plain(name));
      std::filesystem::path joined = std::filesystem::path(folder) / (name + ".msg");
      EXPECT_EQ(joined.lexically_normal().parent_path(), std::filesystem::path(folder));
    }
  }
  EXPECT_EQ(Peer::FileName(".."), "");
  EXPECT_EQ(Peer::FileName(std::string(300, 'x')), std::string(200, 'x'));
  // A cut never leaves half a character behind.
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";  // é
  std::string cut = Peer::FileName(accents);
  EXPECT_EQ(cut.size(), 200u);
  EXPECT_EQ(cut.substr(198), "\xC3\xA9");
}

TEST(IsPlainFileNameTest, AcceptsOnlyNamesThatStayWhereTheyAreJoined) {
  EXPECT_TRUE(Peer::Plain("Lunch.msg"));
  EXPECT_TRUE(Peer::Plain("...and more.msg"));
  for (const std::string& bad :
       {std::string(""), std::string("a/b.msg"), std::string("..\\x.msg"), std::string(".."),
        std::string(". . "), std::string("C:x.msg"), std::string("a\0b", 3),
        std::string(300, 'x') + ".msg", std::string("Why?.msg"), std::string("a|b")}) {
    EXPECT_FALSE(Peer::Plain(bad)) << bad;
  }
}

class ExpandPathTest : public OutlookTest {};

TEST_F(ExpandPathTest, ReadsRootPathAndWinPathInAnyCase) {
  program_.root_path = "C:\\Quillora";
  setenv("windir", "C:\\WINDOWS", 1);
  QLOutlook o(program_);
  EXPECT_EQ(Peer::Expand(o, "RootPath\\Templates\\Letter.txt"),
            "C:\\Quillora\\Templates\\Letter.txt");
  EXPECT_EQ(Peer::Expand(o, "x:\\junk\\ROOTPATH\\a.txt"), "C:\\Quillora\\a.txt");
  EXPECT_EQ(Peer::Expand(o, "winpath\\Notepad.exe"), "C:\\WINDOWS\\Notepad.exe");
  // RootPath is looked for first.
  EXPECT_EQ(Peer::Expand(o, "WinPath RootPath\\b"), "C:\\Quillora\\b");
  EXPECT_EQ(Peer::Expand(o, "C:\\Mail\\a.txt"), "C:\\Mail\\a.txt");
  EXPECT_EQ(Peer::Expand(o, ""), "");
  unsetenv("windir");
}

class IsReceivedItemTest : public OutlookTest {};

TEST_F(IsReceivedItemTest, TellsReceivedFromComposedItems) {
  pim::MailItemPtr received = Deliver("Hello");
  EXPECT_TRUE(Peer::Received(received));
  auto draft = App().CreateItem(pim::olMailItem);
  draft->SetSubject("Draft");
  draft->Save();
  EXPECT_FALSE(Peer::Received(draft));  // never received: its received time is the no-date value
  // An item class without a received time cannot be read: true.
  auto contact = App().CreateItem(pim::olContactItem);
  EXPECT_TRUE(Peer::Received(contact));
  EXPECT_TRUE(Peer::Received(nullptr));
}

}  // namespace
}  // namespace quillora::outlook
