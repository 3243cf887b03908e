// Keystrokes into the client's window on a real X display: an Xvfb of the test's own, the
// client's windows drawn by `qlmail desktop`, and another program's window with the same title
// (xev, which reports every key it is sent) that must receive nothing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell.h"
#include "scripted_outlook_fixture.h"
#include "support/files.h"
#include "support/programs.h"

namespace quillora::outlook {
namespace {

// A program started by the test, its output in a file, ended and reaped by the test.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Stop(); }
  /// Starts argv with standard output (and error) to out_file; when ready_fd is wanted, a pipe's
  /// writing end is given the program as descriptor 3 and its reading end is returned.
  int Start(const std::vector<std::string>& argv, const std::string& out_file,
            bool ready_fd = false) {
    int fds[2] = {-1, -1};
    if (ready_fd && pipe(fds) != 0) return -1;
    pid_ = fork();
    if (pid_ == 0) {
      int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      if (ready_fd) dup2(fds[1], 3);
      std::vector<char*> args;
      for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    if (ready_fd) close(fds[1]);
    return ready_fd ? fds[0] : 0;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  int pid() const { return pid_; }

 private:
  int pid_ = 0;
};

}  // namespace

// Asks the X window (its id in decimal) to close, as a window manager does when the user clicks
// its close box; in windows_desktop_helpers.cpp, away from Xlib's macros.
void AskToClose(const std::string& window);

namespace {

class DesktopKeysTest : public ScriptedOutlookTest {
 protected:
  void SetUp() override {
    ScriptedOutlookTest::SetUp();
    for (const char* tool : {"Xvfb", "xdotool", "xev", "stdbuf"}) {
      if (platform::FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    }
    int ready =
        xvfb_.Start({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24"},
                    dir_ + "/xvfb.log", true);
    ASSERT_GE(ready, 0);
    std::string number;
    pollfd pfd{ready, POLLIN, 0};
    while (poll(&pfd, 1, 20000) > 0) {
      char c;
      if (read(ready, &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(ready);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start: " << Read("xvfb.log");
    saved_display_ = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  void TearDown() override {
    desktop_.Stop();
    decoy_.Stop();
    xvfb_.Stop();
    if (saved_display_.empty()) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", saved_display_.c_str(), 1);
    }
    ScriptedOutlookTest::TearDown();
  }

  /// X windows found by an xdotool search ("--name", "^Inbox$", ...).
  static std::vector<std::string> Search(const std::vector<std::string>& criteria) {
    std::vector<std::string> args = {"search", "--all"};
    args.insert(args.end(), criteria.begin(), criteria.end());
    return support::Lines(support::RunForOutput(support::CommandLine("xdotool", args)).text);
  }
  /// Waits (up to 20 s) until a file of the test holds text.
  std::string WaitForText(const std::string& file, const std::string& text) {
    for (int i = 0; i < 400 && Read(file).find(text) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Read(file);
  }
  bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 400; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  Child xvfb_, decoy_, desktop_;
  std::string saved_display_;
};

TEST_F(DesktopKeysTest, KeysArriveInTheClientsWindowAndNeverInAnotherWithItsTitle) {
  const std::string title = "Inbox - Microsoft Outlook";
  // Another program's window with the client window's title, reporting every key sent to it.
  decoy_.Start({"stdbuf", "-oL", "xev", "-name", title, "-event", "keyboard"}, dir_ + "/decoy");
  ASSERT_TRUE(WaitUntil([&] { return Search({"--name", "^" + title + "$"}).size() == 1; }));

  // Before, the keys went to the first window with the title, which here is not the client's.
  Default(pim::olFolderCalendar)->GetExplorer()->Display();
  Run("SendKeys abc to INBOX");
  EXPECT_NE(Read("trace").find("keystrokes not sent to \"" + title +
                               "\": the client shows no windows on this desktop"),
            std::string::npos)
      << Read("trace");

  // The client's windows drawn on the desktop: the open explorer has a window of its own.
  std::string qlmail = std::string(QUILLORA_BINARY_DIR) + "/qlmail/qlmail";
  desktop_.Start({qlmail, "desktop"}, dir_ + "/keys");
  ASSERT_TRUE(WaitUntil([&] { return !App().DesktopProcess().empty(); })) << Read("keys");
  std::string pid = std::to_string(desktop_.pid());
  ASSERT_TRUE(WaitUntil([&] { return Search({"--pid", pid, "--name", "^Inbox"}).size() == 1; }));

  Run("SendKeys H+i^s{TAB 2}~ to INBOX");
  std::string name = App().ActiveExplorer()->DesktopName();
  std::string keys = WaitForText("keys", "\tReturn\n");
  std::string in = name + "\t" + title + "\t";
  EXPECT_EQ(keys, in + "H\n" + in + "I\n" + in + "ctrl+s\n" + in + "Tab\n" + in + "Tab\n" + in +
                      "Return\n");
  EXPECT_NE(Read("trace").find("keystrokes sent to \"" + title + "\": H+i^s{TAB 2}~"),
            std::string::npos)
      << Read("trace");

  // The window switched to another folder takes keys under its new title.
  Run("SendKeys x to CALENDAR");
  EXPECT_NE(WaitForText("keys", "Calendar - Microsoft Outlook\tx\n")
                .find(name + "\tCalendar - Microsoft Outlook\tx\n"),
            std::string::npos)
      << Read("keys");

  // An item window is drawn as it opens, and takes the keys meant for the item.
  Deliver("Plans");
  Run("SendKeys y to LASTRECEIVED");
  std::string item_window = App().ActiveInspector()->DesktopName();
  EXPECT_NE(item_window, name);
  EXPECT_NE(
      WaitForText("keys", "Plans - Message\ty\n").find(item_window + "\tPlans - Message\ty\n"),
      std::string::npos)
      << Read("keys");

  // The user closing it on the desktop closes it in the client.
  auto drawn = Search({"--pid", pid, "--classname", "^" + item_window + "$"});
  ASSERT_EQ(drawn.size(), 1u);
  AskToClose(drawn[0]);
  EXPECT_TRUE(WaitUntil([&] { return App().Inspectors().empty(); }));

  // The decoy reports keys that are really sent to it, and none of the client's reached it.
  EXPECT_EQ(Read("decoy").find("KeyPress"), std::string::npos) << Read("decoy");
  auto decoy = Search({"--name", "^" + title + "$"});
  ASSERT_EQ(decoy.size(), 1u);
  support::RunShell("xdotool key --window " + decoy[0] + " z");
  EXPECT_NE(WaitForText("decoy", "(keysym 0x7a, z)").find("(keysym 0x7a, z)"), std::string::npos)
      << Read("decoy");

  // When the client closes its windows they leave the desktop.
  App().Quit();
  EXPECT_TRUE(WaitUntil([&] { return Search({"--pid", pid, "--classname", "qlmail"}).empty(); }));
}

}  // namespace
}  // namespace quillora::outlook
