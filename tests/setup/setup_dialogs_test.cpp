// The installer's dialogs in a terminal, answered by keys as a person answers them: the welcome,
// the begin dialog with a changed folder, the group, the copy with its progress, to a finished
// install; and Exit at a dialog, after which the removal program leaves nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/files.h"
#include "platform/settings.h"
#include "setup/qlsetup.h"
#include "setup/setup_helpers.h"
#include "support/programs.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace quillora::setup {
namespace {

class SetupDialogsTest : public testing::SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    if (!support::Tmux::Available()) GTEST_SKIP() << "tmux is missing";
    WriteSmallProduct();
    // Two shortcut lines: the group dialog is asked.
    Write("dist/SETUP.LST",
          "[Setup]\nTitle=Quillora for Microsoft Outlook\nDefProgramGroup=Quillora\n"
          "AppExe=Quilsa.exe\n[Files]\n"
          "File1=1,,Quilsa.exe,Quilsa.exe,$(AppPath),,,1/1/2026,60,,,\"Quillora for Microsoft "
          "Outlook\",\n"
          "File2=1,,Interview.qls,Interview.qls,$(AppPath)Scripts,,,1/1/2026,20,,,\"Interview\","
          "$(AppPath)Quilsa.exe $(AppPath)Scripts\\Interview.qls\n"
          "File3=1,,ReadMe.txt,ReadMe.txt,$(AppPath),,,1/1/2026,7,,,,\n");
    // The persona's waits pass quickly.
    ::setenv("QUILLORA_CLOCK", "2026-12-22T09:00:00,1000", 1);
    fs::create_directories(dir_ + "/home/Apps");
    home_before_ = testing::Tree(dir_ + "/home");
  }

  void TearDown() override {
    tmux_.reset();  // the terminal ends before its folder goes
    SetupTest::TearDown();
  }

  // Starts qlsetup in a terminal of its own once the terminal's output is recorded (or, with
  // bootstrap, the distribution's setup, as a person starts it); the terminal's modes are
  // written to stty.txt once it has ended.
  void Start(bool bootstrap = false) {
    std::string command =
        bootstrap
            ? support::CommandLine(dir_ + "/dist/setup", {})
            : support::CommandLine(QLSETUP_PROGRAM, {Win("dist"), Win("tmp") + "\\setup.log",
                                                     platform::WindowsPath(QLREMOVE_PROGRAM)});
    std::string launcher = Write(
        // The shell lives on after a Ctrl-C, as a person's does, to tell how the program ended.
        "launch.sh", "trap : INT\nwhile [ ! -e '" + dir_ +
                         "/go' ]; do sleep 0.05; done\nQUILLORA_ENGINE=tty " + command + " 2>'" +
                         dir_ + "/qlsetup.err'\nstatus=$?\nstty -a > '" + dir_ +
                         "/stty.txt'\necho \"exit=$status\" > '" + dir_ + "/exit.txt'\nsleep 60\n");
    tmux_ = std::make_unique<support::Tmux>("quillora-setup", dir_, "sh " + launcher, 100, 32);
    tmux_->Record(dir_ + "/drawn.txt");
    Write("go", "");
  }

  // Waits until the screen shows what, then sends the keys.
  void Answer(const std::string& what, const std::string& keys) {
    std::string screen = tmux_->WaitFor(what, 20);
    ASSERT_NE(screen.find(what), std::string::npos)
        << "waiting for \"" << what << "\"\n"
        << screen << "\n"
        << platform::ReadFile(dir_ + "/qlsetup.err").value_or("");
    if (!keys.empty()) tmux_->Keys(keys);
  }

  std::string ExitLine() {
    std::string text;
    for (int i = 0; i < 200 && text.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      text = platform::ReadFile(dir_ + "/exit.txt").value_or("");
    }
    return text;
  }

  std::unique_ptr<support::Tmux> tmux_;
  std::vector<std::string> home_before_;
};

TEST_F(SetupDialogsTest, APersonInstallsIntoAChangedFolderAndGroup) {
  Start();
  Answer("Welcome to the Quillora for Microsoft Outlook installation program.", "Enter");
  Answer("Begin the installation by clicking the button below.", "c");
  Answer("Enter or select a destination directory.", "");
  // The path's text is selected: what is typed replaces it.
  tmux_->Type("C:\\Apps\\Quillora");
  tmux_->Keys("Enter");
  Answer("does not exist.  Do you want the directory to be created?", "y");
  Answer("Directory: C:\\Apps\\Quillora\\", "Enter");
  Answer("Choose Program Group", "");
  tmux_->Type("My Tools");
  tmux_->Keys("Enter");
  Answer("Setup is almost complete.", "Enter");
  EXPECT_EQ(ExitLine(), "exit=0\n") << platform::ReadFile(dir_ + "/qlsetup.err").value_or("");

  const std::string root = dir_ + "/home/Apps/Quillora/";
  EXPECT_TRUE(fs::exists(root + "Quilsa.exe"));
  EXPECT_TRUE(fs::exists(root + "Scripts/Interview.qls"));
  EXPECT_EQ(platform::GetSetting(platform::kApplication, "General", "RootPath", ""),
            "C:\\Apps\\Quillora");
  const std::string group = dir_ + "/home/.local/share/applications/My Tools/";
  EXPECT_TRUE(fs::exists(group + "Quillora for Microsoft Outlook.desktop"));
  EXPECT_TRUE(fs::exists(group + "Interview.desktop"));
  std::string started;
  for (int i = 0; i < 100 && started.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    started = platform::ReadFile(dir_ + "/quilsa-started.txt").value_or("");
  }
  EXPECT_EQ(started, "C:\\Apps\\Quillora\\Scripts\\Interview.qls\n");
  // The copy dialog was drawn with the file being copied and its progress to the end.
  std::string drawn = platform::ReadFile(dir_ + "/drawn.txt").value_or("");
  EXPECT_NE(drawn.find("Destination File:"), std::string::npos);
  EXPECT_NE(drawn.find("100%"), std::string::npos);
}

