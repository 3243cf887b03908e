// The Outlook session against a real client store: folders, index, counts, windows, validity.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "common/text.h"
#include "engine/engine.h"
#include "outlook_fixture.h"
#include "pim/client.h"
#include "support/programs.h"

namespace quillora::outlook {
namespace {

std::string IdOf(const pim::FolderPtr& folder) { return folder ? folder->EntryID() : "<none>"; }
std::string IdOf(const pim::ItemPtr& item) { return item ? item->EntryID() : "<none>"; }

TEST_F(OutlookTest, WithNoSavedFoldersTheDefaultsAreTakenAndTodayIsTheDefaultRoot) {
  QLOutlook qlo(program_);
  ASSERT_TRUE(qlo.Valid());
  EXPECT_TRUE(qlo.Initialized());
  EXPECT_EQ(IdOf(qlo.SentMail()), IdOf(Default(pim::olFolderSentMail)));
  EXPECT_EQ(IdOf(qlo.Inbox()), IdOf(Default(pim::olFolderInbox)));
  EXPECT_EQ(IdOf(qlo.Journal()), IdOf(Default(pim::olFolderJournal)));
  EXPECT_EQ(IdOf(qlo.Outbox()), IdOf(Default(pim::olFolderOutbox)));
  EXPECT_EQ(IdOf(qlo.Trash()), IdOf(Default(pim::olFolderDeletedItems)));
  EXPECT_EQ(IdOf(qlo.Contacts()), IdOf(Default(pim::olFolderContacts)));
  EXPECT_EQ(IdOf(qlo.Calendar()), IdOf(Default(pim::olFolderCalendar)));
  EXPECT_EQ(IdOf(qlo.Notes()), IdOf(Default(pim::olFolderNotes)));
  EXPECT_EQ(IdOf(qlo.Tasks()), IdOf(Default(pim::olFolderTasks)));
  // The client's collections count from 1, so Item(1) is the first store's root folder.
  EXPECT_EQ(IdOf(qlo.Today()), IdOf(Ns().Folders()->Item(1)));
}

// Covers a choice that exists, one whose folder is gone and one that was never an id. Both bad
// choices fall back to the default of their own role, and neither makes the session invalid.
TEST_F(OutlookTest, ChosenFoldersAreUsedAndAVanishedChoiceFallsBackToTheDefault) {
  pim::FolderPtr mail_in = AddFolder(Default(pim::olFolderInbox), "Mail In");
  pim::FolderPtr gone = AddFolder(Default(pim::olFolderTasks), "Old Tasks");
  // Taken while the folder still exists, because the saved choice must name a folder that is gone
  // when the session looks for it.
  std::string gone_id = gone->EntryID();
  RemoveForGood(gone);
  Choose("Inbox", mail_in->EntryID());
  Choose("Tasks", gone_id);
  Choose("Notes", "not an entry id at all");

  QLOutlook qlo(program_);
  EXPECT_TRUE(qlo.Valid());
  EXPECT_EQ(IdOf(qlo.Inbox()), IdOf(mail_in));
  EXPECT_EQ(IdOf(qlo.Tasks()), IdOf(Default(pim::olFolderTasks)));
  EXPECT_EQ(IdOf(qlo.Notes()), IdOf(Default(pim::olFolderNotes)));
}

struct VersionCase {
  // Also the suffix of the generated test's name, so googletest needs it to be unique and made of
  // letters, digits and underscores.
  const char* id;
  const char* version;
  bool valid;
  // Googletest finds this by argument-dependent lookup and prints the id on failure instead of the
  // struct's raw bytes.
  friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.id; }
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// base beside the one OutlookTest already has.
class VersionTest : public OutlookTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTest, ClientsBelowEightPointFiveOrWithoutAReadableVersionAreNotValid) {
  // Must come before the session is built, since the version is judged in the constructor.
  pim::SetClientVersion(App(), GetParam().version);
  // Puts a mail in the store, so the zero counts and null items below come from the refused
  // session and not from an empty Inbox.
  Deliver("Hello");
  QLOutlook qlo(program_);
  ASSERT_EQ(qlo.Valid(), GetParam().valid) << GetParam().id;
  EXPECT_EQ(qlo.Initialized(), GetParam().valid);
  if (GetParam().valid) return;
  // A session that is not valid gives no folders, no items and counts of 0.
  EXPECT_EQ(qlo.Inbox(), nullptr);
  EXPECT_EQ(qlo.Today(), nullptr);
  EXPECT_EQ(qlo.Folder(), nullptr);
  EXPECT_EQ(qlo.DiaryFolder(), nullptr);
  EXPECT_EQ(qlo.LastReceived(), nullptr);
  EXPECT_EQ(qlo.NewestContact(), nullptr);
  CountRead inbox = qlo.InboxCount();
  EXPECT_EQ(inbox.count, 0);
  // ok means that no read failed. An invalid session tries none, so it reports 0 with ok true.
  EXPECT_TRUE(inbox.ok);
  EXPECT_EQ(qlo.OutboxCount(), 0);
  EXPECT_EQ(qlo.SentMailCount(), 0);
  // Asks the client directly whether the DiaryFolder call above made a folder despite the invalid
  // session. The string_view selects lookup by name rather than by position.
  EXPECT_EQ(Ns().Folders()->Item(1)->Folders()->Item(std::string_view("Diary")), nullptr);
}

// The version is compared as a number with 8.5. "10.0.2627" passes although "1" sorts before "8"
// as text, and "8.49.1" fails because 8.49 is less than 8.5, although 49 is more than 5 when the
// parts are compared separately.
INSTANTIATE_TEST_SUITE_P(Versions, VersionTest,
                         ::testing::Values(VersionCase{"outlook97", "8.0.4212", false},
                                           VersionCase{"outlook98", "8.5.5104", true},
                                           VersionCase{"outlook2000", "9.0.0.2711", true},
                                           VersionCase{"two_digit_major", "10.0.2627", true},
                                           VersionCase{"below_by_a_hundredth", "8.49.1", false},
                                           VersionCase{"empty", "", false},
                                           VersionCase{"not_a_number", "Outlook", false}),
                         [](const auto& info) { return std::string(info.param.id); });

TEST_F(OutlookTest, AClientThatCannotBeOpenedGivesANotValidSessionThatAnswersNothing) {
  // The client's store folder is taken by a plain file, so the client cannot start.
  std::filesystem::create_directories(dir_ + "/state");
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // session tries to start the client.
  std::ofstream(dir_ + "/state/pim") << "not a folder";
  QLOutlook qlo(program_);
  EXPECT_FALSE(qlo.Valid());
  EXPECT_EQ(qlo.Inbox(), nullptr);
  EXPECT_TRUE(qlo.FolderIndex().empty());
  // "Inbox" is a key in a working session, so null here is due to the client that did not start.
  EXPECT_EQ(qlo.FolderFromIndex("Inbox"), nullptr);
  CountRead inbox = qlo.InboxCount();
  EXPECT_EQ(inbox.count, 0);
  EXPECT_TRUE(inbox.ok) << "only a valid session reads counts";
  EXPECT_EQ(qlo.OutboxCount(), 0);
  EXPECT_EQ(qlo.LastSent(), nullptr);
  EXPECT_EQ(qlo.CurrentItem(), nullptr);
  EXPECT_EQ(qlo.Folder(), nullptr);
  EXPECT_EQ(qlo.DiaryFolder(), nullptr);
}

// A single session is kept throughout, so each new count and newest item must be read from the
// folders when asked for, not remembered from construction.
TEST_F(OutlookTest, CountsAndNewestItemsFollowTheFolders) {
  QLOutlook qlo(program_);
  ASSERT_TRUE(qlo.Valid());
  EXPECT_EQ(qlo.LastReceived(), nullptr);
  EXPECT_EQ(qlo.InboxCount().count, 0);
  EXPECT_EQ(qlo.LastQueued(), nullptr);
  EXPECT_EQ(qlo.LastSent(), nullptr);
  EXPECT_EQ(qlo.NewestContact(), nullptr);

  Deliver("First");
  pim::MailItemPtr second = Deliver("Second");
  CountRead inbox = qlo.InboxCount();
  EXPECT_EQ(inbox.count, 2);
  EXPECT_TRUE(inbox.ok);
  EXPECT_EQ(IdOf(qlo.LastReceived()), IdOf(second));

  pim::ItemPtr queued = Default(pim::olFolderOutbox)->Items()->Add(pim::olMailItem);
  queued->SetSubject("Queued");
  // The item is saved but not sent; being stored in the Outbox is enough for it to be counted and
  // found as the last queued.
  queued->Save();
  EXPECT_EQ(qlo.OutboxCount(), 1);
  EXPECT_EQ(IdOf(qlo.LastQueued()), IdOf(queued));

  pim::MailItemPtr sent = Deliver("Sent", Default(pim::olFolderSentMail));
  EXPECT_EQ(qlo.SentMailCount(), 1);
  EXPECT_EQ(IdOf(qlo.LastSent()), IdOf(sent));

  for (const char* name : {"Ann Smith", "Bob Jones"}) {
    pim::ItemPtr contact = Default(pim::olFolderContacts)->Items()->Add(pim::olContactItem);
    contact->SetSubject(name);
    contact->Save();
  }
  pim::ItemPtr newest = qlo.NewestContact();
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(newest->Subject(), "Bob Jones");
}

TEST_F(OutlookTest, AFailedCountReadKeepsTheInboxCountAndGivesMinusOneForTheOthers) {
  // The folders chosen for the three roles are removed at the client after the session counted
  // them, so reading their counts fails for real.
  pim::FolderPtr in = AddFolder(Default(pim::olFolderInbox), "In");
  pim::FolderPtr out = AddFolder(Default(pim::olFolderInbox), "Out");
  pim::FolderPtr sent = AddFolder(Default(pim::olFolderInbox), "Sent");
  // Three mails against one in each other folder keep the remembered inbox count apart from both 0
  // and the -1 that marks a failed read.
  for (const char* subject : {"One", "Two", "Three"}) Deliver(subject, in);
  Deliver("Four", out);
  Deliver("Five", sent);
  Choose("Inbox", in->EntryID());
  Choose("Outbox", out->EntryID());
  Choose("Sent Mail", sent->EntryID());

  QLOutlook qlo(program_);
  ASSERT_TRUE(qlo.Valid());
  // This successful read supplies the 3 that the inbox must still report after its folder is
  // removed.
  EXPECT_EQ(qlo.InboxCount().count, 3);
  EXPECT_EQ(qlo.OutboxCount(), 1);
  for (const auto& folder : {in, out, sent}) RemoveForGood(folder);

  CountRead inbox = qlo.InboxCount();
  // With the old count kept, ok is what tells a stale 3 from a fresh one. The outbox and sent
  // counts carry no such flag and use -1 instead.
  EXPECT_FALSE(inbox.ok);
  EXPECT_EQ(inbox.count, 3);
  EXPECT_EQ(qlo.OutboxCount(), -1);
  EXPECT_EQ(qlo.SentMailCount(), -1);
  EXPECT_EQ(qlo.LastReceived(), nullptr);
  EXPECT_EQ(qlo.LastQueued(), nullptr);
  EXPECT_EQ(qlo.LastSent(), nullptr);
  EXPECT_TRUE(qlo.Valid()) << "validity is decided once, at construction";
}

TEST_F(OutlookTest, FolderIndexKeysFolderByNameAndTheFirstWalkedKeepsATakenKey) {
  pim::FolderPtr projects = AddFolder(Default(pim::olFolderInbox), "Projects");
  pim::FolderPtr y1998 = AddFolder(projects, "1998");
  pim::FolderPtr q1 = AddFolder(y1998, "Q1");
  pim::FolderPtr archive = pim::AddStore(App(), "Archive");
  pim::FolderPtr archive_inbox = archive->Folders()->Item(std::string_view("Inbox"));
  ASSERT_NE(archive_inbox, nullptr);
  // Its key would be "Inbox.Projects", already taken by the first store's folder, so it gets none,
  // and its subfolder 2000 is not indexed either.
  pim::FolderPtr other_projects = AddFolder(archive_inbox, "Projects");
  AddFolder(other_projects, "2000");
  pim::FolderPtr public_store = pim::AddStore(App(), "Public Folders");
  pim::FolderPtr lower_public = pim::AddStore(App(), "public archive");

  QLOutlook qlo(program_);
  ASSERT_TRUE(qlo.Valid());
  struct Key {
    const char* key;
    std::string expected;
  };
  // Top folders of the first store are keyed by bare name, those of other stores as
  // "Archive.Inbox". Deeper folders use just the parent's name and their own, not the full path:
  // Inbox, Projects, 1998, Q1 gives "1998.Q1" for the last. Lookup ignores letter case.
  const Key keys[] = {
      {"Personal Folders", IdOf(qlo.Today())},
      {"Inbox", IdOf(Default(pim::olFolderInbox))},
      {"Calendar", IdOf(Default(pim::olFolderCalendar))},
      {"Inbox.Projects", IdOf(projects)},
      {"inbox.projects", IdOf(projects)},
      {"Projects.1998", IdOf(y1998)},
      {"1998.Q1", IdOf(q1)},
      {"Archive", IdOf(archive)},
      {"Archive.Inbox", IdOf(archive_inbox)},
      {"ARCHIVE.INBOX", IdOf(archive_inbox)},
      {"Projects.2000", "<none>"},   // under the Projects that lost its key
      {"Public Folders", "<none>"},  // stores whose name contains "Public" are left out
      {"Public Folders.Inbox", "<none>"},
      {"public archive", IdOf(lower_public)},  // "Public" is matched with its letter case
      {"Projects", "<none>"},
  };
  for (const Key& k : keys) EXPECT_EQ(IdOf(qlo.FolderFromIndex(k.key)), k.expected) << k.key;

  // Keys are unique without regard to case, in the order they were made: stores first.
  const FolderIndexEntries& index = qlo.FolderIndex();
  // Stops the test before the fixed positions below could read past the end.
  ASSERT_GE(index.size(), 3u);
  EXPECT_EQ(index[0].first, "Personal Folders");
  EXPECT_EQ(index[1].first, "Archive");
  EXPECT_EQ(index[2].first, "public archive");
  std::vector<std::string> seen;
  for (const auto& [key, folder] : index) {
    for (const auto& other : seen) EXPECT_FALSE(EqualsNoCase(other, key)) << key;
    seen.push_back(key);
  }
  (void)public_store;
}

TEST_F(OutlookTest, QlmailListsTheSameFolderKeysInTheSameOrder) {
  pim::FolderPtr projects = AddFolder(Default(pim::olFolderInbox), "Projects");
  AddFolder(projects, "1998");
  // Repeats the clash over "Inbox.Projects", so the program must resolve it the same way as the
  // session.
  pim::FolderPtr archive_inbox =
      pim::AddStore(App(), "Archive")->Folders()->Item(std::string_view("Inbox"));
  AddFolder(AddFolder(archive_inbox, "Projects"), "2000");
  QLOutlook qlo(program_);
  std::string expected;
  for (const auto& [key, folder] : qlo.FolderIndex()) {
    expected += key + "\t" + std::to_string(folder->Items()->Count()) + "\n";
  }

  std::string command = std::string(QUILLORA_BINARY_DIR) + "/qlmail/qlmail folders";
  support::Output listed = support::RunForOutput(command);
  ASSERT_EQ(listed.status, 0) << listed.text;
  // Comparing the whole text checks keys, item counts and order together; a line is the key, a tab
  // and the count.
  EXPECT_EQ(listed.text, expected);
}

TEST_F(OutlookTest, FolderFollowsTheActiveExplorerAndElseGivesTheInbox) {
  QLOutlook qlo(program_);
  ASSERT_TRUE(qlo.Valid());
  EXPECT_EQ(IdOf(qlo.Folder()), IdOf(qlo.Inbox())) << "no window at all";
  EXPECT_EQ(qlo.CurrentItem(), nullptr);

  pim::MailItemPtr mail = Deliver("Open me");
  // Opens an item window, not a folder window, so CurrentItem changes while Folder still falls
  // back to the Inbox.
  mail->Display();
  EXPECT_EQ(IdOf(qlo.Folder()), IdOf(qlo.Inbox())) << "only an item window";
  EXPECT_EQ(IdOf(qlo.CurrentItem()), IdOf(mail));

  pim::ExplorerPtr explorer = Default(pim::olFolderCalendar)->GetExplorer();
  explorer->Display();
  EXPECT_EQ(IdOf(qlo.Folder()), IdOf(Default(pim::olFolderCalendar)));
  explorer->Close();
  EXPECT_EQ(IdOf(qlo.Folder()), IdOf(qlo.Inbox())) << "explorer closed";

  // The mail's window is still open here, since closing the explorer left it alone; once it closes
  // there is no current item.
  App().ActiveInspector()->Close(pim::olDiscard);
  EXPECT_EQ(qlo.CurrentItem(), nullptr);
}

TEST_F(OutlookTest, DiaryFolderIsMadeOnceAsAMailFolderUnderToday) {
  QLOutlook qlo(program_);
  ASSERT_TRUE(qlo.Valid());
  pim::FolderPtr first = qlo.DiaryFolder();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Name(), "Diary");
  EXPECT_EQ(first->DefaultItemType(), pim::olMailItem);
  EXPECT_EQ(IdOf(first->Parent()), IdOf(qlo.Today()));
  EXPECT_EQ(IdOf(qlo.DiaryFolder()), IdOf(first));

