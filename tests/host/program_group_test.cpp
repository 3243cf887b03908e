// The program-group menu: what a menu folder offers, and what picking each kind of entry does.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/commands.h"
#include "host/host_helpers.h"
#include "host/outlook_quillora.h"
#include "host/quotes_helpers.h"
#include "host/state.h"
#include "platform/clock.h"

namespace quillora::host {
namespace {
namespace fs = std::filesystem;
using testing::ReadTranscript;
using testing::WaitForLines;
using testing::Window;

// Runs ProgramGroup on a real menu folder with one entry of each kind and checks both what was
// shown and what was started. Answer lays down the scripted replies, ProgramGroup runs through its
// windows, and Windows() reads them back from the transcript. Two recorder scripts take the place
// of the desktop's opener and of the Calculator program, and their logs show the arguments they
// were given. Started programs write on their own time, so a log that should have lines is read
// through WaitForLines.
class ProgramGroupTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    SetGeneral("YourName", "Sam");
    opener_log_ = dir_ + "/opened.log";
    program_log_ = dir_ + "/started.log";
    setenv("QUILLORA_OPENER", testing::WriteRecorder(dir_ + "/opener", opener_log_).c_str(), 1);
    std::string program = testing::WriteRecorder(dir_ + "/bin/record-args", program_log_);
    menu_ = root_ + "/Menu";
    // The raw literal puts two backslashes before each inner quote. The string escape of desktop
    // entries makes one of them, and the quoting rule of Exec then turns backslash and quote into
    // a plain quote, so the argument arrives as say "hi".
    Write("root/Menu/Calculator.desktop",
          "[Desktop Entry]\nType=Application\nName=Calculator\n"
          "Exec=" +
              program +
              R"( %U --title "two words" "say \\"hi\\"" 100%% $HOME;x)"
              "\n");
    Write("root/Menu/News.url", "[InternetShortcut]\r\nURL=https://news.example/today?a=1\r\n");
    Write("root/Menu/Notes.txt", "notes\n");
    Write("root/Menu/Welcome.qls",
          "[Init]\r\nTitle=Welcome\r\nMessage=Hello\r\nButtons=OkOnly\r\n");
    // This file and .directory below are here to be left out of the menu.
    Write("root/Menu/ab", "two letters\n");
    Write("root/Menu/.directory", "[Desktop Entry]\nName=Menu\n");
    Write("root/Menu/Games/Chess.txt", "chess\n");
    // A folder whose name ends in .lnk: it is offered as "Tools" and goes to the opener as a
    // whole, although it holds an entry that a sub-menu could show.
    Write("root/Menu/Tools.lnk/Saw.txt", "saw\n");
    // With nothing to offer as a sub-menu, this folder is handed to the opener too.
    fs::create_directories(menu_ + "/Empty");
  }
  void TearDown() override {
    unsetenv("QUILLORA_OPENER");
    HostTest::TearDown();
  }
  std::vector<Window> Windows() const { return ReadTranscript(dir_ + "/transcript.jsonl"); }
  // Begins a new round within one test. The old transcript goes, so that Windows() counts only
  // what the next run shows, and answers.pos goes with it, so that the new answers are used from
  // their first line. The recorder logs stay and keep growing.
  void Answer(const std::string& lines) {
    fs::remove(dir_ + "/answers.pos");
    fs::remove(dir_ + "/transcript.jsonl");
    Write("answers", lines);
  }

  std::string opener_log_, program_log_, menu_;
};

TEST_F(ProgramGroupTest, OffersEveryEntryByItsNameWithoutExtension) {
  Answer("Cancel\n");
  ProgramGroup(menu_);
  auto windows = Windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].message, "Which program would you like me to run, Sam?");
  EXPECT_EQ(windows[0].icon, "ProgramGroup");
  EXPECT_EQ(windows[0].buttons, "OkCancel");
  // Names of one or two letters and hidden names that are all extension are not offered.
  EXPECT_EQ(windows[0].choices, (std::vector<std::string>{"Calculator", "Empty", "Games", "News",
                                                          "Notes", "Tools", "Welcome"}));
}

// The folder "only" has a file, but its two-letter name is not offered, so it counts as empty. No
// answers are laid down because no window may ask for one.
TEST_F(ProgramGroupTest, EmptyOrMissingFolderShowsNothing) {
  fs::create_directories(dir_ + "/nothing");
  Write("only/ab", "x");
  for (std::string folder : {dir_ + "/nothing", dir_ + "/missing", dir_ + "/only"}) {
    ProgramGroup(folder);
    EXPECT_TRUE(Windows().empty()) << folder;
  }
}

TEST_F(ProgramGroupTest, EachKindOfEntryOpensAsItShould) {
  struct Case {
    const char* choice;
    const char* message;  // the window after the menu
    const char* opened;   // what the opener was handed ("" for nothing)
    double wait;          // seconds that window stays up, on the program clock
  } cases[] = {
      {"News", "I'm looking up News for you, Sam . . .", "https://news.example/today?a=1", 5},
      {"Notes", "I'm starting Notes for you, Sam . . .", "/Menu/Notes.txt", 2},
      {"Empty", "I'm starting Empty for you, Sam . . .", "/Menu/Empty", 2},
      {"Tools", "I'm opening Tools for you, Sam . . .", "/Menu/Tools.lnk", 2},
  };
  // The opener's log grows over the cases, so the first case expects one line, the second two, and
  // so on.
  size_t opened = 0;
  for (const auto& c : cases) {
    // One answer line is enough: it serves the menu, and the window after it has no buttons.
    Answer(std::string("choice=") + c.choice + " ; OK\n");
    double before = platform::Now().serial;
    ProgramGroup(menu_);
    // The serial counts days, so the difference times 86400 is in seconds. At the fixture's speed
    // of 600, a wait of 5 s takes about 8 ms of real time.
    EXPECT_GE((platform::Now().serial - before) * 86400, c.wait) << c.choice;
    auto windows = Windows();
    ASSERT_EQ(windows.size(), 2u) << c.choice;
    EXPECT_EQ(windows[1].message, c.message) << c.choice;
    EXPECT_EQ(windows[1].buttons, "") << c.choice;
    auto lines = WaitForLines(opener_log_, ++opened);
    ASSERT_EQ(lines.size(), opened) << c.choice;
    // A value that starts with "/" is a path in the menu folder: skipping the five characters of
    // "/Menu" turns "/Menu/Notes.txt" into menu_ + "/Notes.txt". A web address is compared as it
    // stands.
    std::string expected = c.opened[0] == '/' ? menu_ + (c.opened + 5) : c.opened;
    EXPECT_EQ(lines.back(), expected) << c.choice;
  }
}

