// The watching assistant on a full disk: an event whose script cannot take the lock is said in
// one line and skipped, the watching goes on, and once there is room the next event runs.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/e2e_helpers.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "support/programs.h"

namespace quillora::e2e {
namespace {

class FullDiskWatchTest : public ProgramTest {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      std::system(("kill -TERM " + std::to_string(pid_) + " 2>/dev/null").c_str());
      EXPECT_EQ(WaitFor(pid_, 30), 0);
    }
    if (!home_.empty()) umount2(home_.c_str(), MNT_DETACH);
    ProgramTest::TearDown();
  }
  std::string Qlmail(const std::vector<std::string>& args) {
    return support::RunForOutput(CommandLine(QUILLORA_BINARY_DIR "/qlmail/qlmail", args) + " 2>&1")
        .text;
  }
  /// Delivers a mail with that subject; gives its entry ID.
  std::string Deliver(const std::string& subject) {
    std::string id =
        Qlmail({"deliver", Write("mail/" + subject + ".eml",
                                 "From: Ann <ann@example.com>\r\nTo: me@example.com\r\n"
                                 "Subject: " +
                                     subject + "\r\n\r\nHello.\r\n")});
    return id.substr(0, id.find('\n'));
  }
  /// True once the file of the test holds text (polled for up to 60 real seconds).
  bool WaitForText(const std::string& file, const std::string& text) {
    for (int i = 0; i < 3000; ++i) {
      if (Read(file).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool Running() const { return platform::ProcessRunning(platform::ProcessToken(pid_)); }

  std::string home_;
  int pid_ = 0;
};

// Before, nothing showed that the watching copy lived through a lock it could not store.
TEST_F(FullDiskWatchTest, AnEventThatCannotTakeTheLockIsSaidAndTheNextOneRunsOnceThereIsRoom) {
  Write("small/.keep", "");
  if (!MountSmallDisk(dir_ + "/small")) GTEST_SKIP() << "no mount namespace here for a small disk";
  home_ = dir_ + "/small";
  setenv("QUILLORA_HOME", home_.c_str(), 1);
  ASSERT_TRUE(platform::SaveSetting(platform::kApplication, "General", "RootPath", root_));
  ASSERT_TRUE(platform::SaveSetting(platform::kApplication, "General", "FullName", "Ann Lee"));
  // A minute of the program's clock is two real seconds.
  setenv("QUILLORA_CLOCK", "2026-12-21T09:29:50,30", 1);
  Write("root/Outlook/NewMail.QLS",
        "[Init]\r\nTitle=NewMail\r\nMessage=<Subject>\r\nButtons=OkOnly\r\n");
  std::string before = Deliver("Before");
  ASSERT_FALSE(before.empty());

  pid_ = StartQuilsa({});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(Running()) << Read("output");
  Fill(home_ + "/filler");
  // A script for every minute of the next half hour, written only now that the disk is full, so
  // that the first one due meets the full disk however long the start took.
  for (int minute = 30; minute < 60; ++minute) {
    Write("root/Schedule/Dly09" + std::to_string(minute) + ".qls",
          "[Init]\r\nTitle=daily\r\nMessage=Due\r\nButtons=OkOnly\r\n");
  }

  ASSERT_TRUE(WaitForText("root/Scripts.log", ".qls not run: the lock \"Busy\" cannot be stored"))
      << ScriptsLog() << Read("output");
  std::string log = ScriptsLog();
  EXPECT_NE(log.find("Dly09"), std::string::npos) << log;
  EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line for the event\n" << log;
  EXPECT_NE(Read("output").find("not run"), std::string::npos) << Read("output");
  EXPECT_TRUE(Transcript().empty());
  EXPECT_TRUE(Running()) << "the watching copy went on watching\n" << Read("output");
  std::filesystem::remove_all(root_ + "/Schedule");

  // Room again: the next event runs as usual.
  unlink((home_ + "/filler").c_str());
  std::string after = Deliver("After");
  ASSERT_TRUE(WaitForText("transcript.jsonl", "\"After\"")) << Read("output");
  EXPECT_EQ(Transcript().size(), 1u);
  EXPECT_EQ(Field(Transcript()[0], "message"), "After");

  // Nothing stored before is lost, and no lock is left behind.
  std::string items = Qlmail({"items", "Inbox"});
  EXPECT_NE(items.find(before), std::string::npos) << items;
  EXPECT_NE(items.find(after), std::string::npos) << items;
  EXPECT_EQ(platform::GetSetting(platform::kApplication, "General", "FullName"), "Ann Lee");
  EXPECT_NE(General("Busy"), "Yes");
}

}  // namespace
}  // namespace quillora::e2e