  // Counted at the client by name, because comparing ids alone would miss a second Diary that the
  // session made but did not return.
  int diaries = 0;
  pim::FoldersPtr under_today = Ns().Folders()->Item(1)->Folders();
  for (long i = 1; i <= under_today->Count(); ++i) {
    diaries += under_today->Item(i)->Name() == "Diary";
  }
  EXPECT_EQ(diaries, 1);

  // A session made later finds the same folder rather than making another.
  QLOutlook later(program_);
  EXPECT_EQ(IdOf(later.DiaryFolder()), IdOf(first));
}

TEST_F(OutlookTest, InFolderComparesFolderNamesOnly) {
  pim::FolderPtr archive_inbox =
      pim::AddStore(App(), "Archive")->Folders()->Item(std::string_view("Inbox"));
  pim::MailItemPtr in_inbox = Deliver("Here");
  pim::MailItemPtr in_archive = Deliver("There", archive_inbox);
  pim::FolderPtr lower_inbox = AddFolder(Default(pim::olFolderCalendar), "inbox");
  // Left unsaved on purpose, for the two cases that ask where a new item belongs.
  pim::ItemPtr unsaved = App().CreateItem(pim::olMailItem);

  QLOutlook qlo(program_);
  ASSERT_TRUE(qlo.Valid());
  struct Case {
    const char* id;
    pim::FolderPtr folder;
    pim::ItemPtr item;
    bool inside;
  };
  // Names are matched with letter case: the Archive's Inbox counts as the same folder as the
  // default one, while "inbox" does not match "Inbox". A null folder or item gives true, so
  // callers must not read true as proof that both exist.
  const Case cases[] = {
      {"same_folder", qlo.Inbox(), in_inbox, true},
      {"other_folder", qlo.Calendar(), in_inbox, false},
      {"same_name_other_store", qlo.Inbox(), in_archive, true},
      {"name_differs_in_case", lower_inbox, in_inbox, false},
      {"no_folder", nullptr, in_inbox, true},
      {"no_item", qlo.Inbox(), nullptr, true},
      // A new item is in the folder it will be saved in (Drafts), not taken for received mail.
      {"item_never_saved", qlo.Inbox(), unsaved, false},
      {"item_never_saved_in_its_folder",
       App().GetNamespace("MAPI")->GetDefaultFolder(pim::olFolderDrafts), unsaved, true},
  };
  for (const Case& c : cases) EXPECT_EQ(qlo.InFolder(c.folder, c.item), c.inside) << c.id;
}

TEST_F(OutlookTest, SecretaryIsBorrowedAndANullPutFails) {
  setenv("QUILLORA_ENGINE", "scripted", 1);
  std::unique_ptr<engine::Secretary> secretary = engine::CreateEngine();
  // The environment is shared by the whole process, so the setting is dropped as soon as the
  // engine has been created.
  unsetenv("QUILLORA_ENGINE");
  ASSERT_NE(secretary, nullptr);
  // Declared after the engine, so it is destroyed first and its borrowed pointer does not outlive
  // the engine.
  std::unique_ptr<QLOutlook> qlo = MakeQLOutlook(program_);
  EXPECT_EQ(qlo->Secretary(), nullptr);
  EXPECT_TRUE(qlo->SetSecretary(secretary.get()));
  EXPECT_FALSE(qlo->SetSecretary(nullptr));
  // The refused null must leave the engine lent earlier in place.
  EXPECT_EQ(qlo->Secretary(), secretary.get());
  EXPECT_EQ(&qlo->Program(), &program_);
}

}  // namespace
}  // namespace quillora::outlook