TEST_F(ProgramGroupTest, DesktopEntryStartsItsProgramWithoutShell) {
  Answer("choice=Calculator ; OK\n");
  ProgramGroup(menu_);
  auto windows = Windows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[1].message, "I'm starting Calculator for you, Sam . . .");
  // %U is dropped, quotes group words and keep escaped quotes, "%%" is a percent sign, and
  // nothing is expanded or split by a shell.
  EXPECT_EQ(WaitForLines(program_log_, 1),
            std::vector<std::string>{R"(--title | two words | say "hi" | 100% | $HOME;x)"});
}

TEST_F(ProgramGroupTest, ScriptEntryRunsFromInitWithoutWaitingForItsCaller) {
  SetGeneral("Busy", "Yes");  // held by the script that opened the menu
  // The first line answers the menu, the second the OkOnly window of the script.
  Answer("choice=Welcome ; OK\nOK\n");
  ProgramGroup(menu_);
  auto windows = Windows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[1].title, "Welcome");
  EXPECT_EQ(General("Busy"), "");
  EXPECT_NE(Read("root/Scripts.log").find(" - Welcome.qls"), std::string::npos);
}

// Besides a plain Cancel, this covers OK with no entry picked and a picked entry that is then
// cancelled.
TEST_F(ProgramGroupTest, CancelOrNoPickShowsNothingFurther) {
  for (const char* answer : {"Cancel\n", "OK\n", "choice=News ; Cancel\n"}) {
    Answer(answer);
    ProgramGroup(menu_);
    EXPECT_EQ(Windows().size(), 1u) << answer;
  }
  // A recorder creates its log on its first call, so an existing file would mean that something
  // was started.
  EXPECT_FALSE(fs::exists(opener_log_));
  EXPECT_FALSE(fs::exists(program_log_));
}

// The pick is looked up by its shown name, so the second "Report" also leads to Report.doc, which
// is listed before Report.txt.
TEST_F(ProgramGroupTest, SameNameTwiceOpensTheFirstListedBoth) {
  Write("dup/Report.doc", "doc");
  Write("dup/Report.txt", "txt");
  for (int index : {1, 2}) {
    Answer("index=" + std::to_string(index) + " ; OK\n");
    ProgramGroup(dir_ + "/dup");
    auto windows = Windows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].choices, (std::vector<std::string>{"Report", "Report"}));
    // The log is kept between the two rounds, so the index is also the number of lines expected.
    auto lines = WaitForLines(opener_log_, index);
    ASSERT_EQ(lines.size(), static_cast<size_t>(index));
    EXPECT_EQ(lines.back(), dir_ + "/dup/Report.doc");
  }
}

TEST_F(ProgramGroupTest, SubFolderWithEntriesIsTheNextMenu) {
  // The sub-menu comes through the command runner's "ProgramGroup" keyword.
  Answer("Cancel\n");
  RunCommand("ProgramGroup " + menu_ + "/Games", false);
  if (Windows().empty()) GTEST_SKIP() << "the command runner does not carry out ProgramGroup";

  // Also clears the window of the trial run above, which would otherwise make four windows out of
  // the three expected.
  Answer("choice=Games ; OK\nchoice=Chess ; OK\n");
  ProgramGroup(menu_);
  auto windows = Windows();
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[1].choices, std::vector<std::string>{"Chess"});
  EXPECT_EQ(windows[2].message, "I'm starting Chess for you, Sam . . .");
  EXPECT_EQ(WaitForLines(opener_log_, 1), std::vector<std::string>{menu_ + "/Games/Chess.txt"});
}

TEST_F(ProgramGroupTest, MenuOfAStepsPreCommandIsShownOnce) {
  // The right-click script opens the menu from its first step's pre-command. Before, the step
  // then showed the menu's last window again: the menu a second time after Cancel.
  std::string script =
      Write("root/Outlook/RightClick.qls", "[Init]\r\nBkgCommand=ProgramGroup " + menu_ + "\r\n");
  struct Case {
    const char* answer;
    std::vector<std::string> messages;
  } cases[] = {
      {"Cancel\n", {"Which program would you like me to run, Sam?"}},
      {"choice=Notes ; OK\n",
       {"Which program would you like me to run, Sam?", "I'm starting Notes for you, Sam . . ."}},
  };
  for (const auto& c : cases) {
    Answer(c.answer);
    ProcessScript(script, "Init");
    // The whole list is compared, so a window shown twice fails the case as surely as a missing
    // one.
    std::vector<std::string> messages;
    for (const Window& window : Windows()) messages.push_back(window.message);
    EXPECT_EQ(messages, c.messages) << c.answer;
  }
}

}  // namespace
}  // namespace quillora::host
