// The terminal persona when its terminal goes away: the watching program ends instead of
// asking the dead terminal for a key for ever.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "e2e_helpers.h"
#include "support/tmux.h"

namespace quillora::e2e {
namespace {

class TtyHangupTest : public ProgramTest {};

// Before, a watching copy whose terminal hung up while a window waited for an answer went on
// reading the terminal in a tight loop and never ended.
TEST_F(TtyHangupTest, ClosingTheTerminalEndsTheWatchingProgram) {
  if (!support::Tmux::Available()) GTEST_SKIP() << "tmux is missing";
  Write("root/Outlook/StartUp.qls",
        "[Init]\r\nTitle=Hello\r\nMessage=Shall we start?\r\nButtons=YesNo\r\n");
  const std::string launcher =
      Write("launch.sh", "echo $$ > '" + dir_ + "/quilsa.pid'\nexec env QUILLORA_ENGINE=tty " +
                             CommandLine(QUILLORA_BINARY_DIR "/host/quilsa", {}) + " 2>'" + dir_ +
                             "/quilsa.err'\n");
  auto tmux = std::make_unique<support::Tmux>("quillora-hangup", dir_, "sh " + launcher, 100, 30);
  int pid = 0;
  for (int i = 0; i < 100 && pid == 0; ++i) {
    pid = std::atoi(Read("quilsa.pid").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the window is up
  ASSERT_EQ(kill(pid, 0), 0) << "quilsa ended before its terminal went away";
  tmux.reset();  // the terminal goes away
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    ended = kill(pid, 0) != 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!ended) kill(pid, SIGKILL);
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace quillora::e2e
