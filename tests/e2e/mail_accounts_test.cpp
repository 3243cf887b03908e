// A mail account on a real Dovecot, run whole: a watching quilsa starts the follower, mail
// delivered to the server starts NewMail.QLS, and the follower finds its way back after the
// server restarts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "e2e/e2e_helpers.h"
#include "pim/outlook_model.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "support/mail_server.h"
#include "support/programs.h"

namespace quillora::e2e {
namespace {

// The Message-ID comes from a hash of the subject alone, so two mails with the same subject would
// share an ID. The date is the same for every mail.
std::string Mail(const std::string& from, const std::string& subject) {
  return "From: " + from + "\r\nTo: ann@example.com\r\nSubject: " + subject + "\r\nMessage-ID: <" +
         std::to_string(std::hash<std::string>{}(subject)) +
         "@example.com>\r\nDate: Mon, 21 Dec 2026 09:00:00 +0000\r\n\r\nHello.\r\n";
}

// SetUp needs a mail server and registers an account on it. A test that starts a watching copy
// keeps its process ID in pid_, and TearDown then stops that copy, waits for its follower to go
// and only then drops the server.
class MailAccountsTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // The skip returns from SetUp at once, leaving server_ null and pid_ 0. TearDown still runs
    // and copes with both.
    if (std::string why = support::MailServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
    server_ = std::make_unique<support::MailServer>();
    platform::SaveSetting("Quillora", "Client", "ServerTimeout", "5");
    // The password reaches the command through standard input. Its errors go to qlmail.err, which
    // is printed if the exit status is not 0.
    ASSERT_EQ(support::RunShell("printf 'secret\\n' | " +
                                CommandLine(QUILLORA_BINARY_DIR "/qlmail/qlmail",
                                            {"account", "add", "Work", "--imap", server_->ImapUrl(),
                                             "--user", "ann"}) +
                                " >/dev/null 2>>" + dir_ + "/qlmail.err"),
              0)
        << Read("qlmail.err");
    // The placeholders are filled from the mail, so a mail from Dan with subject Third shows "From
    // Dan: Third", the text the tests compare.
    Write("root/Outlook/NewMail.QLS",
          "[Init]\r\nTitle=NewMail.QLS\r\nMessage=From <Sender>: <Subject>\r\nButtons=OkOnly\r\n");
  }
  void TearDown() override {
    if (pid_ > 0) {
      support::RunShell("kill -TERM " + std::to_string(pid_) + " 2>/dev/null");
      EXPECT_EQ(WaitFor(pid_, 30), 0);
    }
    // The follower ends with the watching copy; the server goes after it.
    if (pid_ > 0) {
      EXPECT_TRUE(WaitForNoFollower());
    }
    server_.reset();
    ProgramTest::TearDown();
  }

