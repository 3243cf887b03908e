// The command runner's lists, its background guard, label jumps and GoHome.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/host_helpers.h"
#include "host/outlook_quillora.h"
#include "host/state.h"

namespace quillora::host {
namespace {

// Hands command lists, with "|" between the commands, to RunCommand and reads from the transcript
// which labels ran. Labels A and B each show one window titled like the label, so the list of
// titles is also the order of the jumps. A label is looked up in the engine's script file, which
// therefore has to be set before a command runs.
class RunCommandTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    script_ = Write("root/Scripts/Labels.qls",
                    "[Init]\r\n"
                    "[A]\r\nTitle=A\r\nMessage=a\r\nButtons=OkOnly\r\n"
                    "[B]\r\nTitle=B\r\nMessage=b\r\nButtons=OkOnly\r\n");
    State().secretary->SetScriptFile(script_);
  }
  std::string script_;
};

TEST_F(RunCommandTest, CommandListsAndTheBackgroundGuard) {
  struct Case {
    const char* id;
    const char* command;
    bool background;
    std::vector<std::string> titles;
  } cases[] = {
      {"empty", "", false, {}},
      {"NULL in any case", "nUlL", false, {}},
      {"two labels", "[A]|[B]", false, {"A", "B"}},
      {"a label after an empty command", "|[B]", false, {"B"}},
      {"guard stops the whole list", "Open.exe note.doc|[A]", true, {}},
      {"guard keeps what ran before it", "[A]|Open.exe note.doc|[B]", true, {"A"}},
      {"guard passes a drive colon after the blank",
       "[A]|Open.exe C:\\Letter.dot|[B]",
       true,
       {"A", "B"}},
      {"no guard in the foreground", "Open.exe note.doc|[A]", false, {"A"}},
      {"a comma cuts the command", "[B],3", false, {"B"}},
  };
  for (const auto& c : cases) {
    // The transcript grows with every window, so each case starts without the titles of the one
    // before.
    std::filesystem::remove(dir_ + "/transcript.jsonl");
    State().secretary->SetScriptFile(script_);
    RunCommand(c.command, c.background);
    EXPECT_EQ(Titles(), c.titles) << c.id;
    // Holds also for lists that the guard cuts short: the lock must not outlive the command.
    EXPECT_EQ(General("Busy"), "") << c.id;
  }
}

// The title and message are only set here, not shown, so the one window in the transcript comes
// from GoHome itself.
TEST_F(RunCommandTest, GoHomeShowsTheLastWindowAndStopsTheRest) {
  State().secretary->SetTitle("last");
  State().secretary->SetMessage("Goodbye");
  RunCommand("GoHome|[A]", false);
  EXPECT_TRUE(State().ending);
  EXPECT_EQ(Titles(), std::vector<std::string>{"last"});
  EXPECT_FALSE(State().secretary->Resident());
}

// Unlike NULL, which is accepted in any case, a lower-case "gohome" does not end the program.
TEST_F(RunCommandTest, KeywordsAreCaseExact) {
  RunCommand("gohome", false);
  EXPECT_FALSE(State().ending);
}

}  // namespace
}  // namespace quillora::host
