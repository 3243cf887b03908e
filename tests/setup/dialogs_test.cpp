// The installer's dialogs answered from the answers file: the folder dialog's checks, the group
// dialog's list and name rules, the disk-space table, and a run nobody answers ending instead of
// looping.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "setup/qlsetup.h"
#include "setup/setup_helpers.h"
#include "support/transcript.h"

namespace fs = std::filesystem;

namespace quillora::setup {
namespace {

class DialogsTest : public testing::SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    ::setenv("QUILLORA_TRANSCRIPT", (dir_ + "/transcript.jsonl").c_str(), 1);
    fs::create_directories(dir_ + "/dist");
    State().source_folder = Win("dist", true);
    State().root_folder = Win("root", true);
  }
  void TearDown() override {
    ::unsetenv("QUILLORA_ANSWERS");
    ::unsetenv("QUILLORA_TRANSCRIPT");
    SetupTest::TearDown();
  }
  void Answers(const std::string& lines) {
    Write("answers.txt", lines);
    fs::remove(dir_ + "/answers.txt.pos");  // the lines are read from the first again
    ::setenv("QUILLORA_ANSWERS", (dir_ + "/answers.txt").c_str(), 1);
  }
  std::string Transcript() { return platform::ReadFile(dir_ + "/transcript.jsonl").value_or(""); }
};

TEST_F(DialogsTest, TheFolderDialogAsksForAMissingFolderAndRefusesOneInsideTheSource) {
  // A folder inside the source folder is refused and the dialog stays; a missing folder is
  // asked about (No keeps the dialog open); Yes takes it.
  Answers("input=" + Win("dist") + "\\sub ; OK\ninput=" + Win("new") +
          " ; OK\ninput=" + Win("new") + " ; OK\n");
  answers_ = {kYes, kOk, kNo, kYes};
  EXPECT_TRUE(AskForFolder('D'));
  EXPECT_EQ(State().root_folder, Win("new", true));
  ASSERT_EQ(boxes_.size(), 4u) << ::testing::PrintToString(boxes_);
  EXPECT_NE(boxes_[0].find("does not exist.  Do you want the directory to be created?"),
            std::string::npos);
  EXPECT_NE(boxes_[1].find("is in the Setup source files directory."), std::string::npos)
      << boxes_[1];
  EXPECT_NE(boxes_[3].find(Win("new", true)), std::string::npos);
  EXPECT_NE(Transcript().find("\"form\":\"frmPath\""), std::string::npos);

  // Cancel leaves the root folder as it was.
  Answers("Cancel\n");
  boxes_.clear();
  EXPECT_FALSE(AskForFolder('D'));
  EXPECT_EQ(State().root_folder, Win("new", true));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(DialogsTest, TheFolderDialogTakesAPosixPathForItsDriveLetterForm) {
  fs::create_directories(dir_ + "/posix");
  Answers("input=" + dir_ + "/posix ; OK\n");
  EXPECT_TRUE(AskForFolder('D'));
  EXPECT_EQ(State().root_folder, Win("posix", true));
  EXPECT_EQ(State().root_folder.substr(0, 3), "Z:\\");
  EXPECT_EQ(boxes_, std::vector<std::string>{});
  // And it says what the drive letters stand for.
  EXPECT_NE(Transcript().find("Drive Z: is the root folder /"), std::string::npos) << Transcript();
}

TEST_F(DialogsTest, TheGroupDialogOffersTheExistingGroupsAndChecksTheName) {
  fs::create_directories(dir_ + "/home/.local/share/applications/Office");
  fs::create_directories(dir_ + "/home/.local/share/applications/Zebra");
  // A name with a forbidden character is refused; an entry of the list is taken.
  Answers("input=Bad:Name ; OK\nchoice=Office ; OK\n");
  EXPECT_EQ(GroupName("Quillora"), "Office");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("must be less than 260 characters"), std::string::npos) << boxes_[0];
  // The new default group is placed in order and selected, and the chosen one is made.
  auto lines = support::ReadTranscript(dir_ + "/transcript.jsonl");
  ASSERT_EQ(lines.size(), 2u) << Transcript();
  std::vector<std::string> offered;
  for (const auto& item : lines[0]["choices"].items) offered.push_back(item.text);
  EXPECT_EQ(offered, (std::vector<std::string>{"Office", "Quillora", "Zebra"}));
  EXPECT_EQ(lines[0]["input_text"].text, "Bad:Name");
  EXPECT_EQ(lines[1]["choice"].text, "Office");
  EXPECT_TRUE(fs::is_directory(dir_ + "/home/.local/share/applications/Office"));
}

TEST_F(DialogsTest, TheDiskSpaceDialogShowsEveryDriveAndGivesTheButton) {
  State().drives = {{'C', 1024 * 100, 1024 * 300, 4096, ""}};
  Answers("Change Drive\n");
  EXPECT_EQ(DiskSpaceDialog(), 2);
  std::string transcript = Transcript();
  // Drive, Space Required (needed), Space Available (free), Space Needed (short by).
  EXPECT_NE(transcript.find("C:                300 K            100 K            200 K"),
            std::string::npos)
      << transcript;
  Answers("OK\n");
  EXPECT_EQ(DiskSpaceDialog(), 1);
}

// Before, a dialog that needs an answer and got none (a group dialog with an empty name, whose
// Cancel asks to quit and takes No) was shown again for ever.
TEST_F(DialogsTest, ARunThatNobodyAnswersEndsInsteadOfLooping) {
  Answers("");
  try {
    GroupName("");
    FAIL() << "the group dialog returned with no name";
  } catch (const testing::Finished& finished) {
    EXPECT_EQ(finished.code, kFinishFatal);
  }
  EXPECT_GT(boxes_.size(), 10u);
}

}  // namespace
}  // namespace quillora::setup
