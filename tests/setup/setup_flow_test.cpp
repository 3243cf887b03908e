// The installer's command line: the silent and status switches with their files, then source
// folder, temporary log and removal program.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>

#include "platform/files.h"

#include "setup/qlsetup.h"
#include "setup/setup_helpers.h"

namespace quillora::setup {
namespace {

class SetupArgumentsTest : public testing::SetupTest {};

TEST_F(SetupArgumentsTest, TheSwitchesAndTheThreeTokensAreReadInTheirPlaces) {
  struct Case {
    const char* id;
    const char* line;
    bool silent;
    const char* message_file;
    bool status;
    const char* status_file;
    const char *source, *log, *removal;
    bool refused;  // text 452 shown
  };
  const Case cases[] = {
      {"plain", R"(C:\Dist C:\Temp\setup.log C:\Windows\qlremove)", false, "", false, "",
       R"(C:\Dist)", R"(C:\Temp\setup.log)", R"(C:\Windows\qlremove)", false},
      {"both switches", R"( /S "C:\My Messages.txt" -q C:\status.mif "C:\Dist" C:\t.log C:\r )",
       true, R"(C:\My Messages.txt)", true, R"(C:\status.mif)", R"(C:\Dist)", R"(C:\t.log)",
       R"(C:\r)", false},
      {"text before the switch is dropped", R"(junk /s m.txt a b c)", true, "m.txt", false, "", "a",
       "b", "c", false},
      // Before, a "-s" or "/s" anywhere counted: "build-sanitize" made the run silent and its
      // message file "anitize\...", and the three tokens were then missing.
      {"a hyphen and s inside a quoted path",
       R"("C:\my-setup\dist" "C:\Temp\x.log" "Z:\work\build-sanitize\qlremove")", false, "", false,
       "", R"(C:\my-setup\dist)", R"(C:\Temp\x.log)", R"(Z:\work\build-sanitize\qlremove)", false},
      {"a slash and s or q inside a path", R"("/srv/dist" "/tmp/-s.log" "/usr/bin/-qlremove")",
       false, "", false, "", "/srv/dist", "/tmp/-s.log", "/usr/bin/-qlremove", false},
      {"only the silent switch", R"(/s C:\m.txt)", true, R"(C:\m.txt)", false, "", "", "", "",
       true},
      {"an unclosed quote", R"("C:\Dist C:\t.log C:\r)", false, "", false, "", "", "", "", true},
  };
  for (const Case& c : cases) {
    ResetState();
    boxes_.clear();
    ReadSetupArguments(c.line);
    const SetupState& state = State();
    EXPECT_EQ(state.silent, c.silent) << c.id;
    EXPECT_EQ(state.message_file, c.message_file) << c.id;
    EXPECT_EQ(state.status_mode, c.status) << c.id;
    EXPECT_EQ(state.status_file, c.status_file) << c.id;
    EXPECT_EQ(state.source_folder, c.source) << c.id;
    EXPECT_EQ(state.temp_log, c.log) << c.id;
    EXPECT_EQ(state.removal_program, c.removal) << c.id;
    // In silent mode the message goes to the message file instead of a box.
    if (!state.NoDialogs()) {
      EXPECT_EQ(!boxes_.empty(), c.refused) << c.id;
    }
  }
}

class SetupErrorHandlerTest : public testing::SetupTest {};

TEST_F(SetupErrorHandlerTest, AFailingEarlyStepAsksToRetryAndCancelEndsTheRun) {
  struct Case {
    const char* id;
    bool silent;
    int step;
    std::deque<int> answers;
    int code;
  } cases[] = {
      // Without dialogs Cancel is taken at once: the run ends as an abort.
      {"silent", true, 11, {}, kFinishAbort},
      // Retry runs the step again, and the installation goes on to its end.
      {"retry", false, 14, {kRetry}, kFinishSuccess},
      // Cancel asks whether to quit; No runs the step again.
      {"cancel, then stay", false, 9, {kCancel, kNo}, kFinishSuccess},
  };
  for (const Case& c : cases) {
    MakeDistribution();
    std::remove((dir_ + "/messages.txt").c_str());
    boxes_.clear();
    answers_ = c.answers;
    FailStepForTesting(c.step, 1);
    std::string line = (c.silent ? "/s \"" + Win("messages.txt") + "\" " : std::string()) + "\"" +
                       Win("dist") + "\" \"" + Win("tmp") + "\\setup.log\" Z:\\nowhere\\qlremove";
    int code = 0;
    try {
      RunSetup(line);
    } catch (const testing::Finished& finished) {
      code = finished.code;
    }
    FailStepForTesting(0, 0);
    EXPECT_EQ(code, c.code) << c.id;
    std::string said = c.silent ? platform::ReadFile(dir_ + "/messages.txt").value_or("")
                                : ::testing::PrintToString(boxes_);
    EXPECT_NE(said.find("An unexpected setup error has occurred!"), std::string::npos)
        << c.id << ": " << said;
    if (!c.silent) {
      ASSERT_FALSE(boxes_.empty()) << c.id;
      EXPECT_NE(boxes_[0].find("|" + std::to_string(kRetryCancel | kExclamation) + "|"),
                std::string::npos)
          << c.id << ": " << boxes_[0];
    }
    if (c.answers.size() == 2) {
      EXPECT_NE(said.find("Setup is not yet complete."), std::string::npos) << c.id << ": " << said;
    }
    std::filesystem::remove_all(dir_ + "/root");
  }
}

}  // namespace
}  // namespace quillora::setup
