// The file-choice window of PickScript in a real terminal, as a person uses it: quilsa runs a
// script under the terminal persona in tmux, the test moves through a folder of many scripts,
// chooses one, types a name, and cancels.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "e2e_helpers.h"
#include "support/programs.h"
#include "support/tmux.h"

namespace quillora::e2e {
namespace {

using support::ShellQuote;

class FileChoiceTtyTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (!support::Tmux::Available()) GTEST_SKIP() << "tmux is missing";
    // More scripts than the window lists at once.
    for (int i = 1; i <= 40; ++i) {
      std::string n = (i < 10 ? "0" : "") + std::to_string(i);
      Write(
          "root/Scripts/Task" + n + ".qls",
          "[Init]\r\nTitle=Task " + n + "\r\nMessage=This is task " + n + "\r\nButtons=OkOnly\r\n");
    }
    Write("root/Pick.qls", "[Init]\r\nCommand=PickScript Scripts to Run\r\n");
  }
  void TearDown() override {
    tmux_.reset();
    ProgramTest::TearDown();
  }
  /// Starts quilsa on Pick.qls in a terminal; the screen once the file-choice window is up.
  std::string StartPicking() {
    tmux_ = std::make_unique<support::Tmux>(
        "quillora-pick", dir_,
        "cd " + ShellQuote(dir_) + " && QUILLORA_ENGINE=tty " +
            CommandLine(QUILLORA_BINARY_DIR "/host/quilsa", {root_ + "/Pick.qls"}) +
            "; echo quilsa ended; sleep 60",
        90, 30);
    return tmux_->WaitFor("Choose A Script To Run");
  }
  std::unique_ptr<support::Tmux> tmux_;
};

TEST_F(FileChoiceTtyTest, ArrowsAndPagesMoveThroughAManyFileFolderAndEnterRunsTheChosenOne) {
  std::string screen = StartPicking();
  EXPECT_NE(screen.find("Quillora Scripts (*.QLS)"), std::string::npos) << screen;
  EXPECT_NE(screen.find(">   Task01.qls"), std::string::npos) << screen;
  EXPECT_NE(screen.find("< OK >"), std::string::npos) << screen;
  for (int i = 0; i < 25; ++i) tmux_->Keys("Down");
  screen = tmux_->WaitFor(">   Task26.qls", 5);
  EXPECT_NE(screen.find(">   Task26.qls"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Task01.qls"), std::string::npos) << "the list scrolled\n" << screen;
  tmux_->Keys("PPage");
  screen = tmux_->WaitFor(">   Task18.qls", 5);
  EXPECT_NE(screen.find(">   Task18.qls"), std::string::npos) << screen;
  tmux_->Keys("End");  // not a key of the list: nothing moves
  tmux_->Keys("Enter");
  // The chosen script runs once the picking script is over.
  screen = tmux_->WaitFor("This is task 18");
  EXPECT_NE(screen.find("This is task 18"), std::string::npos) << screen;
  tmux_->Keys("Enter");
  EXPECT_NE(tmux_->WaitFor("quilsa ended").find("quilsa ended"), std::string::npos);
  EXPECT_NE(ScriptsLog().find("Task18.qls"), std::string::npos) << ScriptsLog();
}

TEST_F(FileChoiceTtyTest, ATypedNameIsCheckedAndCancelRunsNothing) {
  StartPicking();
  tmux_->Keys("Tab");  // to the name field
  tmux_->Type("Nope.qls");
  tmux_->Keys("Enter");
  std::string screen = tmux_->WaitFor("can't find the file Nope.qls");
  EXPECT_NE(screen.find("can't find the file Nope.qls"), std::string::npos) << screen;
  // Asked again once the notice is gone (keys meanwhile would only close it); this time the
  // buttons: Tab from the list to the field, to OK, Right to Cancel.
  for (int i = 0; i < 100 && screen.find("can't find the file") != std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    screen = tmux_->Screen();
  }
  ASSERT_NE(screen.find("Choose A Script To Run"), std::string::npos) << screen;
  tmux_->Keys("Tab");
  tmux_->Keys("Tab");
  tmux_->Keys("Right");
  tmux_->Keys("Enter");
  screen = tmux_->WaitFor("quilsa ended");
  EXPECT_NE(screen.find("quilsa ended"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("This is task"), std::string::npos) << screen;
  EXPECT_EQ(ScriptsLog().find("Task"), std::string::npos) << ScriptsLog();
}

}  // namespace
}  // namespace quillora::e2e
