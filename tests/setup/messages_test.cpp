// Message boxes and their default answers in the no-dialog modes, the log's records of them,
// the removal command line, the status file and the progress figure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/process.h"
#include "setup/install_log.h"
#include "setup/qlsetup.h"
#include "setup/setup_helpers.h"
#include "setup/setup_library.h"

namespace fs = std::filesystem;

namespace quillora::setup {
namespace {

// Calls the setup library in-process and compares its return values, its files and the shared
// SetupState with worked-out results. Tests steer the library by writing fields of State(), such
// as silent, status_mode or drives, before the call, and read totals back from the same object
// afterwards. The space tests build the drive table by hand or fill it with ResetSpaceTables,
// which has to come before MeasureSection. Files are made under the fixture's dir_, except for one
// folder under /dev/shm.
class MessagesTest : public testing::SetupTest {};

TEST_F(MessagesTest, DefaultAnswers) {
  struct Case {
    int flags, answer;
  } cases[] = {
      {kOkOnly, kOk},
      {kOkCancel, kOk},
      {kOkCancel | kDefaultButton2, kCancel},
      {kAbortRetryIgnore, kAbort},
      {kAbortRetryIgnore | kDefaultButton2, kRetry},
      {kAbortRetryIgnore | kDefaultButton3, kIgnore},
      {kYesNoCancel | kDefaultButton3, kCancel},
      {kYesNo | kQuestion, kYes},
      {kYesNo | kQuestion | kDefaultButton2, kNo},
      {kRetryCancel | kExclamation, kRetry},
      {kRetryCancel | kDefaultButton2, kCancel},
  };
  // The default flag picks a button by its position in the set, the first if none is given: button
  // 2 of kAbortRetryIgnore is kRetry, but of kYesNo it is kNo. Icon flags such as kQuestion leave
  // the answer alone.
  for (const auto& c : cases) EXPECT_EQ(DefaultAnswer(c.flags), c.answer) << c.flags;
}

TEST_F(MessagesTest, SilentAndStatusModesAnswerAndRecord) {
  SetupState& state = State();
  state.silent = true;
  state.message_file = dir_ + "/messages.txt";
  EXPECT_EQ(AskUser("Go on?", kYesNo | kDefaultButton2, "T"), kNo);
  EXPECT_EQ(AskUser("Second", kOkOnly, "T"), kOk);
  EXPECT_EQ(platform::ReadFile(state.message_file), "Go on?\nSecond\n");
  EXPECT_TRUE(boxes_.empty());
  // Silent goes off first, so that the calls below exercise status mode alone.
  state.silent = false;
  state.status_mode = true;
  // Thirty messages of ten characters come to at least 300, so the collected text has to stop at
  // its limit of 255.
  for (int i = 0; i < 30; ++i) AskUser("0123456789", kOkOnly, "T");
  EXPECT_EQ(state.status_text.size(), 255u);
}

TEST_F(MessagesTest, AskUserLoggedRecordsThePromptAndTheAnswer) {
  ASSERT_EQ(EnableLogging(dir_ + "/tmp/setup.log"), 0);
  answers_ = {kRetry};
  EXPECT_EQ(AskUserLogged("Disk?", kRetryCancel, "T"), kRetry);
  // The fourth argument, 2, files this record under warnings; the call above, without it, lands in
  // errors.
  AskUserLogged("Careful", kOkOnly, "T", 2);
  auto log = ReadInstallationLog(dir_ + "/tmp/setup.log", nullptr);
  ASSERT_TRUE(log);
  EXPECT_EQ(log->errors, std::vector<std::string>{"Disk?\n(User Responded with 'Retry')"});
  EXPECT_EQ(log->warnings, std::vector<std::string>{"Careful\n(User Responded with 'OK')"});
}

TEST_F(MessagesTest, ResourceTextAndProgress) {
  // A value with the marker in it is not searched again.
  EXPECT_EQ(ResourceText(505, {{"|1", "A |1 B"}}), "A |1 B Setup");
  EXPECT_EQ(ResourceText(454, {{"|1", "Quillora"}}), "Remove Quillora");
  EXPECT_EQ(DrawProgress(0.001, false), 1);
  EXPECT_EQ(DrawProgress(0, false), 1);
  // A fraction just short of the whole still shows 99, and the two calls above show that the
  // figure never starts below 1.
  EXPECT_EQ(DrawProgress(0.999, false), 99);
  EXPECT_EQ(DrawProgress(1, true), 100);
}

TEST_F(MessagesTest, RemovalCommandLines) {
  std::string log = Write("root/ST5UNST.LOG", "");
  std::string windows_log = Win("root/ST5UNST.LOG");
  EXPECT_EQ(RemovalCommand("/opt/q/qlremove", windows_log, "", false, 0, false),
            "/opt/q/qlremove -n \"" + windows_log + "\"  ");
  // The program path gains quotes only because it now holds a space, while the log path is quoted
  // in both calls. The whole string is compared, so the doubled spaces count too.
  State().silent = true;
  EXPECT_EQ(RemovalCommand("/opt/my apps/qlremove", windows_log, "m.txt", true, 2, true),
            "\"/opt/my apps/qlremove\" -n \"" + windows_log + "\" /s \"m.txt\"  /q -e 2 -f -w " +
                std::to_string(platform::CurrentProcessId()));
}

TEST_F(MessagesTest, TheStatusFileOfAFailedRun) {
  std::string path = dir_ + "/status.mif";
  WriteStatusFile(path, false, "line one\r\nline two");
  std::string text = platform::ReadFile(path).value_or("");
  EXPECT_NE(text.find("            Value = \"FAILED\"\r\n"), std::string::npos) << text;
  // The carriage return and the line feed each become a space, which keeps the value on one line
  // and explains the two spaces.
  EXPECT_NE(text.find("Value = \"line one  line two\""), std::string::npos) << text;
  EXPECT_EQ(text.rfind("Start Component\r\n", 0), 0u);
  EXPECT_TRUE(text.ends_with("End Component\r\n"));
}

TEST_F(MessagesTest, ALogThatCannotBeWrittenEndsTheRun) {
  ASSERT_EQ(EnableLogging(dir_ + "/tmp/sub/setup.log"), 1);  // no such folder
  std::string folder = dir_ + "/tmp/gone";
  platform::CreateFolderPath(folder);
  ASSERT_EQ(EnableLogging(folder + "/setup.log"), 0);
  // Logging was enabled while the folder existed. Taking away the file and then its folder makes
  // the next record fail to be written.
  platform::DeleteFile(folder + "/setup.log");
  platform::RemoveFolder(folder);
  // In silent mode the failure's message takes its default answer instead of waiting for somebody.
  State().silent = true;
  EXPECT_THROW(NewActionChecked("PrivateFile", "\"x\""), testing::Finished);
}

TEST_F(MessagesTest, SpaceTablesAndTheShortageQuestion) {
  SetupState& state = State();
  int dialogs = 0;
  SetDiskSpaceDialog([&] { return ++dialogs, 1; });
  // C: needs 2000 with 1000 free, so it is short and the dialog must come up. D: has by far the
  // most room, so its need grows from 100 by largest_split, 500, to 600.
  state.drives = {{'C', 1000, 2000, 4096, "C:\\"}, {'D', 10000, 100, 4096, "D:\\"}};
  state.largest_split = 500;
  EXPECT_TRUE(EnoughSpace());
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(state.drives[1].needed, 600);  // the join file is reserved on the roomiest drive
  EXPECT_EQ(state.temp_folder, "D:\\");
  EXPECT_TRUE(EnoughSpace());  // accepted once: later shortages pass
  EXPECT_EQ(dialogs, 1);
  // The callback holds a reference to the local dialogs, so it must be dropped before this test
  // returns.
  SetDiskSpaceDialog(nullptr);
}

TEST_F(MessagesTest, TheSpaceIsMeasuredOnTheFileSystemThatHoldsTheDestination) {
  // A destination below a mount point (here the memory file system at /dev/shm) under the same
  // drive letter Z: as the temporary folder on the root file system.
  const std::string mounted = "/dev/shm/qlsetup-space-" + std::to_string(::getpid());
  auto shm = platform::GetDiskSpace("/dev/shm"), tmp = platform::GetDiskSpace(dir_ + "/tmp");
  if (!shm || !tmp || shm->file_system == tmp->file_system ||
      platform::WindowsPath(dir_ + "/tmp").substr(0, 2) != "Z:")
    GTEST_SKIP() << "/dev/shm is not a file system of its own under drive Z: here";
  fs::create_directories(mounted);
  MakeList({"1,,a.txt,a.txt,\"" + platform::WindowsPath(mounted) + "\",,,1/1/2020,1,,,,"});
  ResetSpaceTables();
  MeasureSection("Files");
  // Removed ahead of the assertions, since a failing ASSERT returns at once and would leave the
  // folder behind.
  fs::remove_all(mounted);
  const std::vector<DriveSpace>& drives = State().drives;
  // Two entries with the same letter show that drives are told apart by file system and not by
  // letter alone.
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].letter, 'Z');
  EXPECT_EQ(drives[1].letter, 'Z');
  EXPECT_EQ(drives[1].file_system, shm->file_system);
  // Free space of the mounted file system, not of the root's (they differ by far more than the
  // little that changes meanwhile).
  EXPECT_NEAR(static_cast<double>(drives[1].free), static_cast<double>(shm->free_bytes),
              64.0 * 1024 * 1024);
  EXPECT_GT(drives[1].needed, 0);
  EXPECT_EQ(drives[0].needed, 0);
}

