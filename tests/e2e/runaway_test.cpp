// Runs that would never end and a state folder on a full disk: the program stops with one line
// that says why, releases the lock and loses nothing already stored.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/e2e_helpers.h"
#include "platform/settings.h"

namespace quillora::e2e {
namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class RunawayTest : public ProgramTest {
 protected:
  // Runs quilsa on a script, stopping it after 60 real seconds; false when it had to be stopped.
  bool RunEnds(const std::string& script) {
    int pid = StartQuilsa({script});
    if (WaitFor(pid, 60) == 0) return true;
    std::system(("kill -KILL " + std::to_string(pid)).c_str());
    return false;
  }
};

// Before, each of these spun for ever (or, nesting, overflowed the stack with "Busy" held), and
// the scripted engine wrote a transcript line per turn without end.
TEST_F(RunawayTest, StepsThatLeadBackToThemselvesWithoutAnAnswerAreStopped) {
  setenv("QUILLORA_TRACE", (dir_ + "/trace").c_str(), 1);
  struct Case {
    const char* id;
    std::string text;
    const char* limit;  // the StepLimit setting, "" for the default
    std::string why;
  } cases[] = {
      {"a step that is its own next", "[Init]\r\nNext=Init\r\n", "",
       "10000 steps in a row that nobody answered"},
      {"two steps in a ring", "[Init]\r\nNext=Two\r\n[Two]\r\nBkgCommand=NULL\r\nNext=Init\r\n",
       "300", "300 steps in a row that nobody answered"},
      {"a list whose default loops",
       "[Init]\r\nTitle=pick\r\nMessage=Pick one\r\nChoices=Again|Stop\r\nPreselect=0\r\n"
       "OnChoice1=Init\r\nOnChoice2=Done\r\n[Done]\r\nTitle=done\r\nMessage=x\r\nWait=0\r\n",
       "200", "200 steps in a row that nobody answered"},
      {"a label command that runs its own step", "[Init]\r\nCommand=[Init]\r\n", "",
       "label commands nested 1000 deep"},
  };
  int n = 0;
  for (const auto& c : cases) {
    platform::SaveSetting(platform::kApplication, "General", "StepLimit", c.limit);
    std::string script = Write("root/Scripts/Loop" + std::to_string(n++) + ".qls", c.text);
    ASSERT_TRUE(RunEnds(script)) << c.id << ": still running after a minute";
    std::string name = "Loop" + std::to_string(n - 1) + ".qls stopped at [";
    std::string log = ScriptsLog();
    EXPECT_EQ(Count(log, name), 1u) << c.id << "\n"
                                    << log.substr(log.size() > 600 ? log.size() - 600 : 0);
    EXPECT_NE(log.find(c.why), std::string::npos) << c.id;
    EXPECT_NE(Read("trace").find(name), std::string::npos) << c.id;
    EXPECT_NE(Read("output").find(name), std::string::npos) << c.id;
    EXPECT_EQ(General("Busy"), "") << c.id;
    EXPECT_EQ(General("BusyHolder"), "") << c.id;
  }
  // The list was shown once per turn, as often as the limit allows, and no more.
  size_t picks = 0;
  for (const auto& line : Transcript()) picks += Field(line, "title") == "pick";
  EXPECT_EQ(picks, 200u);
}

TEST_F(RunawayTest, WindowsAPersonAnswersDoNotCountTowardsTheLimit) {
  platform::SaveSetting(platform::kApplication, "General", "StepLimit", "20");
  // Five answers, then the answers run out and the loop ends twenty unanswered turns later.
  Write("answers", "OK\nOK\nOK\nOK\nOK\n");
  std::string script =
      Write("root/Scripts/Ask.qls",
            "[Init]\r\nTitle=ask\r\nMessage=Again?\r\nButtons=OkOnly\r\nNext=Init\r\n");
  ASSERT_TRUE(RunEnds(script));
  EXPECT_EQ(Transcript().size(), 25u);
  EXPECT_NE(ScriptsLog().find("Ask.qls stopped at [Init]"), std::string::npos);
}

// --- A full disk ---------------------------------------------------------------------------

// Before, a "Busy" test-and-set that could not be written read as a lock held by another copy,
// and the program waited for ever.
TEST_F(RunawayTest, AFullDiskStopsTheScriptWithALineAndRecoversWhenSpaceReturns) {
  // A state folder of its own on the small disk (the fixture's hive is open on the big one).
  std::string home = Write("small/.keep", "");
  home = dir_ + "/small";
  if (!MountSmallDisk(home)) GTEST_SKIP() << "no mount namespace here for a small disk";
  setenv("QUILLORA_HOME", home.c_str(), 1);
  ASSERT_TRUE(platform::SaveSetting(platform::kApplication, "General", "RootPath", root_));
  ASSERT_TRUE(platform::SaveSetting(platform::kApplication, "General", "FullName", "Ann Lee"));
  std::string script =
      Write("root/Scripts/One.qls", "[Init]\r\nTitle=one\r\nMessage=Hello\r\nButtons=OkOnly\r\n");
  Fill(home + "/filler");

  ASSERT_TRUE(RunEnds(script)) << "waited for a lock it could not write";
  EXPECT_TRUE(Transcript().empty());
  EXPECT_NE(ScriptsLog().find("One.qls not run: the lock \"Busy\" cannot be stored"),
            std::string::npos)
      << ScriptsLog();
  EXPECT_NE(Read("output").find("full"), std::string::npos) << Read("output");
  // Nothing stored before is lost, and no lock is left behind.
  EXPECT_EQ(General("FullName"), "Ann Lee");
  EXPECT_EQ(General("Busy"), "");

  unlink((home + "/filler").c_str());
  ASSERT_TRUE(RunEnds(script));
  EXPECT_EQ(Transcript().size(), 1u);
  EXPECT_EQ(General("Busy"), "");
}

}  // namespace
}  // namespace quillora::e2e
