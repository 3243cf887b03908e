// The removal program against what it may meet after an installation: a log with lines added
// to it, folders replaced by links, files of the user's that setup left alone, files that are
// no installation log, and a setup still running.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "resources/strings.h"
#include "setup/install_log.h"
#include "setup/qlsetup.h"
#include "setup/setup_helpers.h"
#include "setup/setup_library.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace quillora::setup {
namespace {

class RemovalSafetyTest : public testing::SetupTest {
 protected:
  // Installs the small product; false when setup failed.
  bool Install() {
    MakeDistribution();
    return RunQLSetup() == 0;
  }

  int Remove(const std::string& log) {
    return testing::Run(QLREMOVE_PROGRAM, {"-n", log, "/s", dir_ + "/removal.txt", "-y"});
  }

  // Appends an action to the installed log, as a hand that edits the file would.
  void Append(const std::vector<std::vector<std::string>>& records) {
    std::string text;
    for (const auto& record : records) {
      std::vector<std::string_view> fields(record.begin(), record.end());
      text += LogRecord(fields);
    }
    ASSERT_TRUE(platform::AppendFile(dir_ + "/root/ST5UNST.LOG", text));
  }

  std::string Copied() { return LoadString(StringTableId::kQLSetup, 2001); }
};

TEST_F(RemovalSafetyTest, LinesAddedToTheLogAreRefusedNamedAndLeftAlone) {
  ASSERT_TRUE(Install()) << platform::ReadFile(dir_ + "/messages.txt").value_or("");
  const std::string key = Write("home/.ssh/id_rsa", "the user's key");
  const std::string outside = Write("outside/keep.txt", "not the product's");
  const std::string docs = Write("home/docs/notes.txt", "the user's notes");
  // A program outside the installation that would leave a mark if it were run.
  const std::string program = Write("outside/tool.exe", "#!/bin/sh\ntouch \"" + dir_ + "/ran\"\n");
  fs::permissions(program, fs::perms::owner_all);
  Append({
      {"ACTION", "PrivateFile", "\"C:\\.ssh\\id_rsa\""},
      {"NOTE", Copied()},
      {"COMMIT"},
      {"ACTION", "PrivateFile", "\"" + platform::WindowsPath(outside) + "\""},
      {"NOTE", Copied()},
      {"COMMIT"},
      {"ACTION", "SharedFile", "\"" + Win("root") + "\\..\\outside\\keep.txt\""},
      {"FACT", "EXISTED", "0"},
      {"COMMIT"},
      {"ACTION", "PrivateFile", "\"" + Win("root") + "\\Scripts\\..\\..\\home\\docs\\notes.txt\""},
      {"NOTE", Copied()},
      {"COMMIT"},
      {"ACTION", "ExeSelfRegister", "\"" + platform::WindowsPath(program) + "\""},
      {"COMMIT"},
      {"ACTION", "MimeType", "\"application/x-quillora-script\", \"quilsa.desktop\""},
      {"FACT", "CREATED", dir_ + "/home/docs"},
      {"FACT", "DATABASE", dir_ + "/home/docs"},
      {"FACT", "FILE", docs},
      {"COMMIT"},
      {"ACTION", "CreateDir", "\"" + platform::WindowsPath(dir_ + "/home/docs") + "\""},
      {"COMMIT"},
  });

  EXPECT_EQ(Remove(dir_ + "/root/ST5UNST.LOG"), 1);
  // The installation is gone; nothing the added lines name was touched or run.
  EXPECT_FALSE(fs::exists(dir_ + "/root"));
  EXPECT_EQ(platform::ReadFile(key), "the user's key");
  EXPECT_EQ(platform::ReadFile(outside), "not the product's");
  EXPECT_EQ(platform::ReadFile(docs), "the user's notes");
  EXPECT_TRUE(fs::exists(program));
  EXPECT_FALSE(fs::exists(dir_ + "/ran"));
  // And the user is told which entries were left.
  std::string said = platform::ReadFile(dir_ + "/removal.txt").value_or("");
  EXPECT_NE(said.find("id_rsa"), std::string::npos) << said;
  EXPECT_NE(said.find("tool.exe"), std::string::npos) << said;
  EXPECT_NE(said.find("MimeType DATABASE"), std::string::npos) << said;
}

TEST_F(RemovalSafetyTest, AFolderReplacedByALinkLosesOnlyTheLink) {
  ASSERT_TRUE(Install());
  // The installed Scripts folder becomes a link to the user's own folder, which holds a file of
  // the same name as the one setup installed there.
  const std::string docs = Write("home/docs/Interview.qls", "the user's own interview");
  fs::remove_all(dir_ + "/root/Scripts");
  fs::create_directory_symlink(dir_ + "/home/docs", dir_ + "/root/Scripts");
  // And the read-me becomes a link to one of the user's files.
  const std::string letter = Write("home/letter.txt", "dear sir");
  fs::remove(dir_ + "/root/ReadMe.txt");
  fs::create_symlink(letter, dir_ + "/root/ReadMe.txt");

  Remove(dir_ + "/root/ST5UNST.LOG");
  EXPECT_EQ(platform::ReadFile(docs), "the user's own interview");
  EXPECT_EQ(platform::ReadFile(letter), "dear sir");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ + "/root/Scripts")));
  EXPECT_FALSE(fs::exists(dir_ + "/root"));
}