  // The pattern is matched against whole command lines. The closing $ keeps parent 12 from
  // matching 123, and keeps a shell command line that carries this pattern from matching itself.
  bool FollowerRunning(int parent) {
    return support::RunShell("pgrep -f " +
                             support::ShellQuote("qlmail sync --follow --parent " +
                                                 std::to_string(parent) + "$") +
                             " >/dev/null") == 0;
  }
  // A parent of 0 stands for pid_.
  bool WaitForNoFollower(int parent = 0) {
    if (parent == 0) parent = pid_;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FollowerRunning(parent)) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  long InboxCount() {
    auto app = pim::OpenApplication();
    auto ns = app->GetNamespace("MAPI");
    ns->Logon();
    return ns->GetDefaultFolder(pim::olFolderInbox)->Items()->Count();
  }
  // More mails than count also pass, so a test that needs an exact number checks InboxCount
  // itself.
  bool WaitForInbox(long count, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (InboxCount() < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Other scripts' windows are left out by their title. The order is the transcript's, so back()
  // is the latest announcement.
  std::vector<std::string> NewMail() const {
    std::vector<std::string> messages;
    for (const auto& line : Transcript()) {
      if (Field(line, "title") == "NewMail.QLS") messages.push_back(Field(line, "message"));
    }
    return messages;
  }
  // The count covers the whole test, not the time since the last call: the first test waits for 1,
  // then 2, then 3.
  bool WaitForNewMail(size_t count, double seconds) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (NewMail().size() < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  std::unique_ptr<support::MailServer> server_;
  // 0 means there is no watching copy for TearDown to stop.
  int pid_ = 0;
};

TEST_F(MailAccountsTest, MailDeliveredToTheServerStartsNewMailInAWatchingCopy) {
  // Taken by hand before the start: the watching copy takes it as its baseline.
  ASSERT_TRUE(server_->Deliver({Mail("Old <old@example.com>", "Before start")}));
  ASSERT_EQ(support::RunShell(CommandLine(QUILLORA_BINARY_DIR "/qlmail/qlmail", {"sync"}) +
                              " >/dev/null 2>>" + dir_ + "/qlmail.err"),
            0)
      << Read("qlmail.err");
  ASSERT_EQ(InboxCount(), 1);
  pid_ = StartQuilsa({});

  ASSERT_TRUE(server_->Deliver({Mail("Ann Smith <ann@example.com>", "Lunch on Friday")}));
  ASSERT_TRUE(WaitForNewMail(1, 20)) << Read("output");
  EXPECT_EQ(NewMail()[0], "From Ann Smith: Lunch on Friday");

  // Many at once: all of them stored, the newest announced.
  ASSERT_TRUE(server_->Deliver({Mail("Bob <bob@example.com>", "First"),
                                Mail("Carol Jones <carol@example.com>", "Second"),
                                Mail("Dan <dan@example.com>", "Third")}));
  // One mail from before the start, one on its own and three together make 5.
  ASSERT_TRUE(WaitForInbox(5, 20));
  // Three mails arrive together but add one announcement, so the total goes from 1 to 2.
  ASSERT_TRUE(WaitForNewMail(2, 20)) << Read("output");
  EXPECT_EQ(NewMail().back(), "From Dan: Third");

  // The server goes away while the follower idles, and comes back: the follower finds it again.
  server_->Kill();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  server_->Start();
  ASSERT_TRUE(server_->Deliver({Mail("Eve <eve@example.com>", "After the restart")}));
  // The wait is longer than the 20 seconds above because the follower must first reconnect.
  ASSERT_TRUE(WaitForNewMail(3, 60)) << Read("output");
  EXPECT_EQ(NewMail().back(), "From Eve: After the restart");
  // The exact count, 5 and 1 more, also shows that reconnecting stored no mail twice.
  EXPECT_EQ(InboxCount(), 6);
}

TEST_F(MailAccountsTest, OneFollowerRunsPerStateFolderAndEndsWithItsWatcher) {
  int first = StartQuilsa({});
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The loop also ends when time runs out, so the assertion after it decides.
  while (!FollowerRunning(first) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(FollowerRunning(first));
  // This copy is not in pid_, so the test stops it itself.
  support::RunShell("kill -TERM " + std::to_string(first));
  EXPECT_EQ(WaitFor(first, 30), 0);
  // The parent is passed because pid_ is still 0 here.
  EXPECT_TRUE(WaitForNoFollower(first));
  pid_ = StartQuilsa({});
  end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!FollowerRunning(pid_) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(FollowerRunning(pid_));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // it has taken its lock
  // A second follower for the same state folder leaves it to the first.
  std::string out =
      support::RunForOutput(
          "timeout 20 " + CommandLine(QUILLORA_BINARY_DIR "/qlmail/qlmail", {"sync", "--follow"}) +
          " 2>&1")
          .text;
  // If the second follower kept running, timeout would end it after 20 seconds and this text would
  // be missing.
  EXPECT_NE(out.find("followed already"), std::string::npos) << out;
}

}  // namespace
}  // namespace quillora::e2e
