// qlsetup run whole, unattended, on a distribution made in the test: the files, the removal
// entry, the script type, the shortcuts and the persona's steps; then qlremove takes the files,
// shortcuts and removal entry away again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "common/text.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/shell.h"
#include "regedit_module/regedit.h"
#include "setup/qlsetup.h"
#include "setup/setup_helpers.h"

namespace fs = std::filesystem;

namespace quillora::setup {
namespace {

class QLSetupRunTest : public testing::SetupTest {};

TEST_F(QLSetupRunTest, AnUnattendedSetupInstallsAndTheRemovalTakesItBack) {
  MakeDistribution();
  std::vector<std::string> home_before = testing::Tree(dir_ + "/home");
  ASSERT_EQ(RunQLSetup(), 0) << platform::ReadFile(dir_ + "/messages.txt").value_or("");
  const std::string root = dir_ + "/root/";
  EXPECT_TRUE(fs::exists(root + "Quilsa.exe"));
  EXPECT_TRUE(fs::exists(root + "Scripts/Interview.qls"));
  EXPECT_TRUE(fs::exists(root + "ST5UNST.LOG"));
  EXPECT_FALSE(fs::exists(dir_ + "/tmp/setup.log"));
  EXPECT_EQ(Regedit::ReadValue(".QLS", Regedit::HKEY_CLASSES_ROOT, ""), "QLSfile");
  EXPECT_EQ(Regedit::ReadValue("QLSfile\\Shell\\Open\\Command", Regedit::HKEY_CLASSES_ROOT, ""),
            Win("root") + "\\Quilsa.exe %1");
  EXPECT_EQ(
      Regedit::ReadValue("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Quilsa.exe",
                         Regedit::HKEY_LOCAL_MACHINE, ""),
      Win("root") + "\\Quilsa.exe");
  const std::string link =
      dir_ + "/home/.local/share/applications/Quillora/Quillora for Microsoft Outlook.desktop";
  ASSERT_TRUE(fs::exists(link)) << platform::ReadFile(root + "ST5UNST.LOG").value_or("");
  EXPECT_EQ(testing::Run("desktop-file-validate", {link}), 0);
  EXPECT_TRUE(fs::exists(dir_ + "/state/SendTo/Quillora.desktop"));
  // The persona's two shown steps, and the assistant started on the interview.
  std::string transcript = platform::ReadFile(dir_ + "/transcript.jsonl").value_or("");
  EXPECT_NE(transcript.find("Let me help you with this installation"), std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("right back"), std::string::npos);
  std::string started;
  for (int i = 0; i < 100 && started.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    started = platform::ReadFile(dir_ + "/quilsa-started.txt").value_or("");
  }
  while (!started.empty() && started.back() == '\n') started.pop_back();
  EXPECT_EQ(started, Win("root") + "\\Scripts\\Interview.qls");

  std::string command =
      Regedit::ReadValue("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ST5UNST #1",
                         Regedit::HKEY_LOCAL_MACHINE, "UninstallString");
  ASSERT_NE(command, "");
  size_t start = command.find("-n \"") + 4;
  std::string log = command.substr(start, command.find('"', start) - start);
  ASSERT_EQ(testing::Run(QLREMOVE_PROGRAM, {"-n", log, "/s", dir_ + "/removal.txt", "-y"}), 0);
  EXPECT_FALSE(fs::exists(dir_ + "/root"));
  EXPECT_EQ(testing::Tree(dir_ + "/home"), home_before);
  EXPECT_FALSE(fs::exists(dir_ + "/state/SendTo/Quillora.desktop"));
  EXPECT_EQ(Regedit::ReadValue(".QLS", Regedit::HKEY_CLASSES_ROOT, ""), "");
  EXPECT_EQ(
      Regedit::ReadValue("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ST5UNST #1",
                         Regedit::HKEY_LOCAL_MACHINE, "UninstallString"),
      "");
}

TEST_F(QLSetupRunTest, InDialogModeTheBoxesAreAnsweredThroughThePersona) {
  MakeDistribution();
  Write("answers.txt", "OK\nOK\n");
  ::setenv("QUILLORA_ANSWERS", (dir_ + "/answers.txt").c_str(), 1);
  ASSERT_EQ(testing::Run(QLSETUP_PROGRAM, {Win("dist"), Win("tmp") + "\\setup.log",
                                           platform::WindowsPath(QLREMOVE_PROGRAM)}),
            0);
  ::unsetenv("QUILLORA_ANSWERS");
  std::string transcript = platform::ReadFile(dir_ + "/transcript.jsonl").value_or("");
  EXPECT_NE(transcript.find("Welcome to the Quillora for Microsoft Outlook installation program."),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("Click this button to install"), std::string::npos);
  EXPECT_NE(transcript.find("Setup is almost complete."), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ + "/root/Quilsa.exe"));
}

TEST_F(QLSetupRunTest, QuittingAtTheWelcomeStartsTheRemovalProgramAndLeavesNothing) {
  MakeDistribution();
  std::vector<std::string> home_before = testing::Tree(dir_ + "/home");
  // Cancel at the welcome, then Yes to "Are you sure you want to Exit?".
  Write("answers.txt", "Cancel\nYes\n");
  ::setenv("QUILLORA_ANSWERS", (dir_ + "/answers.txt").c_str(), 1);
  EXPECT_EQ(testing::Run(QLSETUP_PROGRAM, {Win("dist"), Win("tmp") + "\\setup.log",
                                           platform::WindowsPath(QLREMOVE_PROGRAM)}),
            kFinishQuit);
  ::unsetenv("QUILLORA_ANSWERS");
  std::string transcript = platform::ReadFile(dir_ + "/transcript.jsonl").value_or("");
  EXPECT_NE(transcript.find("Are you sure you want to Exit?"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("Setup was interrupted before your new software was fully installed."),
            std::string::npos);
  EXPECT_NE(transcript.find(ResourceText(2014)), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the removal program runs on
  EXPECT_FALSE(fs::exists(dir_ + "/root"));
  EXPECT_EQ(testing::Tree(dir_ + "/home"), home_before);
}

// Before, with nobody to answer, "Could not create directory" took its default (Cancel), the
// question to quit took its default (No), and the run asked again for ever.
TEST_F(QLSetupRunTest, WithNobodyToAnswerAFolderThatCannotBeMadeEndsTheRun) {
  MakeDistribution();
  Write("in-the-way", "a file where the root folder's parent should be");
  platform::SaveSetting(platform::kApplication, "General", "RootPath",
                        Win("in-the-way") + "\\root");
  // A run that still asks after a minute is stopped (status 124) rather than left to hang.
  EXPECT_EQ(testing::Run("timeout", {"60", QLSETUP_PROGRAM, Win("dist"), Win("tmp") + "\\setup.log",
                                     platform::WindowsPath(QLREMOVE_PROGRAM)}),
            kFinishFatal);
  std::string transcript = platform::ReadFile(dir_ + "/transcript.jsonl").value_or("");
  EXPECT_NE(transcript.find("Could not create directory:"), std::string::npos) << transcript;
}

TEST_F(QLSetupRunTest, ASecondSetupOverTheProductReinstallsItsProgramAndCarriesOnItsLog) {
  MakeDistribution();
  ASSERT_EQ(RunQLSetup(), 0);
  Write("root/Quilsa.exe", "#!/bin/sh\n# a newer program the user put there\n");
  ASSERT_EQ(RunQLSetup(), 0);
  // The files of an older version were deleted first, so the program is the distribution's.
  EXPECT_EQ(platform::ReadFile(dir_ + "/root/Quilsa.exe"),
            platform::ReadFile(dir_ + "/dist/Quilsa.exe"));
  EXPECT_TRUE(fs::exists(dir_ + "/root/ST5UNST.LOG"));
  EXPECT_FALSE(fs::exists(dir_ + "/root/ST5UNST.000"));
  const std::string uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  EXPECT_EQ(
      Regedit::ReadValue(uninstall + "ST5UNST #1", Regedit::HKEY_LOCAL_MACHINE, "DisplayName"),
      "Quillora for Microsoft Outlook");
  EXPECT_FALSE(Regedit::OpenKey(uninstall + "ST5UNST #2", Regedit::HKEY_LOCAL_MACHINE).open);
}

TEST_F(QLSetupRunTest, ASetupKilledAtAnyStepIsCleanedUpFromItsTemporaryLog) {
  MakeDistribution();
  std::vector<std::string> home_before = testing::Tree(dir_ + "/home");
  for (int delay_ms : {5, 20, 40, 70, 100}) {
    auto pid =
        platform::StartProgram(QLSETUP_PROGRAM,
                               {"/s", Win("messages.txt"), Win("dist"), Win("tmp") + "\\setup.log",
                                platform::WindowsPath(QLREMOVE_PROGRAM)},
                               1, false);
    ASSERT_TRUE(pid);
    // Setup runs in a session of its own, led by the process that started it (which has
    // ended), so the session is not setup's process id: ask for it while setup still runs.
    pid_t session = ::getsid(*pid);
    ASSERT_GT(session, 0) << delay_ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(*pid, SIGKILL);
    // A program setup had started (the MIME database update, xdg-mime) finishes on its own
    // first: wait until nothing of setup's session runs any more.
    EXPECT_TRUE(testing::WaitForSessionEnd(session, 20)) << delay_ms;
    // As a person cleans up: with the installed log when setup got that far, and with the
    // temporary one while it is still there (setup had not yet deleted it, or never moved it).
    for (const std::string& log : {dir_ + "/root/ST5UNST.LOG", dir_ + "/tmp/setup.log"}) {
      if (!fs::exists(log)) continue;
      std::vector<std::string> args = {"-n", log, "/s", dir_ + "/removal.txt", "-y"};
      if (log.ends_with("setup.log")) args.insert(args.end(), {"-e", "2", "-f"});
      ASSERT_EQ(testing::Run(QLREMOVE_PROGRAM, args), 0) << delay_ms << " " << log;
    }
    EXPECT_EQ(testing::Tree(dir_ + "/home"), home_before) << "killed after " << delay_ms << " ms";
    EXPECT_EQ(testing::Tree(dir_ + "/root"), std::vector<std::string>{}) << delay_ms;
    EXPECT_EQ(testing::Tree(dir_ + "/tmp"), std::vector<std::string>{}) << delay_ms;
  }
}

TEST_F(QLSetupRunTest, ABadCommandLineAndAMissingListEndTheRunWithTheirMessages) {
  EXPECT_NE(testing::Run(QLSETUP_PROGRAM, {"/s", Win("messages.txt")}), 0);
  std::string messages = platform::ReadFile(dir_ + "/messages.txt").value_or("");
  EXPECT_NE(messages.find(ResourceText(452)), std::string::npos) << messages;
  EXPECT_NE(messages.find("The SETUP.LST file is corrupt or could not be found."),
            std::string::npos);
}

}  // namespace
}  // namespace quillora::setup