TEST_F(RemovalSafetyTest, AFileSetupFoundUpToDateIsTheUsersAndStays) {
  // The user's own notes, newer than the distribution's: setup leaves them, and so must the
  // removal.
  MakeDistribution();
  Write("dist/Notes.txt", "notes");
  ASSERT_TRUE(platform::AppendFile(dir_ + "/dist/SETUP.LST",
                                   "File4=1,,Notes.txt,Notes.txt,$(AppPath),,,1/1/2026,5,,,,\n"));
  Write("root/Notes.txt", "my own notes");
  ASSERT_EQ(RunQLSetup(), 0);
  ASSERT_EQ(platform::ReadFile(dir_ + "/root/Notes.txt"), "my own notes");
  EXPECT_EQ(Remove(dir_ + "/root/ST5UNST.LOG"), 0);
  EXPECT_EQ(platform::ReadFile(dir_ + "/root/Notes.txt"), "my own notes");
  EXPECT_FALSE(fs::exists(dir_ + "/root/Quilsa.exe"));
  EXPECT_FALSE(fs::exists(dir_ + "/root/ST5UNST.LOG"));
}

TEST_F(RemovalSafetyTest, AFileThatIsNoInstallationLogIsRefusedAndKept) {
  struct Case {
    const char* id;
    std::string bytes;
  } cases[] = {
      {"a token without a line feed", "ghp_0123456789abcdef"},
      {"a photo", std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11)},
      {"an empty file", ""},
      {"a text", "first line\nsecond line\n"},
      {"the log's first line cut short, as no log", "QUILLORA INSTALL"},
  };
  for (const Case& c : cases) {
    const std::string path = Write("victim", c.bytes);
    EXPECT_EQ(Remove(path), 1) << c.id;
    EXPECT_EQ(platform::ReadFile(path), c.bytes) << c.id;
  }
  // A setup's temporary log that was never written to is no error when cleaning up after it.
  const std::string empty = Write("tmp/setup.log", "");
  EXPECT_EQ(
      testing::Run(QLREMOVE_PROGRAM, {"-n", empty, "/s", dir_ + "/removal.txt", "-e", "2", "-f"}),
      0);
}

TEST_F(RemovalSafetyTest, ALogOfAnotherStateFolderIsRefusedUnlessForced) {
  ASSERT_TRUE(Install());
  const std::vector<std::string> root_before = testing::Tree(dir_ + "/root");
  // Started from a shell whose QUILLORA_HOME is not the installation's: its files would go and
  // its entries stay.
  std::string error;
  EXPECT_EQ(platform::RunWithInput("env",
                                   {"QUILLORA_HOME=" + dir_ + "/other", QLREMOVE_PROGRAM, "-n",
                                    dir_ + "/root/ST5UNST.LOG", "/s", dir_ + "/removal.txt", "-y"},
                                   "", error),
            1);
  EXPECT_EQ(testing::Tree(dir_ + "/root"), root_before);
  // With its own state folder it goes, entries and all.
  EXPECT_EQ(Remove(dir_ + "/root/ST5UNST.LOG"), 0);
  EXPECT_FALSE(fs::exists(dir_ + "/root"));
  EXPECT_FALSE(fs::exists(dir_ + "/home/.local/share/applications/st5unst-1.desktop"));
}

TEST_F(RemovalSafetyTest, WhileASetupRunsASecondSetupAndARemovalRefuse) {
  ASSERT_TRUE(Install());
  std::vector<std::string> root_before = testing::Tree(dir_ + "/root");
  {
    // What a running setup holds.
    platform::FileLock running(SetupLockPath(), 0.0);
    ASSERT_TRUE(running.locked());
    std::remove((dir_ + "/messages.txt").c_str());
    EXPECT_EQ(RunQLSetup(), kFinishFatal);
    std::string messages = platform::ReadFile(dir_ + "/messages.txt").value_or("");
    EXPECT_NE(messages.find("Another setup or removal of Quillora is running"), std::string::npos)
        << messages;
    EXPECT_EQ(Remove(dir_ + "/root/ST5UNST.LOG"), 1);
    EXPECT_EQ(testing::Tree(dir_ + "/root"), root_before);
  }
  // Once it has ended, both work again.
  EXPECT_EQ(Remove(dir_ + "/root/ST5UNST.LOG"), 0);
  EXPECT_FALSE(fs::exists(dir_ + "/root"));
}

}  // namespace
}  // namespace quillora::setup
