// The once-a-minute sources in this process: weekday and daily schedules with catch-up and clock
// jumps, snoozed scripts, and the random-folder script, against a clock set for each call.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/secretary_base.h"
#include "host/host_helpers.h"
#include "host/state.h"
#include "host/watch.h"
#include "platform/clock.h"
#include "platform/settings.h"

namespace quillora::host {
namespace {

namespace fs = std::filesystem;

class WatchSchedulesTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ResetWatchSources();
  }
  void TearDown() override {
    ResetWatchSources();
    HostTest::TearDown();
  }
  // Sets the clock to a time ("09:30") of a date (Monday 21 December 2026 unless given).
  void At(const std::string& time, const std::string& date = "2026-12-21") {
    setenv("QUILLORA_CLOCK", (date + "T" + time + ":00").c_str(), 1);
    platform::ResetClock();
  }
  void Schedule(const std::string& name) { Write("root/Schedule/" + name, "[Init]\r\n"); }
  // The file name of a path the check gave, "" for "".
  static std::string Name(const std::string& path) {
    return path.empty() ? "" : fs::path(path).filename().string();
  }
};

struct Step {
  const char* time;
  const char* expected;  // file name the daily check gives, "" for none
};

struct ScheduleCase {
  const char* id;
  std::vector<const char*> files;
  std::vector<Step> steps;
};

