// What a newcomer meets in the first hour, the programs run whole: the options of quilsa and
// open, scripts that cannot run, the script check, a store that cannot be opened, and what the
// persona's first screens say in a terminal.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_helpers.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "support/programs.h"
#include "support/tmux.h"

namespace quillora::e2e {
namespace {

namespace fs = std::filesystem;
using support::ShellQuote;

const std::string kQuilsa = QUILLORA_BINARY_DIR "/host/quilsa";
const std::string kOpen = QUILLORA_BINARY_DIR "/open/open";

class FirstHourTest : public ProgramTest {
 protected:
  /// Runs a program in the test folder with its output in "out" and "err" (the environment
  /// assignments in env first); its exit status, 124 when it had to be stopped.
  int Run(const std::string& program, const std::vector<std::string>& args,
          const std::string& env = "") {
    return support::RunShell("cd " + ShellQuote(dir_) + " && " + env + " timeout 20 " +
                             CommandLine(program, args) + " >out 2>err </dev/null");
  }
  /// A watching copy's screen in a terminal, once it shows what.
  std::string WatchInTmux(const std::vector<std::string>& args, const std::string& what) {
    tmux_ = std::make_unique<support::Tmux>("quillora-first", dir_,
                                            "cd " + ShellQuote(dir_) + " && QUILLORA_ENGINE=tty " +
                                                CommandLine(kQuilsa, args) +
                                                "; echo quilsa ended; sleep 60",
                                            80, 24);
    return tmux_->WaitFor(what);
  }
  void TearDown() override {
    tmux_.reset();
    ProgramTest::TearDown();
  }
  std::unique_ptr<support::Tmux> tmux_;
};

// Before, each of these was taken as a word for bare watch mode and the program never ended.
TEST_F(FirstHourTest, HelpAndVersionPrintAndEnd) {
  for (const char* option : {"--help", "-h", "/?"}) {
    ASSERT_EQ(Run(kQuilsa, {option}), 0) << option;
    std::string usage = Read("out");
    EXPECT_NE(usage.find("Usage: quilsa"), std::string::npos) << option;
    EXPECT_NE(usage.find("bare watch mode"), std::string::npos) << option << ": the modes";
    EXPECT_NE(usage.find("QUILLORA_HOME"), std::string::npos) << option << ": the environment";
    EXPECT_NE(usage.find("Help\\Quilsa.htm"), std::string::npos) << option << ": the help";
  }
  ASSERT_EQ(Run(kQuilsa, {"--version"}), 0);
  EXPECT_EQ(Read("out").rfind("quilsa ", 0), 0u) << Read("out");
  EXPECT_TRUE(Transcript().empty());
}

// Before, a POSIX path to a document started bare watch mode; only "C:\..." paths were files.
TEST_F(FirstHourTest, APosixPathToAFileIsHandedToTheEngineAsAWindowsPathIs) {
  std::string letter = Write("letters/note.txt", "Dear Ann,\n");
  EXPECT_EQ(Run(kQuilsa, {letter}), 0);
  auto opened = WaitForOpened(1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].substr(0, opened[0].find('|')), letter);
}

TEST_F(FirstHourTest, AScriptThatCannotRunIsSaidOnStandardErrorWhenSomeoneReadsIt) {
  struct Case {
    const char* id;
    std::string path;
    const char* problem;
  };
  const Case cases[] = {
      {"missing", dir_ + "/root/Scripts/Gone.qls", "no such script"},
      {"no Init", Write("root/Scripts/Notes.qls", "[Start]\r\nMessage=Hi\r\n"), "no [Init] step"},
      {"binary", Write("root/Scripts/Image.qls", std::string("\x89PNG\0\0[Init]", 12)),
       "binary data"},
  };
  for (const Case& c : cases) {
    // A caller that asked for it (as a terminal would) gets one line and exit status 1.
    EXPECT_EQ(Run(kQuilsa, {c.path}, "QUILLORA_STRICT=1"), 1) << c.id;
    std::string said = Read("err");
    EXPECT_EQ(Lines(said).size(), 1u) << c.id << ": " << said;
    EXPECT_NE(said.find(c.path), std::string::npos) << c.id << ": " << said;
    EXPECT_NE(said.find(c.problem), std::string::npos) << c.id << ": " << said;
    // The desktop's file type and the scripts' commands keep their quiet end.
    EXPECT_EQ(Run(kQuilsa, {c.path}), 0) << c.id;
    EXPECT_EQ(Read("err"), "") << c.id;
  }
  EXPECT_TRUE(Transcript().empty());
}

TEST_F(FirstHourTest, AWatchingCopyLogsAScriptItCannotRun) {
  // Before, the watching copy loaded the file, found no step to enter, and said nothing.
  Write("root/Outlook/StartUp.qls", "[Hello]\r\nMessage=Good day\r\nButtons=OkOnly\r\n");
  int pid = StartQuilsa({});
  for (int i = 0; i < 100 && ScriptsLog().empty(); ++i) WaitForOpened(1, 0.05);
  support::RunShell("kill -TERM " + std::to_string(pid));
  EXPECT_EQ(WaitFor(pid, 30), 0);
  EXPECT_NE(ScriptsLog().find(" - StartUp.qls is not a script (it has no [Init] step), not run"),
            std::string::npos)
      << ScriptsLog();
  EXPECT_TRUE(Transcript().empty());
}

// Before, the watching copy went on without the client, announcing nothing and saying nothing.
TEST_F(FirstHourTest, AMailStoreThatCannotBeOpenedStopsTheWatchingCopyWithItsFileNamed) {
  const std::string junk(4096, 'x');
  std::string store = Write("home/pim/Outlook.db", junk);
  int status = Run(kQuilsa, {});
  EXPECT_NE(status, 0);
  EXPECT_NE(status, 124) << "had to be stopped";
  std::string said = Read("err");
  EXPECT_EQ(Lines(said).size(), 1u) << said;
  EXPECT_NE(said.find(store), std::string::npos) << said;
  EXPECT_EQ(Read("home/pim/Outlook.db"), junk);
}

TEST_F(FirstHourTest, OpenGivesUsageAndSaysWhenADocumentCannotBeOpened) {
  // Before, "--help" went to the desktop's opener as a document.
  EXPECT_EQ(Run(kOpen, {"--help"}), 0);
  EXPECT_NE(Read("out").find("Usage: open DOCUMENT"), std::string::npos);
  // Before, a missing document ended without a word; it is still handed over, as the shell
  // would be asked to open it.
  EXPECT_EQ(Run(kOpen, {"C:\\Letters\\missing.doc"}), 1);
  EXPECT_EQ(Read("err"), "open: no such document: C:\\Letters\\missing.doc\n");
  EXPECT_EQ(Run(kOpen, {Write("Letters/note.doc", "x")}), 0);
  EXPECT_EQ(Read("err"), "");
  EXPECT_EQ(WaitForOpened(2).size(), 2u);
  EXPECT_EQ(Run(kOpen, {}), 1);
  EXPECT_NE(Read("err").find("no document named"), std::string::npos);
}

TEST_F(FirstHourTest, EveryShippedScriptPassesTheCheck) {
  std::vector<std::string> scripts;
  for (const auto& entry : fs::recursive_directory_iterator(QUILLORA_SOURCE_DIR "/content")) {
    std::string ext = entry.path().extension().string();
    if (ext == ".qls" || ext == ".QLS") scripts.push_back(entry.path().string());
  }
  ASSERT_GE(scripts.size(), 5u);
  std::vector<std::string> args = {"--check"};
  args.insert(args.end(), scripts.begin(), scripts.end());
  EXPECT_EQ(Run(kQuilsa, args), 0) << Read("out") << Read("err");
  EXPECT_EQ(Read("out"), std::to_string(scripts.size()) + " scripts, no faults\n");
}

// As the README has it: the event scripts alone are clean too (before, the steps that the menu's
// scripts switch them to were reported unreachable unless the menu was checked with them).
TEST_F(FirstHourTest, TheEventScriptsAloneAreClean) {
  std::vector<std::string> args = {"--check"};
  for (const auto& entry : fs::directory_iterator(QUILLORA_SOURCE_DIR "/content/Outlook")) {
    if (entry.path().extension() == ".QLS") args.push_back(entry.path().string());
  }
  ASSERT_GE(args.size(), 5u);
  EXPECT_EQ(Run(kQuilsa, args), 0) << Read("out");
  EXPECT_EQ(Read("out"), std::to_string(args.size() - 1) + " scripts, no faults\n");
}

TEST_F(FirstHourTest, TheCheckFindsMisspeltKeywordsMarksAndBrackets) {
  struct Case {
    const char* id;
    std::string text;
    std::string finding;  // "" for a clean script
  } cases[] = {
      {"a misspelt item keyword", "[Init]\r\nCommand=ReadMessage LASTRECIEVED\r\n",
       ":2: \"LASTRECIEVED\" is no item keyword (LASTRECEIVED?)"},
      {"a misspelt target", "[Init]\r\nCommand=MoveItem LASTITEM to INBX\r\n",
       ":2: \"INBX\" is no item keyword (INBOX?)"},
      {"a byte-order mark", "\xEF\xBB\xBF[Init]\r\nMessage=Hello\r\nButtons=OkOnly\r\n", ""},
      {"a step without its bracket", "[Init]\r\nNext=Two\r\n[Two\r\nMessage=Hi\r\n",
       ":3: \"[Two\" has no closing \"]\""},
      {"Init without its bracket", "[Init\r\nMessage=Hi\r\n", ": no [Init] step"},
      {"words that are no keyword", "[Init]\r\nCommand=ShowFolder C:\\DATA\r\n", ""},
  };
  for (const auto& c : cases) {
    std::string script = Write("Case.qls", c.text);
    int status = Run(kQuilsa, {"--check", script});
    std::string out = Read("out");
    if (c.finding.empty()) {
      EXPECT_EQ(status, 0) << c.id << "\n" << out;
      EXPECT_EQ(out, "1 script, no faults\n") << c.id;
    } else {
      EXPECT_EQ(status, 1) << c.id << "\n" << out;
      EXPECT_NE(out.find(script + c.finding), std::string::npos) << c.id << "\n" << out;
    }
  }
}

TEST_F(FirstHourTest, TheCheckNamesEachFaultWithItsLine) {
  std::string script = Write("Faults.qls",
                             "; a script with one fault of each kind\r\n"
                             "[Init]\r\n"
                             "Message=Hello <FirstName>\r\n"
                             "Buttons=YesOrNo\r\n"
                             "Colour=blue\r\n"
                             "OnYes=Missing\r\n"
                             "Next=Read\r\n"
                             "[Read]\r\n"
                             "Command=ReadMesage LASTRECEIVED|GetLastReceived|[Gone]\r\n"
                             "[Orphan]\r\n"
                             "Message=Nobody comes here\r\n");
  EXPECT_EQ(Run(kQuilsa, {"--check", script}), 1);
  std::string out = Read("out");
  for (const char* expected : {
           ":3: nothing fills the placeholder <FirstName>",
           ":4: \"YesOrNo\" is no set of buttons",
           ":5: a step has no key \"Colour\"",
           ":6: no step has the label \"Missing\"",
           ":9: \"ReadMesage\" is no function the assistant knows",
           ":9: no step has the label \"Gone\"",
           ":10: no label leads to the step [Orphan]",
       }) {
    EXPECT_NE(out.find(script + expected), std::string::npos) << expected << "\n" << out;
  }
  EXPECT_EQ(Lines(out).size(), 8u) << out;
  EXPECT_EQ(Lines(out).back(), "1 script, 7 faults") << out;
  EXPECT_EQ(Run(kQuilsa, {"--check", dir_ + "/none.qls"}), 2);
}

TEST_F(FirstHourTest, TheFirstScreenSaysWhatIsMissingAndHowToEnd) {
  if (!support::Tmux::Available()) GTEST_SKIP() << "tmux is missing";
  // Before, the idle persona said only "Quill is here.".
  platform::DeleteSetting(platform::kApplication, "General", "RootPath");
  std::string screen = WatchInTmux({}, "q: quit");
  EXPECT_NE(screen.find("No root path is set"), std::string::npos) << screen;
  EXPECT_NE(screen.find("regedit /S"), std::string::npos) << screen;
  EXPECT_NE(screen.find("StartUp.qls"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Ctrl-C"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("r: right-click"), std::string::npos) << "a key that does nothing here";
  tmux_->Keys("q");
  EXPECT_NE(tmux_->WaitFor("quilsa ended").find("quilsa ended"), std::string::npos)
      << "q ends the program";
}

TEST_F(FirstHourTest, BareWatchModeFromATerminalSaysSo) {
  if (!support::Tmux::Available()) GTEST_SKIP() << "tmux is missing";
  // Before, the terminal stayed blank while the program watched without the client.
  std::string screen = WatchInTmux({"hello"}, "Bare watch mode");
  EXPECT_NE(screen.find("Bare watch mode"), std::string::npos) << screen;
  EXPECT_NE(screen.find("hello"), std::string::npos) << screen;
}

TEST_F(FirstHourTest, TheTerminalPersonaKeepsItsButtonsAndEditsItsField) {
  if (!support::Tmux::Available()) GTEST_SKIP() << "tmux is missing";
  std::string choices;
  for (int i = 1; i <= 30; ++i) choices += (i > 1 ? "|Entry " : "Entry ") + std::to_string(i);
  std::string script =
      Write("root/Scripts/Long.qls",
            "[Init]\r\nTitle=Pick one\r\nIcon=Mail\r\nMessage=Which entry?\r\n"
            "Choices=" +
                choices +
                "\r\nButtons=OkCancel\r\nNext=Name\r\n"
                "[Name]\r\nMessage=Your name?\r\nInputStyle=1\r\nButtons=OkCancel\r\n");
  tmux_ = std::make_unique<support::Tmux>("quillora-keys", dir_,
                                          "cd " + ShellQuote(dir_) + " && QUILLORA_ENGINE=tty " +
                                              CommandLine(kQuilsa, {script}) +
                                              "; echo quilsa ended; sleep 60",
                                          80, 20);
  // Before, a long list in a 20-row terminal pushed the buttons and the key help off the screen,
  // and the title showed the icon's name.
  std::string screen = tmux_->WaitFor("Which entry?");
  EXPECT_NE(screen.find("< OK >"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Esc: end script"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Pick one"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("[Mail]"), std::string::npos) << screen;
  tmux_->Keys("Enter");
  tmux_->WaitFor("Your name?");
  // Before, Left, Right, Home, End and Delete did nothing in a field.
  tmux_->Type("Ann Lee");
  tmux_->Keys("Home");
  tmux_->Keys("DC");
  tmux_->Keys("End");
  tmux_->Keys("Left");
  tmux_->Keys("Left");
  tmux_->Keys("Left");
  tmux_->Type("X");
  screen = tmux_->WaitFor("[nn X_Lee]", 5);
  EXPECT_NE(screen.find("[nn X_Lee]"), std::string::npos) << screen;
  tmux_->Keys("Escape");
  EXPECT_NE(tmux_->WaitFor("quilsa ended").find("quilsa ended"), std::string::npos);
}

TEST_F(FirstHourTest, AMouseClickOnTheIdlePersonaIsALeftClick) {
  if (!support::Tmux::Available()) GTEST_SKIP() << "tmux is missing";
  Write("root/Outlook/LeftClick.qls",
        "[Init]\r\nTitle=Clicked\r\nMessage=You clicked me\r\nButtons=OkOnly\r\n");
  WatchInTmux({}, "is here.");
  // Before, only keys were read: a click on the persona did nothing. The terminal reports a
  // press and a release of the first button on the face (column 5, row 4) as X10 mouse codes.
  tmux_->Type("\x1b[M %$");
  tmux_->Type("\x1b[M#%$");
  std::string screen = tmux_->WaitFor("You clicked me");
  EXPECT_NE(screen.find("You clicked me"), std::string::npos) << screen;
}

TEST_F(FirstHourTest, TheIdleScreenOffersTheRightClickAScriptAnswersAndExplainsTheMarks) {
  if (!support::Tmux::Available()) GTEST_SKIP() << "tmux is missing";
  Write("root/Outlook/RightClick.qls",
        "[Init]\r\nTitle=Menu\r\nMessage=Right clicked\r\nButtons=OkOnly\r\n");
  // A persona that says "right-click me" offers the idle screen's key for a right click.
  std::string screen = WatchInTmux({}, "q: quit");
  EXPECT_NE(screen.find("r: right-click me"), std::string::npos) << screen;
  EXPECT_NE(screen.find("> is the entry Enter takes and * a suggested one"), std::string::npos)
      << screen;
  tmux_->Keys("r");
  EXPECT_NE(tmux_->WaitFor("Right clicked").find("Right clicked"), std::string::npos);
}

TEST_F(FirstHourTest, AScriptThatIsNoneSaysSoOnTheTerminalItLeaves) {
  if (!support::Tmux::Available()) GTEST_SKIP() << "tmux is missing";
  tmux_ = std::make_unique<support::Tmux>("quillora-nosuch", dir_,
                                          "cd " + ShellQuote(dir_) + " && QUILLORA_ENGINE=tty " +
                                              CommandLine(kQuilsa, {"nosuch.qls"}) +
                                              "; echo \"quilsa ended $?\"; sleep 60",
                                          80, 24);
  // The line naming a script that cannot run survives the release of the persona's screen.
  std::string screen = tmux_->WaitFor("quilsa ended");
  EXPECT_NE(screen.find("quilsa: nosuch.qls: no such script"), std::string::npos) << screen;
  EXPECT_NE(screen.find("quilsa ended 1"), std::string::npos) << screen;
}

TEST_F(FirstHourTest, AScriptWaitingForAnotherOneSaysSo) {
  if (!support::Tmux::Available()) GTEST_SKIP() << "tmux is missing";
  // Another copy, alive, holds the lock.
  SetGeneral("Busy", "Yes");
  SetGeneral("BusyHolder", platform::CurrentProcessToken());
  std::string script = Write("root/Scripts/Next.qls",
                             "[Init]\r\nTitle=Next\r\nMessage=My turn\r\nButtons=OkOnly\r\n");
  tmux_ = std::make_unique<support::Tmux>("quillora-waiting", dir_,
                                          "cd " + ShellQuote(dir_) + " && QUILLORA_ENGINE=tty " +
                                              CommandLine(kQuilsa, {script}) +
                                              "; echo quilsa ended; sleep 60",
                                          80, 24);
  // A copy waiting for another script says so for as long as the other script runs.
  std::string screen = tmux_->WaitFor("Waiting for another script");
  EXPECT_NE(screen.find("Waiting for another script to end"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("My turn"), std::string::npos) << screen;
  SetGeneral("BusyHolder", "");
  platform::DeleteSetting(platform::kApplication, "General", "Busy");
  platform::DeleteSetting(platform::kApplication, "General", "BusyHolder");
  screen = tmux_->WaitFor("My turn");
  EXPECT_NE(screen.find("My turn"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Waiting for another script"), std::string::npos) << screen;
  tmux_->Keys("Enter");
  EXPECT_NE(tmux_->WaitFor("quilsa ended").find("quilsa ended"), std::string::npos);
}

TEST_F(FirstHourTest, ASmallTerminalShowsSeveralEntriesWithScrollMarks) {
  if (!support::Tmux::Available()) GTEST_SKIP() << "tmux is missing";
  std::string choices;
  for (int i = 1; i <= 30; ++i) choices += (i > 1 ? "|Entry " : "Entry ") + std::to_string(i);
  std::string script = Write("root/Scripts/Long.qls",
                             "[Init]\r\nTitle=Pick one\r\nMessage=Which entry of the thirty "
                             "would you like?|Take your time.\r\nChoices=" +
                                 choices + "\r\nPreselect=15\r\nButtons=OkCancel\r\n");
  tmux_ = std::make_unique<support::Tmux>("quillora-small", dir_,
                                          "cd " + ShellQuote(dir_) + " && QUILLORA_ENGINE=tty " +
                                              CommandLine(kQuilsa, {script}) +
                                              "; echo quilsa ended; sleep 60",
                                          60, 15);
  // A 60x15 terminal shows several entries of a list and marks those above and below.
  std::string screen = tmux_->WaitFor("more below");
  int shown = 0;
  for (int i = 1; i <= 30; ++i) {
    if (screen.find("Entry " + std::to_string(i) + " ") != std::string::npos ||
        screen.find("Entry " + std::to_string(i) + "\n") != std::string::npos) {
      ++shown;
    }
  }
  EXPECT_GE(shown, 3) << screen;
  EXPECT_NE(screen.find("more above"), std::string::npos) << screen;
  EXPECT_NE(screen.find("more below"), std::string::npos) << screen;
  EXPECT_NE(screen.find("< OK >"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Esc: end script"), std::string::npos) << screen;
  tmux_->Keys("Escape");
  EXPECT_NE(tmux_->WaitFor("quilsa ended").find("quilsa ended"), std::string::npos);
}

TEST_F(FirstHourTest, ASecondWatchingCopyOnOneStateFolderSaysSoAndEnds) {
  int first = StartQuilsa({});
  // The first copy holds the state folder's watch once it has written its process id there.
  for (int i = 0; i < 500 && Read("home/watching.lock").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(Read("home/watching.lock"), std::to_string(first) + "\n");
  // One state folder has one watching copy: a second says so and ends, so no mail is
  // announced twice.
  EXPECT_EQ(Run(kQuilsa, {}), 1);
  EXPECT_NE(Read("err").find("another copy (process " + std::to_string(first) +
                             ") is already watching the state folder"),
            std::string::npos)
      << Read("err");
  EXPECT_EQ(Run(kQuilsa, {"words"}), 1) << "bare watch mode watches the clock: one copy too";
  kill(first, SIGTERM);
  ASSERT_EQ(WaitFor(first, 30), 0);
  // Once the first has ended, another may watch.
  int second = StartQuilsa({});
  for (int i = 0; i < 500 && Read("home/watching.lock") != std::to_string(second) + "\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(Read("home/watching.lock"), std::to_string(second) + "\n");
  kill(second, SIGTERM);
  EXPECT_EQ(WaitFor(second, 30), 0);
}

}  // namespace
}  // namespace quillora::e2e
