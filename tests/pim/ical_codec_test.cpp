// The calendar codec module: found in the folders searched, and a module that is missing or is
// not the codec gives one line naming its file instead of a crash.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pim/ical_codec_loader.h"
#include "pim/pim_helpers.h"
#include "platform/files.h"
#include "platform/module_loader.h"

namespace quillora::pim::testing {
namespace {

using IcalCodecTest = PimTest;

TEST_F(IcalCodecTest, AMissingOrForeignModuleFailsWithOneLineNamingIt) {
  std::string empty = home_ + "/empty", foreign = home_ + "/foreign";
  platform::CreateFolderPath(empty);
  platform::CreateFolderPath(foreign);
  platform::WriteFileAtomic(foreign + "/" + kIcalCodecFile, "not a shared object\n");
  struct Case {
    std::vector<std::string> folders;
    std::string want;  // the start of the error
  };
  const Case cases[] = {
      {{empty}, "cannot load the calendar codec " + empty + "/" + kIcalCodecFile + ": "},
      {{empty, foreign}, "cannot load the calendar codec " + foreign + "/" + kIcalCodecFile + ": "},
  };
  for (const auto& c : cases) {
    IcalCodecLoad load = LoadIcalCodec(c.folders);
    EXPECT_EQ(load.api, nullptr) << c.want;
    EXPECT_EQ(load.error.rfind(c.want, 0), 0u) << load.error;
    EXPECT_EQ(load.error.find('\n'), std::string::npos) << load.error;
  }
}

TEST_F(IcalCodecTest, TheModuleIsLoadedOnceAndReadsRulesZonesAndDurations) {
  IcalCodecLoad load = LoadIcalCodec(platform::ModuleFolders());
  ASSERT_NE(load.api, nullptr) << load.error;
  const IcalCodecApi& ical = IcalCodec();
  EXPECT_EQ(load.api, &ical);  // the module is loaded once per process
  EXPECT_TRUE(ical.is_rule("FREQ=WEEKLY;BYDAY=MO,WE"));
  EXPECT_FALSE(ical.is_rule("FREQ=SOMETIMES"));
  EXPECT_FALSE(ical.is_rule(""));
  long long seconds = 0;
  EXPECT_EQ(ical.zoned_time("20261224T090000Z", "", &seconds), IcalZonedTime::kSeconds);
  EXPECT_EQ(seconds, 1798102800);
  EXPECT_EQ(ical.zoned_time("20261224T090000", "Europe/Berlin", &seconds), IcalZonedTime::kSeconds);
  EXPECT_EQ(seconds, 1798102800 - 3600);
  EXPECT_EQ(ical.zoned_time("20261224T090000", "Nowhere/Atlantis", &seconds),
            IcalZonedTime::kUnknownZone);
  EXPECT_TRUE(ical.duration_seconds("-PT15M", &seconds));
  EXPECT_EQ(seconds, -900);
  EXPECT_FALSE(ical.duration_seconds("15 minutes", &seconds));
}

}  // namespace
}  // namespace quillora::pim::testing
