// String tables: entries load exactly as the programs show them; unknown numbers give "".
#include "resources/strings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace quillora {
namespace {

TEST(Strings, EntriesLoadExactly) {
  const struct {
    StringTableId table;
    int number;
    const char* want;
  } cases[] = {
      {StringTableId::kQuilsa, 33,
       "I'm sorry, <YourName>, but I need Microsoft Outlook to do that for you."},
      {StringTableId::kQuilsa, 51,
       "The latest price per share for <Stock> is <Price>, <YourName>, <Change>|Do you want a "
       "full stock price report?"},
      {StringTableId::kQuilsa, 74, "Don't forget, <YourName>.  Here are your appointments for "},
      {StringTableId::kQuilsa, 147,
       "I've made the folder you've selected your default ~ folder, <YourName>."},
      {StringTableId::kQLSetup, 1001, "Setup Message"},
      {StringTableId::kQLSetup, 1,
       "Hello, <YourName>!  Let me help you with this installation . . ."},
      {StringTableId::kQLSetup, 401, "Cannot read drive "},                  // trailing blank
      {StringTableId::kQLSetup, 444, "  The file could not be installed."},  // leading blanks
      {StringTableId::kQLSetup, 463, "Microsoft Shared\\"},                  // escaped backslash
      {StringTableId::kQLSetup, 2209, "\\/:*?\"<>|"},
      {StringTableId::kQLSetup, 505, "|1 Setup"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoadString(c.table, c.number), c.want) << c.number;
    EXPECT_TRUE(HasString(c.table, c.number)) << c.number;
  }
}

TEST(Strings, UnknownNumbersAreEmpty) {
  EXPECT_EQ(LoadString(StringTableId::kQuilsa, 999999), "");
  EXPECT_FALSE(HasString(StringTableId::kQuilsa, 999999));
  EXPECT_FALSE(HasString(StringTableId::kQuilsa, -1));
  EXPECT_FALSE(HasString(StringTableId::kQLSetup, 33));  // each program has its own table
  EXPECT_NE(LoadString(StringTableId::kQuilsa, 1), LoadString(StringTableId::kQLSetup, 1));
}

// Every line of the table files is a comment or an entry that loads; a mistyped line (a blank
// instead of the tab, a stray letter in the number) would otherwise vanish without a word.
TEST(Strings, EveryLineOfTheTablesIsAnEntry) {
  const struct {
    const char* file;
    StringTableId table;
  } tables[] = {{"quilsa.strings", StringTableId::kQuilsa},
                {"qlsetup.strings", StringTableId::kQLSetup}};
  for (const auto& t : tables) {
    std::ifstream in(std::string(QUILLORA_SOURCE_DIR) + "/resources/" + t.file);
    ASSERT_TRUE(in) << t.file;
    std::string line;
    int entries = 0;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const size_t tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos) << t.file << ": " << line;
      const std::string number = line.substr(0, tab);
      ASSERT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << line;
      EXPECT_TRUE(HasString(t.table, std::stoi(number))) << line;
      ++entries;
    }
    EXPECT_GT(entries, 0) << t.file;
  }
}

}  // namespace
}  // namespace quillora
