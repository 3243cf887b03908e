// The desktop engine in this process on an X server of the test's own: what the interface puts
// that scripts cannot (Position, Alert, the phone-message form, the file-choice window, Say and
// Hide), looked at through xdotool and xprop and on screenshots. Each test is a process of its
// own, and GTK stays open in it to the end.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine_fixture.h"
#include "platform/shell.h"
#include "support/programs.h"

namespace quillora::engine {
namespace {

using support::CommandLine;
using support::RunForOutput;

constexpr int kWidth = 1280, kHeight = 800;
constexpr int kFrameWidth = 96, kFrameHeight = 112;

class DesktopEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    for (const char* tool : {"Xvfb", "xdotool", "xprop", "import", "convert"}) {
      if (platform::FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb_ = fork();
    if (xvfb_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]),
                  screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
             screen.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    char c;
    while (poll(&pfd, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
    std::string error;
    engine_ = CreateDesktopEngine(&error);
    ASSERT_TRUE(engine_) << error;
  }
  void TearDown() override {
    // The engine is let go while its display is there; GTK itself stays to the process's end.
    engine_.reset();
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    unsetenv("DISPLAY");
    EngineTest::TearDown();
  }

  std::string X(const std::string& program, const std::vector<std::string>& args) {
    return RunForOutput("DISPLAY=" + display_ + " " + CommandLine(program, args) + " 2>/dev/null")
        .text;
  }
  /// The visible X window of this process with that name, waited for (up to 30 s); "" if none.
  std::string WindowNamed(const std::string& name) {
    for (int i = 0; i < 600; ++i) {
      auto found =
          support::Lines(X("xdotool", {"search", "--all", "--onlyvisible", "--pid",
                                       std::to_string(getpid()), "--name", "^" + name + "$"}));
      if (!found.empty()) return found.front();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }
  struct Box {
    int x = -1, y = -1, w = 0, h = 0;
  };
  Box Geometry(const std::string& window) {
    Box box;
    for (const auto& line :
         support::Lines(X("xdotool", {"getwindowgeometry", "--shell", window}))) {
      if (line.rfind("X=", 0) == 0) box.x = std::stoi(line.substr(2));
      if (line.rfind("Y=", 0) == 0) box.y = std::stoi(line.substr(2));
      if (line.rfind("WIDTH=", 0) == 0) box.w = std::stoi(line.substr(6));
      if (line.rfind("HEIGHT=", 0) == 0) box.h = std::stoi(line.substr(7));
    }
    return box;
  }
  /// Types keys into the window once it has the keyboard.
  void Keys(const std::string& window, const std::vector<std::string>& keys) {
    for (int i = 0; i < 600; ++i) {
      auto focused = support::Lines(X("xdotool", {"getwindowfocus"}));
      if (focused == std::vector<std::string>{window}) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<std::string> args = {"key", "--delay", "30"};
    args.insert(args.end(), keys.begin(), keys.end());
    X("xdotool", args);
  }
  /// The colour of a pixel of the screen, "r,g,b".
  std::string Pixel(int x, int y) {
    std::string file = root_ + "/shot.png";
    X("import", {"-window", "root", file});
    return support::Lines(
               X("convert", {file, "-format",
                             "%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                                 "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," +
                                 std::to_string(y) + "}.g)],%[fx:int(255*p{" + std::to_string(x) +
                                 "," + std::to_string(y) + "}.b)]",
                             "info:"}))
        .front();
  }
  /// Runs body on a thread of its own (a window that waits) and joins it at the end.
  void InBackground(std::function<void()> body) { background_ = std::thread(std::move(body)); }
  void Join() {
    if (background_.joinable()) background_.join();
  }

  std::string display_;
  pid_t xvfb_ = 0;
  std::unique_ptr<Secretary> engine_;
  std::thread background_;
};

TEST_F(DesktopEngineTest, PositionIsKeptOnTheScreenAndAlertAsksForAttention) {
  struct Case {
    const char* id;
    int x, y;
    Box expected;
  };
  const Case cases[] = {
      {"inside", 100, 200, {100, 200, kFrameWidth, kFrameHeight}},
      {"past the bottom right",
       5000,
       9000,
       {kWidth - kFrameWidth, kHeight - kFrameHeight, kFrameWidth, kFrameHeight}},
      {"off the top left", -300, -20, {0, 0, kFrameWidth, kFrameHeight}},
  };
  for (const Case& c : cases) {
    engine_->Reset();
    engine_->Position(c.x, c.y);
    engine_->SetMessage(std::string("At ") + c.id);
    engine_->SetTitle("Placed");
    engine_->SetAlert(c.x == 100 ? 5 : 0);
    engine_->OkOnly();
    InBackground([&] { engine_->Show(); });
    std::string balloon = WindowNamed("Placed");
    ASSERT_NE(balloon, "") << c.id;
    Box persona = Geometry(WindowNamed("Quill"));
    EXPECT_EQ(persona.x, c.expected.x) << c.id;
    EXPECT_EQ(persona.y, c.expected.y) << c.id;
    Box box = Geometry(balloon);
    EXPECT_TRUE(box.x >= 0 && box.y >= 0 && box.x + box.w <= kWidth && box.y + box.h <= kHeight)
        << c.id;
    std::string hints = X("xprop", {"-id", balloon, "WM_HINTS"});
    EXPECT_EQ(hints.find("rgency") != std::string::npos, c.x == 100) << c.id << ": " << hints;
    Keys(balloon, {"Return"});
    Join();
    EXPECT_EQ(engine_->ReplyCode(), kReplyOk) << c.id;
  }
}

TEST_F(DesktopEngineTest, ExpressionAndWinkChooseThePicture) {
  // Points of the 96x112 frame: the right eye's top is ink when it is open and skin when it
  // winks; the middle of an eye is ink, but skin in the surprised persona's ring.
  struct Case {
    int expression;
    bool wink;
    int x, y;
    bool ink;
  };
  const Case cases[] = {{1, false, 62, 53, true},
                        {1, true, 62, 53, false},
                        {1, false, 34, 56, true},
                        {4, false, 34, 56, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("expression " + std::to_string(c.expression) + (c.wink ? ", winking" : ""));
    engine_->Reset();
    engine_->Position(200, 200);
    engine_->SetExpression(c.expression);
    engine_->SetWink(c.wink);
    engine_->SetWait(1.5);  // no message: the persona alone, not talking
    InBackground([&] { engine_->Show(); });
    ASSERT_NE(WindowNamed("Quill"), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string pixel = Pixel(200 + c.x, 200 + c.y);
    Join();
    EXPECT_EQ(pixel == "25,25,25", c.ink) << pixel;
  }
}

TEST_F(DesktopEngineTest, ThePhoneMessageFormGivesBackNotesAndStatus) {
  engine_->Reset();
  engine_->SetTitle("Phone");
  engine_->SetMessage("Ann called");
  engine_->SetCaller("Ann Smith");
  engine_->SetCompany("Example Ltd");
  engine_->SetPhone("555 0100");
  engine_->SetCallNotes("Call back");
  engine_->SetCallStatus(1);
  engine_->SetFormType(1);
  engine_->OkCancel();
  InBackground([&] { engine_->Show(); });
  std::string window = WindowNamed("Phone");
  ASSERT_NE(window, "");
  // The keyboard starts in the notes; Tab goes to the call status ("Call"), Right to
  // "Left Msg", Tab on to OK.
  Keys(window, {"ctrl+End", "space", "t", "o", "d", "a", "y", "Tab", "Right", "Tab", "Return"});
  Join();
  EXPECT_EQ(engine_->ReplyCode(), kReplyOk);
  EXPECT_EQ(engine_->CallNotes(), "Call back today");
  EXPECT_EQ(engine_->CallStatus(), 2);
}

TEST_F(DesktopEngineTest, TheFileChoiceOffersTheFolderAndEscapeCancels) {
  Write("scripts/Alpha.qls", "[Init]\n");
  Write("scripts/Beta.qls", "[Init]\n");
  Write("scripts/notes.txt", "not a script\n");
  Secretary::FileChoice request{"Choose A Script To Run", root_ + "/scripts", "Quillora Scripts",
                                "*.QLS"};
  std::optional<std::string> chosen;
  InBackground([&] { chosen = engine_->ChooseFile(request); });
  std::string window = WindowNamed("Choose A Script To Run");
  ASSERT_NE(window, "");
  Keys(window, {"Down", "Return"});
  Join();
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, root_ + "/scripts/Beta.qls");

  InBackground([&] { chosen = engine_->ChooseFile(request); });
  window = WindowNamed("Choose A Script To Run");
  ASSERT_NE(window, "");
  Keys(window, {"Escape"});
  Join();
  EXPECT_FALSE(chosen.has_value());
}

TEST_F(DesktopEngineTest, SayReturnsWithTheBalloonUpAndHideTakesItAway) {
  engine_->Reset();
  engine_->SetTitle("Said");
  engine_->SetMessage("Just so you know");
  engine_->Say();
  EXPECT_NE(WindowNamed("Said"), "");
  engine_->Hide();
  for (int i = 0;
       i < 100 &&
       !support::Lines(X("xdotool", {"search", "--onlyvisible", "--name", "^Said$"})).empty();
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(
      support::Lines(X("xdotool", {"search", "--onlyvisible", "--name", "^Said$"})).empty());
  EXPECT_TRUE(
      support::Lines(X("xdotool", {"search", "--onlyvisible", "--name", "^Quill$"})).empty())
      << "the persona goes too when it is not resident";
}

}  // namespace
}  // namespace quillora::engine
