// A Maildir account kept by mbsync against a real Dovecot: flags read from the file names, the
// client's changes written back as renames that mbsync carries to the server, new files taken
// by the follower as they appear.
#include "pim/maildir_sync.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "pim/client.h"
#include "pim/pim_helpers.h"
#include "platform/files.h"
#include "support/files.h"
#include "support/mail_server.h"
#include "support/programs.h"

namespace quillora::pim::testing {
namespace {

// Ties a mail server, mbsync and the client's Maildir account together and checks that a change
// made at either end reaches the other. SetUp starts the server, writes an mbsync configuration
// pairing it with a Maildir under the test's home, and saves an account that points at the same
// Maildir. Mbsync() carries changes between server and files, Sync() between files and the
// client's store. A change on the server therefore needs Mbsync() and then Sync(), and one in the
// client the reverse. Find() looks at the client's side and ServerView() at the server's.
class MaildirSyncTest : public PimTest {
 protected:
  void SetUp() override {
    PimTest::SetUp();
    // A skip returns from here, but TearDown still runs; server_ is then null, and resetting it
    // does nothing.
    if (std::string why = support::MailServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
    if (support::RunShell("command -v mbsync >/dev/null") != 0)
      GTEST_SKIP() << "no mbsync here (scripts/install-deps.sh installs isync)";
    server_ = std::make_unique<support::MailServer>();
    maildir_ = home_ + "/Mail";
    support::RunShell("mkdir -p " + support::ShellQuote(maildir_));
    support::WriteFile(home_ + "/mbsyncrc",
                       "IMAPAccount test\nHost 127.0.0.1\nPort " +
                           std::to_string(server_->imap_port()) +
                           "\nUser ann\nPass secret\nSSLType None\n\nIMAPStore remote\n"
                           "Account test\n\nMaildirStore local\nPath " +
                           maildir_ + "/\nInbox " + maildir_ +
                           "/INBOX\nSubFolders Verbatim\n\nChannel all\nFar :remote:\n"
                           "Near :local:\nPatterns *\nCreate Both\nExpunge Both\nSyncState *\n");
    account_.name = "Synced";
    account_.maildir = maildir_;
    SaveAccount(account_);
  }
  void TearDown() override {
    server_.reset();
    PimTest::TearDown();
  }
  void Mbsync() {
    // A failed ASSERT returns only from this helper, so the calling test goes on with the failure
    // recorded.
    ASSERT_EQ(support::RunShell("mbsync -q -c " + support::ShellQuote(home_ + "/mbsyncrc") +
                                " -a >/dev/null 2>&1"),
              0);
  }
  SyncReport Sync() { return MaildirAccountKind().Sync("Outlook", account_); }
  // The subject also becomes the Message-ID, so each message of a test needs its own subject,
  // without spaces.
  static std::string Mail(const std::string& subject) {
    return "From: Bob <bob@example.com>\r\nTo: ann@example.com\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + subject + "@example.com>\r\n\r\nHello\r\n";
  }
  // Builds the folder index anew on each call, so folders that a sync has just made are found. The
  // store's name is read from the parent of Deleted Items. Gives null when the folder or the mail
  // is missing; the subject goes into the filter unescaped, so it must hold no double quote.
  MailItemPtr Find(const std::string& key, const std::string& subject) {
    auto today = ns_->GetDefaultFolder(olFolderDeletedItems)->Parent();
    FolderPtr f = FindInFolderIndex(BuildFolderIndex(*ns_, today->Name(), false), key);
    if (!f) return nullptr;
    return std::dynamic_pointer_cast<MailItem>(f->Items()->Find("[Subject] = \"" + subject + "\""));
  }
  std::vector<std::string> ServerView(const std::string& folder) {
    // BODY.PEEK reads the header without setting \Seen, which would change the very flags listed
    // here. A mail without flags gives its subject and a trailing space, as in "Three ".
    std::string out = server_->Python(
        "imap.select('\"" + folder +
        "\"')\n"
        "typ, data = imap.uid('FETCH', '1:*', '(FLAGS BODY.PEEK[HEADER.FIELDS (SUBJECT)])')\n"
        "for part in data:\n"
        "    if isinstance(part, tuple):\n"
        "        subject = part[1].decode().strip().replace('Subject: ', '')\n"
        "        flags = [f for f in ('\\\\Seen', '\\\\Flagged') if f in part[0].decode()]\n"
        "        print(subject + ' ' + ','.join(flags))\n");
    auto lines = support::Lines(out);
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  std::unique_ptr<support::MailServer> server_;
  std::string maildir_;
  Account account_;
};

using Lines = std::vector<std::string>;

TEST_F(MaildirSyncTest, FlagsMovesAndRemovalsGoBothWaysThroughMbsync) {
  ASSERT_TRUE(server_->Deliver({Mail("One"), Mail("Two"), Mail("Three")}));
  // Projects is made before the first Mbsync() so that the client has the folder when Three is
  // moved there.
  server_->Python(
      "imap.create('Projects')\n"
      "imap.select('INBOX')\n"
      "typ, data = imap.uid('SEARCH', 'HEADER', 'Subject', 'One')\n"
      "imap.uid('STORE', data[0].decode(), '+FLAGS', '(\\\\Seen \\\\Flagged)')\n");
  Mbsync();
  SyncReport first = Sync();
  EXPECT_TRUE(first.problems.empty()) << first.problems[0];
  EXPECT_EQ(first.fetched, 3);
  // Read and flagged on the server: read and flagged in the client (from ":2,FS").
  ASSERT_NE(Find("Inbox", "One"), nullptr);
  EXPECT_FALSE(Find("Inbox", "One")->UnRead());
  EXPECT_EQ(Find("Inbox", "One")->FlagStatus(), olFlagMarked);
  EXPECT_TRUE(Find("Inbox", "Two")->UnRead());
  // With nothing changed in the Maildir, a second run must not take the same files again.
  EXPECT_EQ(Sync().fetched, 0);

  // The client reads Two, moves Three to Projects and removes One for good.
  auto two = Find("Inbox", "Two");
  two->SetUnRead(false);
  two->Save();
  Find("Inbox", "Three")
      ->Move(Find("Inbox", "Two")->Parent()->Parent()->Folders()->Item("Projects"));
  auto one = Find("Inbox", "One");
  // The first Delete only moves One to Deleted Items and the second removes it. No sync runs in
  // between, so the sync meets just the end result.
  one->Delete();
  Find("Deleted Items", "One")->Delete();
  SyncReport r = Sync();
  EXPECT_TRUE(r.problems.empty()) << r.problems[0];
  Mbsync();
  EXPECT_EQ(ServerView("INBOX"), (Lines{"Two \\Seen"}));
  EXPECT_EQ(ServerView("Projects"), (Lines{"Three "}));

  // The server flags Two; mbsync renames its file; the client follows.
  server_->Python(
      "imap.select('INBOX')\n"
      "typ, data = imap.uid('SEARCH', 'HEADER', 'Subject', 'Two')\n"
      "imap.uid('STORE', data[0].decode(), '+FLAGS', '(\\\\Flagged)')\n");
  Mbsync();
  Sync();
  EXPECT_EQ(Find("Inbox", "Two")->FlagStatus(), olFlagMarked);
}

TEST_F(MaildirSyncTest, TheFollowerTakesNewFilesAsTheyAppear) {
  Mbsync();
  ASSERT_TRUE(Sync().problems.empty());
  FollowStop stop;
  std::thread follower(
      [&] { MaildirAccountKind().Follow("Outlook", account_, stop, [](const std::string&) {}); });
  ASSERT_TRUE(server_->Deliver({Mail("Pushed")}));
  Mbsync();
  // The deadline turns a follower that takes nothing into a failed check instead of an endless
  // wait.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto inbox = [&] {
    auto app = OpenApplication();
    auto ns = app->GetNamespace("MAPI");
    ns->Logon();
    return ns->GetDefaultFolder(olFolderInbox)->Items()->Count();
  };
  while (inbox() < 1 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The stop comes before the join, which waits for Follow to return.
  stop.Stop();
  follower.join();
  EXPECT_EQ(inbox(), 1);
}

}  // namespace
}  // namespace quillora::pim::testing
