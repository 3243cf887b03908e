// String tables: entries load exactly as the programs show them; unknown numbers give "".
#include "resources/strings.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

TEST(Strings, EntriesLoadExactly) {
  EXPECT_EQ(LoadString(StringTableId::kQuilsa, 33),
            "I'm sorry, <YourName>, but I need Microsoft Outlook to do that for you.");
  EXPECT_TRUE(HasString(StringTableId::kQuilsa, 33));
  EXPECT_EQ(LoadString(StringTableId::kQLSetup, 1001), "Setup Message");
}

TEST(Strings, UnknownNumbersAreEmpty) {
  EXPECT_EQ(LoadString(StringTableId::kQuilsa, 999999), "");
  EXPECT_FALSE(HasString(StringTableId::kQuilsa, 999999));
  EXPECT_FALSE(HasString(StringTableId::kQuilsa, -1));
  EXPECT_FALSE(HasString(StringTableId::kQLSetup, 33));  // each program has its own table
}

}  // namespace
}  // namespace quillora
