// The mail codec module: found in the folders searched, and a module that is missing or is not
// the codec gives one line naming its file instead of a crash.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pim/ical_codec_loader.h"
#include "pim/mail_codec_loader.h"
#include "pim/pim_helpers.h"
#include "platform/files.h"
#include "platform/module_loader.h"

namespace quillora::pim::testing {
namespace {

using MailCodecTest = PimTest;

TEST_F(MailCodecTest, AMissingOrForeignModuleFailsWithOneLineNamingIt) {
  std::string empty = home_ + "/empty", foreign = home_ + "/foreign";
  platform::CreateFolderPath(empty);
  platform::CreateFolderPath(foreign);
  platform::WriteFileAtomic(foreign + "/" + kMailCodecFile, "not a shared object\n");
  struct Case {
    std::vector<std::string> folders;
    std::string want;  // the start of the error
  };
  const Case cases[] = {
      {{empty}, "cannot load the mail codec " + empty + "/" + kMailCodecFile + ": "},
      {{empty, foreign}, "cannot load the mail codec " + foreign + "/" + kMailCodecFile + ": "},
  };
  for (const auto& c : cases) {
    MailCodecLoad load = LoadMailCodec(c.folders);
    EXPECT_EQ(load.api, nullptr) << c.want;
    EXPECT_EQ(load.error.rfind(c.want, 0), 0u) << load.error;
    EXPECT_GT(load.error.size(), c.want.size()) << "the loader's reason is given";
    EXPECT_EQ(load.error.find('\n'), std::string::npos) << load.error;
  }
}

TEST_F(MailCodecTest, TheFirstFolderHoldingTheModuleIsUsed) {
  std::string empty = home_ + "/empty";
  platform::CreateFolderPath(empty);
  setenv("QUILLORA_MODULE_DIR", empty.c_str(), 1);
  std::vector<std::string> folders = platform::ModuleFolders();
  unsetenv("QUILLORA_MODULE_DIR");
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders.front(), empty);
  MailCodecLoad load = LoadMailCodec(folders);
  ASSERT_NE(load.api, nullptr) << load.error;
  EXPECT_EQ(load.api, &MailCodec());  // the module is loaded once per process
  EXPECT_EQ(load.api->compare_no_case("STRASSE Ä", 10, "strasse ä", 10), 0);
  EXPECT_LT(load.api->compare_no_case("a", 1, "B", 1), 0);
}

TEST_F(MailCodecTest, TheLoadedModulesBringNoSecondSqlite) {
  // The programs carry their own SQLite. A module that mapped another copy would open the same
  // databases without seeing the program's POSIX locks.
  MailCodec();
  IcalCodec();
  std::string maps = platform::ReadFile("/proc/self/maps").value_or("");
  ASSERT_NE(maps.find(kMailCodecFile), std::string::npos);
  ASSERT_NE(maps.find(kIcalCodecFile), std::string::npos);
  EXPECT_EQ(maps.find("libsqlite3"), std::string::npos) << maps;
}

}  // namespace
}  // namespace quillora::pim::testing
