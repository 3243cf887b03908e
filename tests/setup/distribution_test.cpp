// The product's own distribution folder, installed unattended by its bootstrap into a fresh
// home, and removed again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "platform/shell.h"
#include "registry/regedit.h"
#include "setup/setup_helpers.h"

namespace fs = std::filesystem;

namespace quillora::setup {
namespace {

class DistributionTest : public testing::SetupTest {};

TEST_F(DistributionTest, TheBootstrapInstallsTheProductAndTheRemovalTakesItsFilesAway) {
  ::setenv("QUILLORA_TRANSCRIPT", (dir_ + "/transcript.jsonl").c_str(), 1);
  ::setenv("QUILLORA_CLOCK", "2026-12-22T09:00:00,1000", 1);
  std::vector<std::string> home_before = testing::Tree(dir_ + "/home");
  const std::string distribution = std::string(QUILLORA_BINARY_DIR) + "/distribution";
  ASSERT_EQ(testing::Run(distribution + "/setup", {"/s", dir_ + "/messages.txt"}), 0)
      << platform::ReadFile(dir_ + "/messages.txt").value_or("");
  const std::string root = dir_ + "/home/.local/share/programs/Quillora/";
  for (const char* file : {"Quilsa.exe", "Open.exe", "regedit", "qlmail", "libquillora_mailcodec.so",
                           "Scripts/Interview.qls", "Outlook/NewMail.QLS", "Help/Quilsa.htm",
                           "Templates/letter.dot", "ST5UNST.LOG"})
    EXPECT_TRUE(fs::exists(root + file)) << file;
  EXPECT_TRUE(fs::exists(dir_ + "/state/windows/qlremove"));
  const std::string link =
      dir_ + "/home/.local/share/applications/Quillora/Quillora for Microsoft Outlook.desktop";
  ASSERT_TRUE(fs::exists(link));
  EXPECT_EQ(testing::Run("desktop-file-validate", {link}), 0);
  EXPECT_EQ(testing::Run("desktop-file-validate",
                         {dir_ + "/home/.local/share/applications/st5unst-1.desktop"}),
            0);
  // The script type: a file manager opens ".qls" files with the assistant.
  const std::string type_entry = dir_ + "/home/.local/share/applications/quilsa.desktop";
  EXPECT_EQ(testing::Run("desktop-file-validate", {type_entry}), 0);
  std::string error;
  EXPECT_EQ(platform::RunWithInput("sh", {"-c", "xdg-mime query default application/x-quillora-script > \"$1\"", "_",
                                          dir_ + "/default.txt"}, "", error),
            0);
  EXPECT_EQ(platform::ReadFile(dir_ + "/default.txt"), "quilsa.desktop\n");
  // The assistant was started on the interview; let it end before the files go.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::string command = Regedit::ReadValue(
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ST5UNST #1",
      Regedit::HKEY_LOCAL_MACHINE, "UninstallString");
  size_t start = command.find("-n \"") + 4;
  std::string log = command.substr(start, command.find('"', start) - start);
  ASSERT_EQ(testing::Run(dir_ + "/state/windows/qlremove", {"-n", log, "/s", dir_ + "/removal.txt", "-y"}), 0);
  // What the assistant wrote while it ran the interview is the user's, and stays: its script log.
  std::vector<std::string> left = testing::Tree(dir_ + "/home");
  std::vector<std::string> expected = home_before;
  if (fs::exists(root + "Scripts.log")) {
    expected.push_back(".local/share/programs/");
    expected.push_back(".local/share/programs/Quillora/");
    expected.push_back(".local/share/programs/Quillora/Scripts.log " +
                       std::to_string(fs::file_size(root + "Scripts.log")));
    std::sort(expected.begin(), expected.end());
  }
  EXPECT_EQ(left, expected);
}

}  // namespace
}  // namespace quillora::setup