TEST_F(SetupDialogsTest, ExitAtTheBeginDialogEndsTheRunAndTheRemovalLeavesNothing) {
  Start();
  Answer("Welcome to the Quillora for Microsoft Outlook installation program.", "Enter");
  Answer("Begin the installation by clicking the button below.", "x");
  Answer("Are you sure you want to Exit?", "y");
  Answer("Setup was interrupted before your new", "Enter");
  Answer("Setup will now start the application removal", "Enter");
  EXPECT_EQ(ExitLine(), "exit=" + std::to_string(kFinishQuit) + "\n");
  // The removal program runs on its own after the installer has ended.
  std::vector<std::string> home_after;
  for (int i = 0; i < 100; ++i) {
    home_after = testing::Tree(dir_ + "/home");
    if (home_after == home_before_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(home_after, home_before_);
  EXPECT_EQ(testing::Tree(dir_ + "/tmp"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(dir_ + "/quilsa-started.txt"));
}

// The terminal's modes a shell needs, as stty -a gives them: not one of them turned off.
void ExpectTerminalAsItWas(const std::string& stty, const std::string& when) {
  std::string words = " " + stty + " ";
  for (char& c : words)
    if (c == '\n' || c == ';') c = ' ';
  for (const char* mode : {" echo ", " icanon ", " isig ", " onlcr ", " icrnl "})
    EXPECT_NE(words.find(mode), std::string::npos) << when << ":" << mode << "is off\n" << stty;
}

TEST_F(SetupDialogsTest, APersonAtTheTerminalGetsTheInterviewThereAndTheTerminalBack) {
  MakeBootstrapDistribution();
  // The assistant notes where it was started: on the person's terminal, or with none.
  Write("dist/Quilsa.exe", "#!/bin/sh\ntty > '" + dir_ + "/quilsa-tty.txt'\n");
  fs::permissions(dir_ + "/dist/Quilsa.exe", fs::perms::owner_all);
  Start(/*bootstrap=*/true);
  Answer("Welcome to the Quillora for Microsoft Outlook installation program.", "Enter");
  Answer("Begin the installation by clicking the button below.", "Enter");
  Answer("Setup is almost complete.", "Enter");
  EXPECT_EQ(ExitLine(), "exit=0\n") << platform::ReadFile(dir_ + "/qlsetup.err").value_or("");
  EXPECT_TRUE(platform::ReadFile(dir_ + "/quilsa-tty.txt").value_or("").starts_with("/dev/pts/"))
      << platform::ReadFile(dir_ + "/quilsa-tty.txt").value_or("(not started)");
  ExpectTerminalAsItWas(platform::ReadFile(dir_ + "/stty.txt").value_or(""), "after setup");
  // Nothing of setup's windows is left on the screen.
  std::string screen = tmux_->Screen();
  EXPECT_EQ(screen.find("Setup is almost complete."), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Quillora for Microsoft Outlook Setup"), std::string::npos) << screen;
}

TEST_F(SetupDialogsTest, CtrlCAtAnyPointLeavesNothingAndTheTerminalAsItWas) {
  MakeBootstrapDistribution();
  home_before_ = testing::Tree(dir_ + "/home");
  const std::vector<std::string> state_before = testing::Tree(dir_ + "/state", {"registry.db"});
  // Ctrl-C at the welcome, and at once after the installation began (while it copies, or a step
  // later on a loaded machine: wherever it lands, nothing may be left).
  for (const char* when : {"at the welcome", "while installing"}) {
    std::remove((dir_ + "/exit.txt").c_str());
    Start(/*bootstrap=*/true);
    if (std::string(when) == "at the welcome") {
      Answer("Welcome to the Quillora for Microsoft Outlook installation program.", "C-c");
    } else {
      Answer("Welcome to the Quillora for Microsoft Outlook installation program.", "Enter");
      Answer("Begin the installation by clicking the button below.", "Enter");
      tmux_->Keys("C-c");
    }
    EXPECT_EQ(ExitLine(), "exit=" + std::to_string(kFinishQuit) + "\n") << when;
    ExpectTerminalAsItWas(platform::ReadFile(dir_ + "/stty.txt").value_or(""), when);
    // The removal program the installer started may still be at work: wait for it.
    std::vector<std::string> home_after;
    for (int i = 0; i < 100; ++i) {
      home_after = testing::Tree(dir_ + "/home");
      if (home_after == home_before_ && !fs::exists(dir_ + "/root")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(home_after, home_before_) << when;
    EXPECT_FALSE(fs::exists(dir_ + "/root")) << when;
    EXPECT_EQ(testing::Tree(dir_ + "/tmp"), std::vector<std::string>{}) << when;
    EXPECT_EQ(testing::Tree(dir_ + "/state", {"registry.db"}), state_before) << when;
    tmux_.reset();
  }
}

}  // namespace
}  // namespace quillora::setup
