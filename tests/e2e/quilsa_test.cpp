// The assistant program run whole: its modes, script processing, the lock between copies, and
// what a user sees in the transcript, the script log and the settings.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "e2e/e2e_helpers.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace quillora::e2e {
namespace {

namespace fs = std::filesystem;

// A script of windows with OK buttons, titled "<name>-1", "<name>-2", ...
std::string Windows(const std::string& name, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += "[" + std::string(i == 1 ? "Init" : "S" + std::to_string(i)) + "]\r\n";
    text += "Title=" + name + "-" + std::to_string(i) + "\r\nMessage=Step " + std::to_string(i) +
            "\r\nButtons=OkOnly\r\n";
    if (i < count) text += "Next=S" + std::to_string(i + 1) + "\r\n";
  }
  return text;
}

std::vector<std::string> Titles(const std::vector<std::string>& transcript) {
  std::vector<std::string> titles;
  for (const auto& line : transcript) titles.push_back(ProgramTest::Field(line, "title"));
  return titles;
}

const std::regex kLogLine(R"(\d{1,2}/\d{1,2}/\d\d \d{1,2}:\d\d (AM|PM) - [^\r\n]*)");

class QuilsaTest : public ProgramTest {};

TEST_F(QuilsaTest, ScriptModeRunsTheScriptLogsItAndReleasesBusy) {
  std::string script = Write("root/Scripts/Two.qls", Windows("two", 2));
  EXPECT_EQ(Quilsa({script}), 0);
  EXPECT_EQ(Titles(Transcript()), (std::vector<std::string>{"two-1", "two-2"}));
  // The clock starts at 09:30 on 21 December 2026.
  EXPECT_EQ(ScriptsLog(), "12/21/26 9:30 AM - Two.qls\r\n");
  EXPECT_EQ(General("Busy"), "");
  EXPECT_EQ(General("BusyHolder"), "");
}

TEST_F(QuilsaTest, CommandLinesThatRunNothing) {
  Write("root/Scripts/Hello.qls", Windows("hello", 1));
  const std::string path = root_ + "/Scripts/Hello.qls";
  struct Case {
    const char* id;
    std::vector<std::string> args;
  } cases[] = {
      {"missing script", {root_ + "/Scripts/Missing.qls"}},
      {"quoted path", {"\"" + path + "\""}},
      {"path and more words", {path, "now"}},
      {"path with a trailing blank", {path + " "}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quilsa(c.args), 0) << c.id;
    EXPECT_TRUE(Transcript().empty()) << c.id;
    EXPECT_EQ(ScriptsLog(), "") << c.id;
  }
}

TEST_F(QuilsaTest, InterviewInAnyCaseClearsBusyAndRunsFromTheCurrentFolder) {
  Write("root/Scripts/Interview.qls", Windows("interview", 1));
  for (std::string line : {"Scripts\\Interview.qls", "scripts\\INTERVIEW.qls"}) {
    // A lock held by a live process would otherwise keep the script waiting.
    SetGeneral("Busy", "Yes");
    SetGeneral("BusyHolder", platform::CurrentProcessToken());
    EXPECT_EQ(Quilsa({line}, root_), 0) << line;
    EXPECT_EQ(General("Busy"), "") << line;
  }
  EXPECT_EQ(Titles(Transcript()), (std::vector<std::string>{"interview-1", "interview-1"}));
}

TEST_F(QuilsaTest, AFullPathThatIsNoScriptGoesToTheEngine) {
  EXPECT_EQ(Quilsa({"C:\\Letters\\note.doc"}), 0);
  auto opened = WaitForOpened(1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find("note.doc"), std::string::npos) << opened[0];
  EXPECT_TRUE(Transcript().empty());
}