TEST_F(MessagesTest, RoundingAndWhatAFileOnDiskAlreadyTakes) {
  MakeList({"1,,a.txt,a.txt,$(AppPath),,,1/1/2020,1,,,,",
            "1,,b.txt,b.txt,$(AppPath),,,1/1/2020,8192,,,,"});
  Write("root/b.txt", std::string(5000, 'x'));
  ResetSpaceTables();
  ASSERT_FALSE(State().drives.empty());
  std::int64_t unit = State().drives[0].unit;
  EXPECT_EQ(RoundToUnit(1, State().root_folder), unit);
  // An exact multiple of the unit stays as it is and gains no extra unit.
  EXPECT_EQ(RoundToUnit(2 * unit, State().root_folder), 2 * unit);
  // Taken after the reset, so that only what MeasureSection adds is compared.
  std::int64_t needed_before = State().drives[0].needed;
  MeasureSection("Files");
  // The file already there of 5000 bytes counts against the new one's rounded size.
  double b = RoundToUnit(8192, State().root_folder);
  // With a unit of 4096, a.txt takes 4096 and b.txt 8192 - 5000 = 3192, so the need grows by 7288.
  EXPECT_EQ(State().drives[0].needed - needed_before,
            static_cast<std::int64_t>(unit + std::max(b - 5000, 0.0)));
  // The total ignores the file already there: with the same unit it is 4096 + 8192 = 12288.
  EXPECT_EQ(State().total_bytes, unit + b);
}

}  // namespace
}  // namespace quillora::setup