TEST_F(WatchSchedulesTest, DailyScheduleCatchesUpAndFollowsTheClock) {
  const ScheduleCase cases[] = {
      {"on time, once",
       {"Dly0930.qls"},
       {{"09:29", ""}, {"09:30", "Dly0930.qls"}, {"09:31", ""}, {"09:32", ""}}},
      {"the first call only takes its position; its own minute comes next",
       {"Dly0929.qls", "Dly0930.qls"},
       {{"09:30", ""}, {"09:31", "Dly0930.qls"}, {"09:32", ""}}},
      {"blocked from 09:29 to 09:33: run at 09:33",
       {"Dly0930.qls"},
       {{"09:29", ""}, {"09:33", "Dly0930.qls"}, {"09:34", ""}}},
      {"two overdue run a minute apart",
       {"Dly0930.qls", "Dly0931.qls"},
       {{"09:29", ""}, {"09:33", "Dly0930.qls"}, {"09:34", "Dly0931.qls"}, {"09:35", ""}}},
      {"names in any case, other files ignored",
       {"DLY0930.QLS", "Dly0930.txt", "Dly093.qls", "notes", "Mon0931.qls"},
       {{"09:29", ""}, {"09:31", "DLY0930.QLS"}, {"09:32", ""}}},
      {"past midnight: 00:00 counts as a first call",
       {"Dly0000.qls", "Dly0001.qls", "Dly0002.qls"},
       {{"23:58", ""},
        {"23:59", ""},
        {"00:00", ""},
        {"00:01", ""},
        {"00:02", "Dly0001.qls"},
        {"00:03", "Dly0002.qls"},
        {"00:04", ""}}},
      {"clock set back an hour: the hour is walked again",
       {"Dly0930.qls"},
       {{"09:29", ""},
        {"09:30", "Dly0930.qls"},
        {"10:05", ""},
        {"09:05", ""},
        {"09:30", "Dly0930.qls"},
        {"09:31", ""}}},
      {"clock jumps a day's length forward: one script per call",
       {"Dly0001.qls", "Dly2358.qls"},
       {{"00:00", ""},
        {"00:01", ""},
        {"23:59", "Dly0001.qls"},
        {"23:59", "Dly2358.qls"},
        {"23:59", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    fs::remove_all(root_ + "/Schedule");
    ResetWatchSources();
    for (const char* file : c.files) Schedule(file);
    for (const Step& step : c.steps) {
      At(step.time,
         std::string(step.time) < "12:00" && std::string(c.id).find("midnight") != std::string::npos
             ? "2026-12-22"
             : "2026-12-21");
      EXPECT_EQ(Name(CheckDailySchedule()), step.expected) << "at " << step.time;
    }
  }
}

TEST_F(WatchSchedulesTest, WeekdayScheduleRunsOnlyOnItsDay) {
  Schedule("Mon0930.qls");
  Schedule("tue0930.QLS");
  At("09:29", "2026-12-21");  // a Monday
  EXPECT_EQ(CheckWeekdaySchedule(), "");
  At("09:30", "2026-12-21");
  EXPECT_EQ(Name(CheckWeekdaySchedule()), "Mon0930.qls");
  EXPECT_EQ(CheckDailySchedule(), "");  // the daily check does not take weekday names
  ResetWatchSources();
  At("09:29", "2026-12-22");  // the Tuesday after
  EXPECT_EQ(CheckWeekdaySchedule(), "");
  At("09:31", "2026-12-22");
  EXPECT_EQ(Name(CheckWeekdaySchedule()), "tue0930.QLS");
}

TEST_F(WatchSchedulesTest, AScheduleFolderThatIsMissingOrNoFolderGivesNothing) {
  At("09:29");
  EXPECT_EQ(CheckDailySchedule(), "");
  EXPECT_EQ(CheckWeekdaySchedule(), "");
  At("09:45");
  EXPECT_EQ(CheckDailySchedule(), "");  // no folder at all
  EXPECT_EQ(CheckWeekdaySchedule(), "");
  Write("root/Schedule", "not a folder");
  At("09:50");
  EXPECT_EQ(CheckDailySchedule(), "");
  EXPECT_EQ(CheckWeekdaySchedule(), "");
}

TEST_F(WatchSchedulesTest, SnoozeResumesTheFirstDueEntryAtItsLabel) {
  auto save = [](const std::string& key, const std::string& value) {
    platform::SaveSetting(platform::kApplication, "Snooze", key, value);
  };
  auto keys = [] {
    std::vector<std::string> out;
    for (const auto& [key, value] : platform::GetAllSettings(platform::kApplication, "Snooze"))
      out.push_back(key);
    return out;
  };
  save("2355", "C:\\Late.qls;Night");
  save("0930", "C:\\Now.qls;Resume");
  save("0915", "C:\\Earlier.qls;Again;More");
  save("0900", "no separator");
  At("00:05");
  std::string label = "stale";
  EXPECT_EQ(CheckSnooze(label), "");  // 23:55 is not due just after midnight
  EXPECT_EQ(label, "");
  At("09:30");
  // One due entry per call, in the order the entries were saved; each is deleted when used.
  EXPECT_EQ(CheckSnooze(label), "C:\\Now.qls");
  EXPECT_EQ(label, "Resume");
  EXPECT_EQ(CheckSnooze(label), "C:\\Earlier.qls");
  EXPECT_EQ(label, "Again;More");
  EXPECT_EQ(CheckSnooze(label), "");  // the entry without ";" is only deleted
  EXPECT_EQ(label, "");
  EXPECT_EQ(keys(), (std::vector<std::string>{"2355"}));
  EXPECT_EQ(CheckSnooze(label), "");
}

// An engine that records the pages asked for instead of fetching them.
class PageRecorder : public engine::SecretaryBase {
 public:
  explicit PageRecorder(std::vector<std::string>& pages) : pages_(pages) {}
  std::string GetPage(std::string_view url) override {
    pages_.emplace_back(url);
    return "";
  }

 protected:
  engine::Answer Present(const engine::View&) override { return {}; }
  void Announce(const engine::View&) override {}
  void Conceal() override {}

 private:
  std::vector<std::string>& pages_;
};

TEST_F(WatchSchedulesTest, PingFetchesTheIndexQuoteWhenTheMinutesDivideTheClockNumber) {
  std::vector<std::string> pages;
  State().secretary = std::make_unique<PageRecorder>(pages);
  // The first call only takes its position: no ping, though 30 divides 1050.
  platform::SaveSetting(platform::kApplication, "Outlook", "Ping", "30");
  At("10:50");
  CheckDailySchedule();
  EXPECT_TRUE(pages.empty());
  // Without a quote line address of its own the ping goes to the quote command's default one.
  At("12:00");
  CheckDailySchedule();
  EXPECT_EQ(pages, (std::vector<std::string>{"https://quotes.quillora.example/d/"
                                             "quotes.csv?s=^DJI&f=sl1d1t1c1ohgv&e=.csv"}));
  pages.clear();
  platform::DeleteSetting(platform::kApplication, "Outlook", "Ping");
  platform::SaveSetting(platform::kApplication, "Outlook", "StockQuote",
                        "http://quotes.test/d/quotes.csv?s=*T&f=sl1d1t1c1ohgv&e=.csv");
  At("10:30");
  CheckDailySchedule();
  EXPECT_TRUE(pages.empty());  // no "Ping" setting: no page
  platform::SaveSetting(platform::kApplication, "Outlook", "Ping", "30");
  for (const char* time : {"10:30", "10:45", "10:50", "11:00", "12:00"}) {
    At(time);
    CheckDailySchedule();
  }
  // The hhmm number is divided, not the minutes since midnight: 1050 and 1200 pass, 1030 and
  // 1100 do not.
  EXPECT_EQ(pages, (std::vector<std::string>{
                       "http://quotes.test/d/quotes.csv?s=^DJI&f=sl1d1t1c1ohgv&e=.csv",
                       "http://quotes.test/d/quotes.csv?s=^DJI&f=sl1d1t1c1ohgv&e=.csv"}));
  pages.clear();
  platform::SaveSetting(platform::kApplication, "Outlook", "Ping", "0");
  At("11:00");
  CheckDailySchedule();
  EXPECT_TRUE(pages.empty());
}

TEST_F(WatchSchedulesTest, RandomScriptTriesAFreshThreeDigitNameEachCall) {
  At("09:30");
  Write("root/Random/007.qls", "[Init]\r\n");
  Write("root/Random/7.qls", "[Init]\r\n");  // not three digits: never chosen
  int hits = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string path = GetRandomScript();
    if (path.empty()) continue;
    ++hits;
    EXPECT_EQ(Name(path), "007.QLS");
  }
  // One name in a thousand: about twenty hits.
  EXPECT_GT(hits, 3);
  EXPECT_LT(hits, 80);
}

}  // namespace
}  // namespace quillora::host