TEST_F(QuilsaTest, ABareNameWatchesWithoutTheStartUpStepsUntilTerminated) {
  Write("root/Outlook/StartUp.qls", Windows("startup", 1));
  SetGeneral("Busy", "Yes");
  SetGeneral("BusyHolder", platform::CurrentProcessToken());
  int pid = StartQuilsa({"notes"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::string token = platform::ProcessToken(pid);
  ASSERT_TRUE(platform::ProcessRunning(token)) << Read("output");
  std::system(("kill -TERM " + std::to_string(pid)).c_str());
  EXPECT_EQ(WaitFor(pid, 30), 0);
  EXPECT_TRUE(Transcript().empty());
  EXPECT_EQ(General("Busy"), "Yes");  // only full watch mode clears it
}

TEST_F(QuilsaTest, FullWatchModeClearsBusyRunsStartUpAndEndsOnGoHome) {
  Write("root/Outlook/StartUp.qls",
        "[Init]\r\nTitle=hello\r\nMessage=Good day\r\nButtons=OkOnly\r\nNext=Bye\r\n"
        "[Bye]\r\nTitle=bye\r\nMessage=Goodbye\r\nCommand=GoHome\r\n");
  SetGeneral("Busy", "Yes");
  SetGeneral("BusyHolder", platform::CurrentProcessToken());
  EXPECT_EQ(Quilsa({}), 0);
  // GoHome shows the window as the last step left it once more.
  EXPECT_EQ(Titles(Transcript()), (std::vector<std::string>{"hello", "bye", "bye"}));
  EXPECT_EQ(ScriptsLog(), "12/21/26 9:30 AM - StartUp.qls\r\n");
  EXPECT_EQ(General("Busy"), "");
}

TEST_F(QuilsaTest, FullWatchModeWithoutStartUpWatchesUntilTerminated) {
  int pid = StartQuilsa({});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(platform::ProcessRunning(platform::ProcessToken(pid))) << Read("output");
  std::system(("kill -INT " + std::to_string(pid)).c_str());
  EXPECT_EQ(WaitFor(pid, 30), 0);
  EXPECT_EQ(ScriptsLog(), "");
}

TEST_F(QuilsaTest, StepsWithoutWindowStillRunTheirCommands) {
  // Init has neither message nor next label: no window of its own, but its pre-command runs
  // (seen in the trace) and its command continues the script at a label in a nested run.
  setenv("QUILLORA_TRACE", (dir_ + "/trace").c_str(), 1);
  std::string script = Write("root/Scripts/Nested.qls",
                             "[Init]\r\nBkgCommand=ReadMessage LASTITEM\r\nCommand=[Post]\r\n"
                             "[Post]\r\nTitle=post\r\nMessage=after\r\nButtons=OkOnly\r\n");
  EXPECT_EQ(Quilsa({script}), 0);
  EXPECT_EQ(Titles(Transcript()), (std::vector<std::string>{"post"}));
  EXPECT_NE(Read("trace").find("ReadMessage LASTITEM"), std::string::npos) << Read("trace");
  EXPECT_EQ(Lines(ScriptsLog()).size(), 2u);  // the script and its nested run
  EXPECT_EQ(General("Busy"), "");
}

TEST_F(QuilsaTest, ScriptsThatAreBrokenEndCleanly) {
  struct Case {
    const char* id;
    std::string text;
  } cases[] = {
      {"binary junk", std::string("\x7f"
                                  "ELF\x02\x01\x01\0\0\0[\xff\xfe]=\x01\n\0\0",
                                  20)},
      {"no Init step", "[Start]\r\nTitle=never\r\nMessage=never\r\nButtons=OkOnly\r\n"},
      {"labels that do not exist",
       "[Init]\r\nTitle=first\r\nMessage=one\r\nButtons=YesNo\r\nOnYes=Nowhere\r\nOnNo="
       "Nowhere\r\n"},
      {"empty file", ""},
      {"a label jump to nowhere", "[Init]\r\nCommand=[Nowhere]|[]|[\r\n"},
  };
  int run = 0;
  for (const auto& c : cases) {
    std::string script = Write("root/Scripts/Broken" + std::to_string(run) + ".qls", c.text);
    EXPECT_EQ(Quilsa({script}), 0) << c.id << Read("output");
    EXPECT_EQ(General("Busy"), "") << c.id;
    ++run;
    EXPECT_GE(Lines(ScriptsLog()).size(), static_cast<size_t>(run)) << c.id;
  }
  for (const auto& line : Transcript()) EXPECT_EQ(Field(line, "title"), "first") << line;
}

TEST_F(QuilsaTest, AScriptLogThatCannotBeWrittenCostsOnlyTheLine) {
  fs::create_directories(root_ + "/Scripts.log");  // a folder where the log should be
  std::string script = Write("root/Scripts/One.qls", Windows("one", 1));
  EXPECT_EQ(Quilsa({script}), 0);
  EXPECT_EQ(Titles(Transcript()), (std::vector<std::string>{"one-1"}));
  EXPECT_EQ(General("Busy"), "");
}

// --- The lock between copies ---------------------------------------------------------------

TEST_F(QuilsaTest, ALockHeldByALiveCopyIsWaitedFor) {
  int holder = StartQuilsa({"holder"});  // a bare watcher: a live process that runs no script
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  SetGeneral("Busy", "Yes");
  SetGeneral("BusyHolder", platform::ProcessToken(holder));
  std::string script = Write("root/Scripts/Wait.qls", Windows("wait", 1));
  int waiter = StartQuilsa({script});
  // Half a second is ten program seconds: ten polls, none of which may start the script.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(Transcript().empty());
  EXPECT_TRUE(platform::ProcessRunning(platform::ProcessToken(waiter)));
  SetGeneral("BusyHolder", "");  // the holder lets go as a copy does: holder first, then Busy
  platform::DeleteSetting(platform::kApplication, "General", "Busy");
  EXPECT_EQ(WaitFor(waiter, 30), 0);
  EXPECT_EQ(Titles(Transcript()), (std::vector<std::string>{"wait-1"}));
  std::system(("kill -TERM " + std::to_string(holder)).c_str());
  WaitFor(holder, 30);
}

// Before, a copy that died while it held "Busy" kept every later copy waiting forever.
TEST_F(QuilsaTest, ALockWhoseHolderWasKilledIsTakenOver) {
  std::string stuck =
      Write("root/Scripts/Stuck.qls", "[Init]\r\nTitle=stuck\r\nMessage=Forever\r\nWait=3600\r\n");
  int victim = StartQuilsa({stuck});
  // The window stays up for an hour; the copy holds the lock once it has recorded itself.
  for (int i = 0; i < 500 && General("BusyHolder").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(General("BusyHolder"), platform::ProcessToken(victim)) << Read("output");
  EXPECT_EQ(General("Busy"), "Yes");
  std::system(("kill -KILL " + std::to_string(victim)).c_str());
  WaitFor(victim, 30);

  std::string next = Write("root/Scripts/Next.qls", Windows("next", 1));
  EXPECT_EQ(Quilsa({next}), 0);
  EXPECT_EQ(Titles(Transcript()), (std::vector<std::string>{"next-1"}));
  EXPECT_EQ(General("Busy"), "");
  EXPECT_EQ(General("BusyHolder"), "");
}

TEST_F(QuilsaTest, ALockWithNoHolderIsHonouredThenTakenOver) {
  // An older copy records no holder; after thirty program seconds (1.5 s here) without one the
  // lock counts as abandoned.
  SetGeneral("Busy", "Yes");
  std::string script = Write("root/Scripts/Late.qls", Windows("late", 1));
  int waiter = StartQuilsa({script});
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_TRUE(Transcript().empty());
  EXPECT_EQ(WaitFor(waiter, 30), 0);
  EXPECT_EQ(Titles(Transcript()), (std::vector<std::string>{"late-1"}));
  EXPECT_EQ(General("Busy"), "");
}

// Before, the test and the set of "Busy" were two steps, so two copies could both find it free.
TEST_F(QuilsaTest, TwelveCopiesAtOnceRunOneAfterAnother) {
  constexpr int kCopies = 12;
  std::string command = "cd '" + dir_ + "' && {";
  for (int k = 0; k < kCopies; ++k) {
    std::string name = "copy" + std::to_string(k);
    std::string script = Write("root/Scripts/" + name + ".qls", Windows(name, 3));
    command += " " + CommandLine(QUILLORA_BINARY_DIR "/host/quilsa", {script}) + " >>output 2>&1 &";
  }
  command += " wait; }";
  ASSERT_EQ(std::system(("timeout 300 sh -c \"" + command + "\"").c_str()), 0);

  auto transcript = Transcript();
  ASSERT_EQ(transcript.size(), 3u * kCopies) << Read("output");
  // Every copy's windows come in one unbroken run, in the script's order.
  std::set<std::string> seen;
  for (size_t i = 0; i < transcript.size(); i += 3) {
    std::string pid = Field(transcript[i], "pid");
    std::string name = Field(transcript[i], "title");
    name = name.substr(0, name.find('-'));
    EXPECT_TRUE(seen.insert(pid).second) << "copy " << pid << " ran twice or was interrupted";
    for (size_t j = 0; j < 3; ++j) {
      EXPECT_EQ(Field(transcript[i + j], "pid"), pid) << i + j;
      EXPECT_EQ(Field(transcript[i + j], "title"), name + "-" + std::to_string(j + 1)) << i + j;
    }
  }
  auto log = Lines(ScriptsLog());
  ASSERT_EQ(log.size(), static_cast<size_t>(kCopies));
  std::set<std::string> names;
  for (const auto& line : log) {
    EXPECT_TRUE(std::regex_match(line, kLogLine)) << line;
    names.insert(line.substr(line.find(" - ") + 3));
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kCopies));
  EXPECT_EQ(General("Busy"), "");
  EXPECT_EQ(General("BusyHolder"), "");
}

}  // namespace
}  // namespace quillora::e2e
