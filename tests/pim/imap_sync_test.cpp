// An IMAP account against a real Dovecot: the first sync, then changes on both sides, with
// Python's imaplib as the server's other client.
#include "pim/imap_sync.h"

#include <algorithm>
#include <memory>

#include "pim/client.h"
#include "pim/credentials.h"
#include "pim/objects.h"
#include "pim/pim_helpers.h"
#include "pim/sync_state.h"
#include "platform/settings.h"
#include "support/files.h"
#include "support/mail_server.h"

namespace quillora::pim::testing {
namespace {

// Syncs one account with a mail server started for each test and compares both ends afterwards.
// Most tests bring the two sides in step with a first Sync(), change one or both, sync again, then
// read the client through SubjectsOf() and the server through ServerView(). SetUp has to start the
// server first, because the account takes its address from it. Both views are sorted, so expected
// lists are in alphabetical order, not in order of arrival.
class ImapSyncTest : public PimTest {
 protected:
  void SetUp() override {
    PimTest::SetUp();
    // The skip returns from SetUp before a server exists. The test body is then not run but
    // TearDown is, where resetting the null pointer does nothing.
    if (std::string why = support::MailServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
    server_ = std::make_unique<support::MailServer>(tls_);
    platform::SaveSetting("Quillora", "Client", "ServerTimeout", "5");
    account_.name = "Work";
    account_.user = "ann";
    account_.imap = server_->ImapUrl();
    SaveAccount(account_);
    StoreLogin(account_.imap, "ann", "secret");
  }
  void TearDown() override {
    server_.reset();
    PimTest::TearDown();
  }

  SyncReport Sync() { return ImapAccountKind().Sync("Outlook", account_); }
  static std::string Mail(const std::string& subject, const std::string& id) {
    return "From: Bob <bob@example.com>\r\nTo: ann@example.com\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + id +
           "@example.com>\r\nDate: Mon, 21 Dec 2026 08:00:00 +0000\r\n"
           "\r\nHello " +
           subject + "\r\n";
  }
  // Builds the index anew on each call, so folders that the last Sync() made, renamed or removed
  // are seen as they are now. The key joins the names with dots, as in "Projects.2027"; a key that
  // is not found gives null.
  FolderPtr Folder(const std::string& key) {
    auto ns = OpenApplication()->GetNamespace("MAPI");
    ns->Logon();
    auto today = ns->GetDefaultFolder(olFolderDeletedItems)->Parent();
    return FindInFolderIndex(BuildFolderIndex(*ns, today->Name(), false), key);
  }
  std::vector<std::string> SubjectsOf(const std::string& key) {
    FolderPtr f = Folder(key);
    // A missing folder becomes a line of text, so the comparison fails with the folder's name
    // instead of the test crashing on null.
    if (!f) return {"(no folder " + key + ")"};
    auto subjects = Subjects(f->Items());
    std::sort(subjects.begin(), subjects.end());
    return subjects;
  }
  // What imaplib sees of a folder: "subject flags" per message, sorted.
  std::vector<std::string> ServerView(const std::string& folder) {
    // PEEK matters here: a plain BODY fetch would set \Seen and so change what the next sync
    // finds. imaplib gives a tuple for a part that carries header text and bare bytes for the
    // rest, hence the isinstance test. Only \Seen and \Flagged are reported, and a message with
    // neither keeps the space after its subject, as in "Three ".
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

  bool tls_ = false;
  std::unique_ptr<support::MailServer> server_;
  Account account_;
};

using Lines = std::vector<std::string>;

TEST_F(ImapSyncTest, FirstSyncMirrorsTheFoldersAndARunAgainTakesOnlyWhatIsNew) {
  ASSERT_TRUE(server_->Deliver({Mail("One", "1"), Mail("Two", "2")}));
  server_->Python(
      "imap.create('Projects')\n"
      "imap.create('Projects/2027')\n"
      "imap.create('&AMQ-rger')\n"  // Ärger
      "imap.append('Projects/2027', '(\\\\Seen)', None, " +
      std::string("b'Subject: Plan\\r\\nMessage-ID: <p@x>\\r\\n\\r\\nplan\\r\\n')\n"));
  SyncReport first = Sync();
  EXPECT_TRUE(first.problems.empty()) << first.problems[0];
  // One and Two from the Inbox and Plan from Projects/2027; the empty folders add nothing.
  EXPECT_EQ(first.fetched, 3);

  // The Inbox is the default store's; the special-use folders are its standard folders.
  EXPECT_EQ(SubjectsOf("Inbox"), (Lines{"One", "Two"}));
  auto store = StoreOf(*app_);
  auto folders = SyncFolders(*store, "Work");
  // Gives the local folder paired with a server folder, or 0 when the sync recorded no such pair.
  auto mirror_of = [&](const std::string& remote) -> std::int64_t {
    for (const auto& f : folders)
      if (f.remote == remote) return f.folder_id;
    return 0;
  };
  EXPECT_EQ(mirror_of("INBOX"), store->DefaultFolder(olFolderInbox)->id);
  EXPECT_EQ(mirror_of("Sent"), store->DefaultFolder(olFolderSentMail)->id);
  EXPECT_EQ(mirror_of("Trash"), store->DefaultFolder(olFolderDeletedItems)->id);
  EXPECT_EQ(mirror_of("Drafts"), store->DefaultFolder(olFolderDrafts)->id);
  EXPECT_EQ(store->FolderById(mirror_of("Junk"))->name, "Junk E-mail");
  EXPECT_EQ(SubjectsOf("Projects.2027"), (Lines{"Plan"}));
  EXPECT_NE(Folder("Ärger"), nullptr);
  // Read on the server is read in the client; mail nobody read is unread.
  auto first_of = [&](const std::string& key) {
    return std::dynamic_pointer_cast<MailItem>(Folder(key)->Items()->Item(1));
  };
  // Plan was appended with \Seen, while One and Two were delivered without it.
  EXPECT_FALSE(first_of("Projects.2027")->UnRead());
  EXPECT_TRUE(first_of("Inbox")->UnRead());

  // With no change on either side a run must do nothing: what the first sync stored must not count
  // as a local change to send back.
  SyncReport again = Sync();
  EXPECT_EQ(again.fetched, 0);
  EXPECT_EQ(again.updated, 0);
  EXPECT_EQ(again.sent, 0);
  ASSERT_TRUE(server_->Deliver({Mail("Three", "3")}));
  EXPECT_EQ(Sync().fetched, 1);
  EXPECT_EQ(SubjectsOf("Inbox"), (Lines{"One", "Three", "Two"}));
}

TEST_F(ImapSyncTest, FlagsMovesAndRemovalsGoBothWays) {
  ASSERT_TRUE(server_->Deliver({Mail("One", "1"), Mail("Two", "2"), Mail("Three", "3"),
                                Mail("Four", "4"), Mail("Five", "5")}));
  server_->Python("imap.create('Projects')\n");
  ASSERT_EQ(Sync().fetched, 5);
  auto find = [&](const std::string& subject) -> MailItemPtr {
    return std::dynamic_pointer_cast<MailItem>(
        Folder("Inbox")->Items()->Find("[Subject] = \"" + subject + "\""));
  };

  // The client reads One, flags Two, moves Three to Projects and deletes Four (into Deleted
  // Items, the server's Trash); the server reads Five.
  auto one = find("One");
  one->SetUnRead(false);
  one->Save();
  auto two = find("Two");
  two->SetFlagStatus(olFlagMarked);
  two->Save();
  // Moves and deletions touch only the local store at this point; the server learns of them in the
  // next Sync().
  find("Three")->Move(Folder("Projects"));
  find("Four")->Delete();
  server_->Python(
      "imap.select('INBOX')\n"
      "typ, data = imap.uid('SEARCH', 'HEADER', 'Subject', 'Five')\n"
      "imap.uid('STORE', data[0].decode(), '+FLAGS', '(\\\\Seen)')\n");
  // One run carries the client's four changes up and the server's flag on Five down.
  SyncReport r = Sync();
  EXPECT_TRUE(r.problems.empty()) << r.problems[0];
  EXPECT_EQ(ServerView("INBOX"), (Lines{"Five \\Seen", "One \\Seen", "Two \\Flagged"}));
  EXPECT_EQ(ServerView("Projects"), (Lines{"Three "}));
  EXPECT_EQ(ServerView("Trash"), (Lines{"Four "}));
  // Looked up again, so the flag is read from the store as the sync left it.
  EXPECT_FALSE(find("Five")->UnRead());

  // The server moves Five to Projects and expunges One; the client follows.
  server_->Python(
      "imap.select('INBOX')\n"
      "typ, data = imap.uid('SEARCH', 'HEADER', 'Subject', 'Five')\n"
      "imap.uid('MOVE', data[0].decode(), 'Projects')\n"
      "typ, data = imap.uid('SEARCH', 'HEADER', 'Subject', 'One')\n"
      "imap.uid('STORE', data[0].decode(), '+FLAGS', '(\\\\Deleted)')\n"
      "imap.expunge()\n");
  r = Sync();
  EXPECT_TRUE(r.problems.empty()) << r.problems[0];
  EXPECT_EQ(SubjectsOf("Inbox"), (Lines{"Two"}));
  EXPECT_EQ(SubjectsOf("Projects"), (Lines{"Five", "Three"}));
  // Removed for good in the client (from Deleted Items): expunged on the server.
  Folder("Deleted Items")->Items()->Item(1)->Delete();
  EXPECT_TRUE(Sync().problems.empty());
  EXPECT_EQ(ServerView("Trash"), Lines{});
}

TEST_F(ImapSyncTest, ARemovalWinsOverAFlagChangedOnTheOtherSide) {
  ASSERT_TRUE(server_->Deliver({Mail("Gone there", "a"), Mail("Gone here", "b")}));
  ASSERT_EQ(Sync().fetched, 2);
  auto find = [&](const std::string& subject) -> MailItemPtr {
    return std::dynamic_pointer_cast<MailItem>(
        Folder("Inbox")->Items()->Find("[Subject] = \"" + subject + "\""));
  };
  // The client flags what the server removes, and removes what the server flags.
  auto there = find("Gone there");
  there->SetFlagStatus(olFlagMarked);
  there->Save();
  auto here = find("Gone here");
  here->Delete();
  // The first Delete put the message into Deleted Items, where it is the only item. This second
  // one removes it for good; without it the sync would carry a move to Trash, not a removal.
  Folder("Deleted Items")->Items()->Item(1)->Delete();
  // The order counts: SEARCH matches parts of words, so 'here' would also find "Gone there". That
  // message is expunged before the second search, which leaves "Gone here" as the one match.
  server_->Python(
      "imap.select('INBOX')\n"
      "typ, data = imap.uid('SEARCH', 'HEADER', 'Subject', 'there')\n"
      "imap.uid('STORE', data[0].decode(), '+FLAGS', '(\\\\Deleted)')\n"
      "imap.expunge()\n"
      "typ, data = imap.uid('SEARCH', 'HEADER', 'Subject', 'here')\n"
      "imap.uid('STORE', data[0].decode(), '+FLAGS', '(\\\\Flagged)')\n");
  Sync();
  EXPECT_EQ(SubjectsOf("Inbox"), Lines{});
  EXPECT_EQ(ServerView("INBOX"), Lines{});
}

TEST_F(ImapSyncTest, ARenumberedFolderIsTakenAgainWithNothingDuplicatedNorLost) {
  server_->Python(
      "imap.create('Projects')\n"
      "imap.append('Projects', None, None, b'Subject: A\\r\\nMessage-ID: "
      "<a@x>\\r\\n\\r\\na\\r\\n')\n"
      "imap.append('Projects', None, None, b'Subject: B\\r\\nMessage-ID: "
      "<b@x>\\r\\n\\r\\nb\\r\\n')\n");
  ASSERT_EQ(Sync().fetched, 2);
  // Kept to show later that A is still the same item, not a fresh copy with the same subject.
  std::string a_id = Folder("Projects")->Items()->Find("[Subject] = \"A\"")->EntryID();
  // Made again on the server (a new UIDVALIDITY) with A, without B, and with a new C.
  server_->Python(
      "imap.delete('Projects')\n"
      "imap.create('Projects')\n"
      "imap.append('Projects', None, None, b'Subject: A\\r\\nMessage-ID: "
      "<a@x>\\r\\n\\r\\na\\r\\n')\n"
      "imap.append('Projects', None, None, b'Subject: C\\r\\nMessage-ID: "
      "<c@x>\\r\\n\\r\\nc\\r\\n')\n");
  SyncReport r = Sync();
  // Only C is new to the client. A is recognised as the item already stored, although the folder
  // was made again.
  EXPECT_EQ(r.fetched, 1);
  EXPECT_EQ(SubjectsOf("Projects"), (Lines{"A", "B", "C"}));
  EXPECT_EQ(Folder("Projects")->Items()->Find("[Subject] = \"A\"")->EntryID(), a_id);
  // B was missing from the new folder but still in the client, so it is put back on the server and
  // not deleted locally.
  EXPECT_EQ(ServerView("Projects"), (Lines{"A ", "B ", "C "}));
  // B, which the client has just uploaded, must not come back as a new message.
  EXPECT_EQ(Sync().fetched, 0);
  EXPECT_EQ(SubjectsOf("Projects"), (Lines{"A", "B", "C"}));
}

TEST_F(ImapSyncTest, FoldersMadeRenamedAndRemovedInTheClientFollowOnTheServer) {
  ASSERT_TRUE(Sync().problems.empty());
  // The parent of the Inbox is the top of the store, so Plans becomes a folder beside the Inbox.
  FolderPtr made = Folder("Inbox")->Parent()->Folders()->Add("Plans");
  made->Folders()->Add("Größer");
  ASSERT_TRUE(Sync().problems.empty());
  std::string list = server_->Python("print(imap.list())");
  // The closing quote ends the entry in Python's printed list, so this matches Plans itself and
  // not just a folder below it.
  EXPECT_NE(list.find("\"/\" Plans'"), std::string::npos) << list;
  // "ö" and "ß" are the bytes 00 F6 00 DF, which modified UTF-7 writes as one run, "&APYA3w-".
  EXPECT_NE(list.find("Plans/Gr&APYA3w-er"), std::string::npos) << list;
  Folder("Plans")->SetName("Ideas");
  ASSERT_TRUE(Sync().problems.empty());
  list = server_->Python("print(imap.list())");
  EXPECT_NE(list.find("Ideas/Gr&APYA3w-er"), std::string::npos) << list;
  // No Plans may remain: the folder was renamed along with its child, not made a second time under
  // the new name.
  EXPECT_EQ(list.find("Plans"), std::string::npos) << list;
  Folder("Ideas")->Delete();
  // As with messages, the first Delete moves the folder into Deleted Items and the second removes
  // it, so it must vanish from the server's Trash as well.
  Folder("Deleted Items")->Folders()->Item(1)->Delete();
  ASSERT_TRUE(Sync().problems.empty());
  list = server_->Python("print(imap.list())");
  EXPECT_EQ(list.find("Ideas"), std::string::npos) << list;
}

TEST_F(ImapSyncTest, ChangesMadeWhileTheServerIsAwayWaitAndAreCarriedLater) {
  ASSERT_TRUE(server_->Deliver({Mail("One", "1"), Mail("Two", "2")}));
  server_->Python("imap.create('Projects')\n");
  ASSERT_EQ(Sync().fetched, 2);
  server_->Kill();
  auto find = [&](const std::string& subject) -> MailItemPtr {
    return std::dynamic_pointer_cast<MailItem>(
        Folder("Inbox")->Items()->Find("[Subject] = \"" + subject + "\""));
  };
  auto one = find("One");
  one->SetUnRead(false);
  one->Save();
  find("Two")->Move(Folder("Projects"));
  ItemPtr draft = app_->CreateItem(olMailItem);
  draft->SetSubject("Written offline");
  draft->Move(Folder("Projects"));
  // A server that cannot be reached ends the run with an Error, not with an entry in problems. The
  // next check shows that the failed run left the local changes in place.
  EXPECT_THROW(Sync(), Error);
  EXPECT_EQ(SubjectsOf("Projects"), (Lines{"Two", "Written offline"}));

  // account_ still holds the address taken in SetUp, so the server has to come back at the same
  // one.
  server_->Start();
  SyncReport r = Sync();
  EXPECT_TRUE(r.problems.empty()) << r.problems[0];
  EXPECT_EQ(ServerView("INBOX"), (Lines{"One \\Seen"}));
  // Two is still unread, while the message written in the client arrives as read.
  EXPECT_EQ(ServerView("Projects"), (Lines{"Two ", "Written offline \\Seen"}));
  EXPECT_EQ(Sync().fetched, 0);
  EXPECT_EQ(SubjectsOf("Projects"), (Lines{"Two", "Written offline"}));
}

// Takes over the fixture but not its tests, so only the tests named for this class run over TLS.
class ImapTlsTest : public ImapSyncTest {
 protected:
  void SetUp() override {
    // Has to come before the base SetUp, which hands tls_ to the server as it creates it.
    tls_ = true;
    ImapSyncTest::SetUp();
  }
};

TEST_F(ImapTlsTest, ASelfSignedServerIsTakenOnlyWithItsPinnedCertificate) {
  // Caught by hand because the text matters: it has to name the digest to pin and must not contain
  // the password.
  try {
    Sync();
    FAIL() << "an untrusted certificate was taken";
  } catch (const Error& e) {
    std::string why = e.what();
    EXPECT_NE(why.find("not trusted"), std::string::npos) << why;
    EXPECT_NE(why.find("--pin SHA256:" + server_->CertificateDigest()), std::string::npos) << why;
    EXPECT_EQ(why.find("secret"), std::string::npos);
  }
  // Well formed, with the 64 hex digits of a SHA-256 digest, but not this server's: having some
  // pin is not enough.
  account_.pin = "SHA256:" + std::string(64, '0');
  EXPECT_THROW(Sync(), Error);
  // Sync() passes account_ itself, so the new pin counts without saving the account again.
  account_.pin = "SHA256:" + server_->CertificateDigest();
  ASSERT_TRUE(server_->Deliver({Mail("Secure", "s")}));
  EXPECT_EQ(Sync().fetched, 1);
}

}  // namespace
}  // namespace quillora::pim::testing
