// Script processing in this process: the lock, the script log, nested and queued scripts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "host/host_helpers.h"
#include "host/outlook_quillora.h"
#include "host/state.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace quillora::host {
namespace {

std::string OneWindow(const std::string& title) {
  return "[Init]\r\nTitle=" + title + "\r\nMessage=" + title + "\r\nButtons=OkOnly\r\n";
}

// The token of a process that has ended: this process's id with a start time it never had.
std::string DeadToken() { return std::to_string(platform::CurrentProcessId()) + ":1"; }

class ProcessScriptTest : public HostTest {
 protected:
  // The log names the minute: at the fixture's fast clock a minute passes in 0.1 s, which a
  // slow machine spends before the first line is written.
  static void ClockAtRealSpeed() {
    setenv("QUILLORA_CLOCK", "2026-12-21T21:05:00", 1);
    platform::ResetClock();
  }
};

TEST_F(ProcessScriptTest, LogLineNamesTheFileOrNothingWhenItIsMissing) {
  ClockAtRealSpeed();
  std::string script = Write("root/Scripts/Evening.qls", OneWindow("evening"));
  ProcessScript(script, "Init");
  ProcessScript(root_ + "/Scripts/Missing.qls", "Init");
  // 21:05 on the program clock is "9:05 PM".
  EXPECT_EQ(Read("root/Scripts.log"), "12/21/26 9:05 PM - Evening.qls\r\n12/21/26 9:05 PM - \r\n");
  EXPECT_EQ(Titles(), std::vector<std::string>{"evening"});
  EXPECT_EQ(General("Busy"), "");
}

TEST_F(ProcessScriptTest, AMissingFirstLabelShowsNothingButLogsAndReleasesTheLock) {
  ClockAtRealSpeed();
  std::string script = Write("root/Scripts/Other.qls", OneWindow("never"));
  ProcessScript(script, "Elsewhere");
  EXPECT_TRUE(Titles().empty());
  EXPECT_EQ(Read("root/Scripts.log"), "12/21/26 9:05 PM - Other.qls\r\n");
  EXPECT_EQ(General("Busy"), "");
  EXPECT_EQ(General("BusyHolder"), "");
}

TEST_F(ProcessScriptTest, AQueuedScriptRunsAfterTheCurrentOneFromInit) {
  std::string first = Write("root/Scripts/First.qls", OneWindow("first"));
  std::string second =
      Write("root/Scripts/Second.qls",
            "[Start]\r\nTitle=wrong\r\nMessage=x\r\nButtons=OkOnly\r\n" + OneWindow("second"));
  State().queued_script = second;
  ProcessScript(first, "Init");
  EXPECT_EQ(Titles(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(State().queued_script, "");
}

TEST_F(ProcessScriptTest, TheLockIsTakenAtomicallyAndRecordsItsHolder) {
  ASSERT_TRUE(TakeBusy());
  EXPECT_EQ(General("Busy"), "Yes");
  EXPECT_EQ(General("BusyHolder"), platform::CurrentProcessToken());
  ReleaseBusy();
  EXPECT_EQ(General("Busy"), "");
  EXPECT_EQ(General("BusyHolder"), "");
}

// Before, the outer run of a label jump deleted "Busy" at its end even when another copy had
// taken it after the nested run let it go, so two scripts could run at once.
TEST_F(ProcessScriptTest, ReleaseLeavesALockThatAnotherCopyTookSince) {
  SetGeneral("Busy", "Yes");
  SetGeneral("BusyHolder", "1:999");
  ReleaseBusy();
  EXPECT_EQ(General("Busy"), "Yes");
  EXPECT_EQ(General("BusyHolder"), "1:999");
}

// Before, a "Busy" left by a copy that died kept every later copy waiting forever.
TEST_F(ProcessScriptTest, AStaleLockIsTakenOver) {
  struct Case {
    const char* id;
    std::string holder;
    double at_least_seconds;  // program seconds the waiter must have waited
  } cases[] = {
      {"holder has ended", DeadToken(), 0},
      {"no holder recorded", "", 30},
  };
  for (const auto& c : cases) {
    SetGeneral("Busy", "Yes");
    SetGeneral("BusyHolder", c.holder);
    double start = platform::Now().serial * 86400;
    ASSERT_TRUE(TakeBusy()) << c.id;
    EXPECT_GE(platform::Now().serial * 86400 - start, c.at_least_seconds) << c.id;
    EXPECT_EQ(General("Busy"), "Yes") << c.id;
    EXPECT_EQ(General("BusyHolder"), platform::CurrentProcessToken()) << c.id;
    EXPECT_EQ(General("BusyBreak"), "") << c.id;
    ReleaseBusy();
  }
}

TEST_F(ProcessScriptTest, AClaimLeftByAWaiterThatDiedDoesNotBlockTheTakeOver) {
  SetGeneral("Busy", "Yes");
  SetGeneral("BusyHolder", DeadToken());
  SetGeneral("BusyBreak", DeadToken());
  ASSERT_TRUE(TakeBusy());
  EXPECT_EQ(General("BusyHolder"), platform::CurrentProcessToken());
  EXPECT_EQ(General("BusyBreak"), "");
  ReleaseBusy();
}

TEST_F(ProcessScriptTest, ALabelJumpRunsNestedAndTheLockIsGoneAfterwards) {
  std::string script = Write("root/Scripts/Jump.qls",
                             "[Init]\r\nTitle=start\r\nMessage=go\r\nButtons=OkOnly\r\n"
                             "Command=[Again]\r\n"
                             "[Again]\r\nTitle=again\r\nMessage=more\r\nButtons=OkOnly\r\n");
  ProcessScript(script, "Init");
  EXPECT_EQ(Titles(), (std::vector<std::string>{"start", "again"}));
  EXPECT_EQ(General("Busy"), "");
  EXPECT_EQ(General("BusyHolder"), "");
}

TEST_F(ProcessScriptTest, WithoutAnEngineTheScriptEndsAtOnceButIsLogged) {
  ClockAtRealSpeed();
  State().secretary.reset();
  std::string script = Write("root/Scripts/Quiet.qls", OneWindow("quiet"));
  ProcessScript(script, "Init");
  EXPECT_EQ(Read("root/Scripts.log"), "12/21/26 9:05 PM - Quiet.qls\r\n");
  EXPECT_EQ(General("Busy"), "");
}

}  // namespace
}  // namespace quillora::host
