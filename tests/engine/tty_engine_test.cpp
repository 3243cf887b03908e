// The terminal engine in a real terminal: tmux runs this test program as the child that shows
// the windows, the test sends keys and reads the screen.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "engine_fixture.h"
#include "support/tmux.h"

namespace quillora::engine {
namespace {

// Tests the terminal engine with real keys by means of two tests in two processes.
// AnswersKeysInTmux starts this same program inside tmux with a filter for Child, and Child shows
// the windows and writes each reply to the file named by QUILLORA_TEST_TTY_OUT. In an ordinary run
// that variable is not set and Child skips. The windows, the keys sent and the expected text have
// to keep the same order.
class TtyTest : public EngineTest {
 protected:
  void TearDown() override {
    // The session ends first, because the base then removes root_, the folder it was given.
    tmux_.reset();
    EngineTest::TearDown();
  }
  std::unique_ptr<support::Tmux> tmux_;
};

// The windows the terminal test answers (run only inside its tmux session).
TEST_F(TtyTest, Child) {
  const char* out_path = std::getenv("QUILLORA_TEST_TTY_OUT");
  if (!out_path) GTEST_SKIP() << "started only by AnswersKeysInTmux";
  // Has to be set in the test itself, since SetUp clears it.
  setenv("QUILLORA_ENGINE", "tty", 1);
  auto engine = CreateEngine();
  std::ofstream out(out_path);
  engine->SetScriptFile(Write("s.qls", "[Init]\nMessage=x\n"));
  engine->Reset();
  engine->SetTitle("Colours");
  engine->SetExpression(2);
  engine->SetMessage("Pick a colour|from the list");
  engine->SetChoices("Red|^Green|Blue");
  engine->YesNo();
  engine->Show();
  out << engine->ReplyCode() << " " << engine->Choice() << "\n";
  engine->Reset();
  engine->SetMessage("Your name?");
  engine->SetInputStyle(1);
  engine->OkCancel();
  engine->Show();
  out << engine->ReplyCode() << " " << engine->InputText() << "\n";
  engine->Reset();
  engine->SetMessage("Leave?");
  engine->OkCancel();
  engine->Show();
  out << engine->ReplyCode() << " [" << engine->ScriptFile() << "]\n";
  engine->Hide();
  engine->SetResident(true);
  int click = 0;
  for (int i = 0; i < 200 && click == 0; ++i) {
    // A click is reported once, so it is kept here; the next read gives 2, the code of the Cancel
    // before it.
    click = engine->ReplyCode() == kReplyLeftClick ? kReplyLeftClick : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  out << "click " << click << " then " << engine->ReplyCode() << "\n";
  // The parent waits for this word, so it must stay last.
  out << "done\n";
}

TEST_F(TtyTest, AnswersKeysInTmux) {
  if (!support::Tmux::Available()) GTEST_SKIP() << "no tmux";
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // In the parent's root_, which outlives the child: the child makes and removes a root_ of its
  // own.
  std::string result = root_ + "/result.txt";
  tmux_ = std::make_unique<support::Tmux>("quillora_tty", root_,
                                          "env TERM=screen QUILLORA_TEST_TTY_OUT=" + result +
                                              " QUILLORA_HOME=" + root_ + "/state " + self +
                                              " --gtest_filter=TtyTest.Child",
                                          90, 40);
  std::string screen = tmux_->WaitFor("Pick a colour");
  EXPECT_NE(screen.find("Colours"), std::string::npos) << screen;
  EXPECT_NE(screen.find("from the list"), std::string::npos) << "\"|\" breaks the line";
  EXPECT_NE(screen.find("* Green"), std::string::npos) << "the marked entry";
  EXPECT_NE(screen.find("( ^ ^ )"), std::string::npos) << "the happy face";
  EXPECT_NE(screen.find("< Yes >"), std::string::npos) << "the default button";
  tmux_->Keys("Down");
  // "n" answers No, reply 4, without Enter.
  tmux_->Keys("n");
  // Waiting for each window keeps the next keys from going to the one before.
  tmux_->WaitFor("Your name?");
  tmux_->Type("Ann Lee");
  tmux_->Keys("Enter");
  tmux_->WaitFor("Leave?");
  tmux_->Keys("Escape");
  tmux_->WaitFor("l or Enter: click me");
  tmux_->Keys("l");
  // Gives up after 100 x 100 ms = 10 s; the comparison below then shows how far the child got.
  for (int i = 0; i < 100 && Read(result).find("done") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(Read(result),
            "4 Green\n"
            "1 Ann Lee\n"
            "2 []\n"
            "click 6 then 2\n"
            "done\n");
}

}  // namespace
}  // namespace quillora::engine
