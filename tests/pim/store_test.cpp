// The store behind the object model: folders, counts, entry IDs, order, deletion, windows.
#include <chrono>
#include <regex>
#include <thread>

#include "common/dates.h"
#include "common/text.h"
#include "pim/objects.h"
#include "pim/pim_helpers.h"
#include "pim/store.h"
#include "platform/change_notice.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/programs.h"

namespace quillora::pim::testing {
namespace {

using StoreTest = PimTest;

// Drives the object model and checks what reaches the store beneath it. Several tests change
// something through one session and look at it through a second one, or fetch it again by entry
// ID, so a value held only in an object can't pass for a stored one. A few go beneath the objects
// with SQL to plant or measure stored bodies. Deletion has two stages throughout: the first Delete
// moves an item or folder into Deleted Items, and a Delete there removes it for good. Objects
// taken before such a change are then asked what they still show.
TEST_F(StoreTest, StandardFoldersByOutlookNumber) {
  const std::pair<int, const char*> cases[] = {
      {3, "Deleted Items"}, {4, "Outbox"},   {5, "Sent Items"}, {6, "Inbox"},  {9, "Calendar"},
      {10, "Contacts"},     {11, "Journal"}, {12, "Notes"},     {13, "Tasks"}, {16, "Drafts"},
  };
  for (const auto& [number, name] : cases) {
    FolderPtr folder = ns_->GetDefaultFolder(number);
    EXPECT_EQ(folder->Name(), name) << number;
    EXPECT_EQ(folder->Class(), olFolder);
    EXPECT_EQ(folder->ClassName(), "MAPIFolder");
    EXPECT_EQ(folder->Parent()->Name(), "Personal Folders") << number;
  }
  EXPECT_EQ(ns_->GetDefaultFolder(9)->DefaultItemType(), olAppointmentItem);
  EXPECT_EQ(ns_->GetDefaultFolder(10)->DefaultMessageClass(), "IPM.Contact");
  // A number without a standard folder is an error, not a null folder.
  EXPECT_THROW(ns_->GetDefaultFolder(7), Error);
  // The parent of Deleted Items is the root of the store, and the root's own parent is null.
  EXPECT_EQ(ns_->GetDefaultFolder(3)->Parent()->Parent(), nullptr);
}

// Folder rows are kept between reads while the store is unchanged; a count read through one
// connection follows every change made through another at once, both right after a write and
// once the store has been quiet for a while, and follows this connection's own writes, rolled
// back ones included; with change notices on (the kernel tells of the commits) as without.
class StoreReadsTest : public StoreTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    // Set before the base SetUp opens the application, so the session under test starts with the
    // chosen mode.
    platform::UseChangeNotices(GetParam());
    StoreTest::SetUp();
  }
  void TearDown() override {
    // The sessions of the fixture are closed before the notices go off, and later tests in the
    // process start without them.
    StoreTest::TearDown();
    platform::UseChangeNotices(false);
  }
};

INSTANTIATE_TEST_SUITE_P(Notices, StoreReadsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

TEST_P(StoreReadsTest, CountsFollowEveryChangeFromAnyConnection) {
  FolderPtr inbox = ns_->GetDefaultFolder(olFolderInbox);
  ApplicationPtr other = OpenApplication();
  auto other_ns = other->GetNamespace("MAPI");
  for (int round = 0; round < 3; ++round) {
    // Each round adds one message per connection, so the Inbox goes from 0 to 2, then to 4, then
    // to 6.
    long before = inbox->Items()->Count();
    EXPECT_EQ(inbox->Items()->Count(), before);  // read twice: the second may come from the cache
    DeliverMessage(*other, Message("from the other connection"));
    EXPECT_EQ(inbox->Items()->Count(), before + 1) << "round " << round;
    DeliverMessage(*app_, Message("from this one"));
    EXPECT_EQ(inbox->Items()->Count(), before + 2) << "round " << round;
    // The same check the other way round: the second connection must see the message this one has
    // just delivered.
    EXPECT_EQ(other_ns->GetDefaultFolder(olFolderInbox)->Items()->Count(), before + 2);
    // Quiet for longer than the file system's tick: rows read now are kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
  // Read after the last quiet spell, so this count of 6 may be a kept one; the removal through the
  // other connection must still bring it to 5.
  long count = inbox->Items()->Count();
  other_ns->GetDefaultFolder(olFolderInbox)->Items()->GetFirst()->Delete();
  EXPECT_EQ(inbox->Items()->Count(), count - 1);
}

TEST_F(StoreTest, EntryIdsAreLongStableAndNeverReused) {
  FolderPtr inbox = ns_->GetDefaultFolder(olFolderInbox);
  ItemPtr first = DeliverMessage(*app_, Message("one"));
  std::string id = first->EntryID();
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{48,}"))) << id;
  EXPECT_TRUE(std::regex_match(inbox->EntryID(), std::regex("[0-9A-F]{48,}")));

  // Another connection, as another process has, finds the same item and folder by their IDs.
  ApplicationPtr other = OpenApplication();
  auto other_ns = other->GetNamespace("MAPI");
  ASSERT_NE(other_ns->GetItemFromID(id), nullptr);
  EXPECT_EQ(other_ns->GetItemFromID(id)->Subject(), "one");
  EXPECT_EQ(other_ns->GetFolderFromID(inbox->EntryID())->Name(), "Inbox");
  // An ID that names nothing, or an empty one, gives null. Only the caller's own check tells it
  // from a found item.
  EXPECT_EQ(other_ns->GetItemFromID("00000000DEADBEEF"), nullptr);
  EXPECT_EQ(other_ns->GetFolderFromID(""), nullptr);

  // A moved item keeps its ID; a removed item's ID is not given out again.
  first->Move(ns_->GetDefaultFolder(olFolderDrafts));
  EXPECT_EQ(first->EntryID(), id);
  // The object follows its item: the first call moves it to Deleted Items, the second finds it
  // there and removes it.
  first->Delete();
  first->Delete();
  EXPECT_EQ(ns_->GetItemFromID(id), nullptr);
  // Delivered straight after the removal, when a freed row number would be the next to be handed
  // out.
  ItemPtr second = DeliverMessage(*app_, Message("two"));
  EXPECT_NE(second->EntryID(), id);
}

TEST_F(StoreTest, ItemsKeepTheOrderTheyWereAddedIn) {
  FolderPtr inbox = ns_->GetDefaultFolder(olFolderInbox);
  FolderPtr drafts = ns_->GetDefaultFolder(olFolderDrafts);
  for (const char* s : {"a", "b", "c"}) DeliverMessage(*app_, Message(s));
  ItemsPtr items = inbox->Items();
  EXPECT_EQ(items->Count(), 3);
  EXPECT_EQ(Subjects(items), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(items->GetLast()->Subject(), "c");
  // GetFirst sets the place from which GetNext goes on, so the GetLast before it has no effect on
  // the walk.
  EXPECT_EQ(items->GetFirst()->Subject(), "a");
  EXPECT_EQ(items->GetNext()->Subject(), "b");
  // Lookup by subject ignores case and gives null when nothing matches, while a position outside 1
  // to Count() throws.
  EXPECT_EQ(items->Item("B")->Subject(), "b");
  EXPECT_EQ(items->Item("zzz"), nullptr);
  EXPECT_THROW(items->Item(0), Error);
  EXPECT_THROW(items->Item(4), Error);

  // Moving out and back in puts an item last; the counts follow.
  items->Item(1)->Move(drafts);
  EXPECT_EQ(inbox->Items()->Count(), 2);
  EXPECT_EQ(drafts->Items()->Count(), 1);
  // "a" left from the first place but comes back behind "b" and "c": the order is that of arrival
  // in the folder, not of first delivery.
  drafts->Items()->Item(1)->Move(inbox);
  EXPECT_EQ(Subjects(inbox->Items()), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(drafts->Items()->Count(), 0);
}

TEST_F(StoreTest, WalksInEitherDirectionFollowTheOrder) {
  FolderPtr notes = ns_->GetDefaultFolder(olFolderNotes);
  std::vector<std::string> all;
  for (int i = 0; i < 9; ++i) {
    all.push_back("n" + std::to_string(i));
    AddItem(notes, olNoteItem, all.back());
  }
  // Positions count from 1, so the fourth note is n3. Its removal leaves a gap in the middle that
  // walks and positions must step over.
  notes->Items()->Item(4)->Delete();  // n3 goes
  all.erase(all.begin() + 3);
  ItemsPtr items = notes->Items();
  std::vector<std::string> forward, backward;
  // A null item ends the walk in either direction.
  for (ItemPtr i = items->GetFirst(); i; i = items->GetNext()) forward.push_back(i->Subject());
  for (ItemPtr i = items->GetLast(); i; i = items->GetPrevious()) backward.push_back(i->Subject());
  EXPECT_EQ(forward, all);
  EXPECT_EQ(backward, std::vector<std::string>(all.rbegin(), all.rend()));
  // The notes left are n0, n1, n2, n4, n5 and so on, so position 5 is n5 again. The positions are
  // asked for out of order, forwards, back and then from the start, because each must be right
  // whatever was read before it.
  EXPECT_EQ(items->Item(5)->Subject(), "n5");
  EXPECT_EQ(items->Item(6)->Subject(), "n6");
  EXPECT_EQ(items->Item(4)->Subject(), "n4");
  EXPECT_EQ(items->Item(1)->Subject(), "n0");

  // The matches are not neighbours, so stepping through the restricted collection has to pass over
  // the notes between them.
  ItemsPtr odd = items->Restrict(R"([Subject] = "n1" or [Subject] = "n5" or [Subject] = "n7")");
  std::vector<std::string> found;
  for (ItemPtr i = odd->GetFirst(); i; i = odd->GetNext()) found.push_back(i->Subject());
  EXPECT_EQ(found, (std::vector<std::string>{"n1", "n5", "n7"}));
  EXPECT_EQ(odd->GetLast()->Subject(), "n7");
  EXPECT_EQ(odd->GetPrevious()->Subject(), "n5");
}

TEST_F(StoreTest, DeleteMovesToDeletedItemsAndDeletingThereRemoves) {
  FolderPtr trash = ns_->GetDefaultFolder(olFolderDeletedItems);
  ItemPtr task = AddItem(ns_->GetDefaultFolder(olFolderTasks), olTaskItem, "Call Ann");
  std::string id = task->EntryID();
  task->Delete();
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderTasks)->Items()->Count(), 0);
  ASSERT_EQ(trash->Items()->Count(), 1);
  EXPECT_EQ(trash->Items()->GetLast()->Subject(), "Call Ann");
  // The task object made before the deletion reports the folder it was moved to.
  EXPECT_EQ(task->Parent()->Name(), "Deleted Items");
  // Removed through a second object fetched from the folder; the ID then finds nothing.
  trash->Items()->GetLast()->Delete();
  EXPECT_EQ(trash->Items()->Count(), 0);
  EXPECT_EQ(ns_->GetItemFromID(id), nullptr);
}

TEST_F(StoreTest, NewItemsGetTheirTypeDefaultsAndFolders) {
  ItemPtr mail = app_->CreateItem(olMailItem);
  // An item has no entry ID until its first save; the saved draft below has one.
  EXPECT_EQ(mail->EntryID(), "");
  EXPECT_EQ(mail->ClassName(), "MailItem");
  EXPECT_EQ(mail->Class(), olMail);
  EXPECT_EQ(mail->MessageClass(), "IPM.Note");
  EXPECT_EQ(mail->Importance(), olImportanceNormal);
  // A new item's folder is the one it will be saved in.
  ASSERT_TRUE(mail->Parent());
  EXPECT_EQ(mail->Parent()->Name(), "Drafts");
  EXPECT_TRUE(IsNoDate(std::dynamic_pointer_cast<MailItem>(mail)->SentOn()));
  mail->SetSubject("Draft");
  mail->Save();
  EXPECT_FALSE(mail->EntryID().empty());
  EXPECT_EQ(mail->Parent()->Name(), "Drafts");

  // Item type, class name, class number and the folder a plain Save puts it in. A post goes to the
  // Inbox, unlike a mail, which goes to Drafts.
  const std::tuple<int, const char*, int, const char*> kinds[] = {
      {olAppointmentItem, "AppointmentItem", olAppointment, "Calendar"},
      {olContactItem, "ContactItem", olContact, "Contacts"},
      {olTaskItem, "TaskItem", olTask, "Tasks"},
      {olJournalItem, "JournalItem", olJournal, "Journal"},
      {olNoteItem, "NoteItem", olNote, "Notes"},
      {olPostItem, "PostItem", olPost, "Inbox"},
  };
  for (const auto& [type, name, cls, folder] : kinds) {
    ItemPtr item = app_->CreateItem(type);
    EXPECT_EQ(item->ClassName(), name);
    EXPECT_EQ(item->Class(), cls);
    item->Save();
    EXPECT_EQ(item->Parent()->Name(), folder) << name;
  }
  auto appt = std::dynamic_pointer_cast<AppointmentItem>(app_->CreateItem(olAppointmentItem));
  // The end follows from start and duration: 10:00 plus the default 30 minutes gives 10:30.
  EXPECT_EQ(appt->Duration(), 30);
  appt->SetStart(*ParseDate("12/24/2026 10:00 AM"));
  EXPECT_EQ(appt->End().serial, ParseDate("12/24/2026 10:30 AM")->serial);
  // An unknown item type throws, and so does asking a contact for recipients, which its kind does
  // not have.
  EXPECT_THROW(app_->CreateItem(7), Error);
  EXPECT_THROW(app_->CreateItem(olContactItem)->Recipients(), Error);
}

TEST_F(StoreTest, PropertiesAndUserPropertiesSurviveAReload) {
  auto journal = std::dynamic_pointer_cast<JournalItem>(
      ns_->GetDefaultFolder(olFolderJournal)->Items()->Add());
  journal->SetSubject("Taxi");
  journal->SetType("Expense");
  journal->SetCategories("Taxi, Travel");
  auto amount = journal->UserProperties()->Add("Amount", olCurrency);
  amount->SetValue(Value(12.5));
  journal->UserProperties()->Add("Reported", olYesNo)->SetValue(Value(false));
  // Added without a value, so after the reload it must read as no date.
  journal->UserProperties()->Add("Submitted", olDateTime);
  // Both calls must leave the journal entry as it was: the property of unknown type is not counted
  // among the three below, and Amount keeps 12.5.
  EXPECT_THROW(journal->UserProperties()->Add("Bad", 99), Error);
  EXPECT_THROW(amount->SetValue(Value("twelve")), Error);
  journal->Save();

  ItemPtr again = ns_->GetItemFromID(journal->EntryID());
  auto reloaded = std::dynamic_pointer_cast<JournalItem>(again);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(reloaded->Type(), "Expense");
  EXPECT_EQ(reloaded->Categories(), "Taxi, Travel");
  EXPECT_EQ(reloaded->UserProperties()->Count(), 3);
  // User property names are found whatever their case.
  EXPECT_EQ(reloaded->UserProperties()->Find("amount")->GetValue().ToNumber(), 12.5);
  // Checks the type and not the value: false must come back as a Boolean, not as a number or text.
  EXPECT_EQ(reloaded->UserProperties()->Find("Reported")->GetValue().IsBoolean(), true);
  EXPECT_TRUE(IsNoDate(*reloaded->UserProperties()->Find("Submitted")->GetValue().ToDate()));
  // GetProperty takes user properties and built-in ones by name alike; a name that is neither
  // throws.
  EXPECT_EQ(reloaded->GetProperty("Amount").ToNumber(), 12.5);
  EXPECT_EQ(reloaded->GetProperty("Subject").ToText(), "Taxi");
  EXPECT_THROW(reloaded->GetProperty("NoSuchProperty"), Error);
}

// Long texts are kept packed and unpacked only when asked for; whichever way they are read,
// saved back unread or copied, they come back as they were written, and filters still see them.
TEST_F(StoreTest, LongTextsComeBackAsWrittenWhicheverWayTheyAreRead) {
  std::string long_text;
  while (long_text.size() < 5000) long_text += "Dès que possible, a line of a long mail. ";
  // Words in no order pack about fourfold: this one stays larger than a load reads in its row.
  std::string large_text;
  // A fixed seed gives the same text on every run. Unsigned arithmetic wraps, so with 32 bits the
  // first step turns 7 into 3429651764; its upper half, 52332, leaves 4 when divided by 8, and the
  // next part leaves 77 of 1000, so the text begins with "the77 ".
  unsigned seed = 7;
  const char* const words[] = {"lunch", "budget", "Monday", "report", "the", "of", "team", "a"};
  while (large_text.size() < 600000) {
    seed = seed * 1103515245 + 12345;
    large_text += words[(seed >> 16) % 8] + std::to_string((seed >> 8) % 1000) + " ";
  }
  // The bodies are 16 and 200 characters, then a little over 5000 bytes with a letter outside
  // ASCII, then at least 600000.
  const struct {
    const char* id;
    std::string body;
  } cases[] = {
      {"short", "See you at noon."},
      {"just long enough", std::string(199, 'x') + "y"},
      {"long, not ASCII", long_text},
      {"large", large_text},
  };
  auto store = StoreOf(*app_);
  // Mails are written through app_ and loaded through this session, so the texts compared have to
  // come from the store.
  ApplicationPtr other = OpenApplication();
  auto other_ns = other->GetNamespace("MAPI");
  FolderPtr drafts = ns_->GetDefaultFolder(olFolderDrafts);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto mail = std::dynamic_pointer_cast<MailItem>(app_->CreateItem(olMailItem));
    mail->SetSubject(c.id);
    mail->SetBody(c.body);
    mail->SetHTMLBody("<p>" + c.body + "</p>");
    mail->Save();
    std::string id = mail->EntryID();

    auto loaded = std::dynamic_pointer_cast<MailItem>(other_ns->GetItemFromID(id));
    ASSERT_NE(loaded, nullptr);
    // Asked before either text is read, so the size must be right for a mail whose texts are still
    // packed.
    EXPECT_EQ(loaded->Size(), mail->Size());
    EXPECT_EQ(loaded->Body(), c.body);
    EXPECT_EQ(loaded->Body(), c.body);  // read again: the packed text is still there
    EXPECT_EQ(loaded->HTMLBody(), "<p>" + c.body + "</p>");
    EXPECT_EQ(loaded->GetProperty("body").ToText(), c.body);
    // The filter compares the whole text. One match is right here because the copy of this mail is
    // made only further down.
    EXPECT_EQ(drafts->Items()->Restrict("[Body] = \"" + c.body + "\"")->Count(), 1);
    if (std::string(c.id) == "large") {
      // Reads the stored length straight from the table, to make sure the large case is still
      // larger than 65536 bytes once packed. Without this a better packing could quietly turn it
      // into another ordinary long text.
      auto packed = store->db().QueryInt("SELECT length(body) FROM items WHERE id = " +
                                         std::to_string(*store->ItemIdByEntryId(id)));
      EXPECT_GT(*packed, 65536);
    }

    // Saved with only its subject changed, and copied, it keeps both texts.
    loaded = std::dynamic_pointer_cast<MailItem>(other_ns->GetItemFromID(id));
    loaded->SetSubject(std::string(c.id) + " again");
    loaded->Save();
    ItemPtr copy = loaded->Copy();
    for (const std::string& entry : {id, copy->EntryID()}) {
      auto again = std::dynamic_pointer_cast<MailItem>(ns_->GetItemFromID(entry));
      EXPECT_EQ(again->Subject(), std::string(c.id) + " again");
      EXPECT_EQ(again->Body(), c.body);
      EXPECT_EQ(again->HTMLBody(), "<p>" + c.body + "</p>");
      // The size counts the subject, and " again" adds six characters to it.
      EXPECT_EQ(again->Size(), mail->Size() + 6);
    }
    // A text set replaces the packed one.
    loaded->SetBody("Short now.");
    // Checked twice: on the object before it is saved, and after the save through the other
    // session.
    EXPECT_EQ(loaded->Body(), "Short now.");
    loaded->Save();
    EXPECT_EQ(ns_->GetItemFromID(id)->Body(), "Short now.");
  }

  // A store from before bodies were packed keeps them as text, large ones too.
  auto old = DeliverMessage(*app_, Message("old"));
  // Writes plain text into the columns directly, because setting the body through a mail object
  // would store it in today's form.
  sql::Stmt put(store->db(), "UPDATE items SET body = ?, html_body = NULL WHERE id = ?");
  put.Bind(1, large_text).Bind(2, *store->ItemIdByEntryId(old->EntryID())).Run();
  EXPECT_EQ(other_ns->GetItemFromID(old->EntryID())->Body(), large_text);
  // A null in the HTML column reads as empty text, not as an error.
  EXPECT_EQ(other_ns->GetItemFromID(old->EntryID())->GetProperty("HTMLBody").ToText(), "");
}

// An item shows the body it had when it was loaded, as it shows its other fields, while another
// process changes the mail; the mail fetched again shows the change.
TEST_F(StoreTest, AnItemShowsTheBodyItWasLoadedWith) {
  std::string before(300, 'a'), after(400, 'b');
  auto mail = DeliverMessage(*app_, Message("Lunch", before));
  std::string id = mail->EntryID();
  // Kept whole for the comparison below, since the delivered body is only known to contain the 300
  // letters, not to equal them.
  std::string delivered = mail->Body();
  ASSERT_NE(delivered.find(before), std::string::npos);
  // Its body is not read until the other process has written, so a body fetched late from the
  // changed row would show here.
  ItemPtr held = ns_->GetItemFromID(id);
  // The qlmail program makes the change as a separate process and finds the same store through
  // QUILLORA_HOME. The time limit and the empty input keep a stuck program from holding up the
  // test.
  int status = support::RunShell(
      "timeout 20 " +
      support::CommandLine(Qlmail(), {"set", id, "subject=Dinner", "body=" + after}) +
      " >/dev/null 2>&1 </dev/null");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(held->Subject(), "Lunch");
  EXPECT_EQ(held->Body(), delivered);
  ItemPtr fetched = ns_->GetItemFromID(id);
  EXPECT_EQ(fetched->Subject(), "Dinner");
  EXPECT_EQ(fetched->Body(), after);
}

// A damaged packed body fails where it is read; the rest of the item can still be used.
TEST_F(StoreTest, ADamagedBodyFailsOnlyWhereItIsRead) {
  auto mail = DeliverMessage(*app_, Message("Broken", std::string(500, 'z')));
  auto store = StoreOf(*app_);
  // Written with SQL because a body set through the item would be stored intact.
  store->db().Exec("UPDATE items SET body = X'28B52FFD0011' WHERE id = " +
                   std::to_string(*store->ItemIdByEntryId(mail->EntryID())));
  ItemPtr again = ns_->GetItemFromID(mail->EntryID());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Subject(), "Broken");
  EXPECT_THROW(again->Body(), Error);
  // The size depends on the body's text, so it fails with it; the subject read above does not.
  EXPECT_THROW(again->Size(), Error);
  // A move must work without unpacking the body, so that a damaged mail can still be filed away or
  // deleted.
  again->Move(ns_->GetDefaultFolder(olFolderDrafts));
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderDrafts)->Items()->Count(), 1);
}

TEST_F(StoreTest, LogoffMakesEveryReadFail) {
  FolderPtr inbox = ns_->GetDefaultFolder(olFolderInbox);
  ItemsPtr items = inbox->Items();
  ns_->Logoff();
  // Objects made before the logoff fail too, not just new requests to the session.
  EXPECT_THROW(items->Count(), Error);
  EXPECT_THROW(ns_->GetDefaultFolder(olFolderInbox), Error);
  // Try turns the thrown error into false, so code that may run after a logoff can ask without
  // catching.
  EXPECT_FALSE(Try([&] { inbox->Name(); }));
  ns_->Logon();
  // The collection from before the logoff works again after the new logon; it need not be fetched
  // anew.
  EXPECT_EQ(items->Count(), 0);
}

TEST_F(StoreTest, FolderIndexKeysFollowTheParentNames) {
  FolderPtr inbox = ns_->GetDefaultFolder(olFolderInbox);
  FolderPtr projects = inbox->Folders()->Add("Projects");
  projects->Folders()->Add("1998");
  FolderPtr archive = AddStore(*app_, "Archive");
  archive->Folders()->Item("Inbox")->Folders()->Add("Projects")->Folders()->Add("Old");
  AddStore(*app_, "Public Folders");
  // Names of stores, and of folders under one parent, must differ by more than case.
  EXPECT_THROW(AddStore(*app_, "archive"), Error);
  EXPECT_THROW(inbox->Folders()->Add("projects"), Error);

  // The named store is the one whose top folders get keys without a parent name: its Inbox is
  // "Inbox", while the Inbox of the other store is "Archive.Inbox".
  auto index = BuildFolderIndex(*ns_, "Personal Folders");
  std::vector<std::string> keys;
  for (const auto& [key, folder] : index) keys.push_back(key);
  // The tree is taken level by level: both roots, then their folders, then the folders below
  // those. A key holds just the nearest parent's name, so 1998, under Inbox and Projects, is
  // "Projects.1998".
  const std::vector<std::string> expected = {
      "Personal Folders", "Archive",        "Deleted Items", "Inbox", "Outbox", "Sent Items",
      "Calendar",         "Contacts",       "Journal",       "Notes", "Tasks",  "Drafts",
      "Archive.Inbox",    "Inbox.Projects", "Projects.1998"};
  EXPECT_EQ(keys, expected);
  // The second Inbox.Projects (in Archive) and its subfolder are left out.
  EXPECT_EQ(FindInFolderIndex(index, "inbox.projects")->EntryID(), projects->EntryID());
  EXPECT_EQ(FindInFolderIndex(index, "Projects.Old"), nullptr);
  EXPECT_EQ(FindInFolderIndex(index, "Public Folders"), nullptr);
}

TEST_F(StoreTest, FolderIndexFindsEveryKeyOfALargeTreeAndMakesEachFolderOnce) {
  // Enough folders that the index's table grows several times; half under the Inbox, half one
  // level further down, as a user's filing tree is.
  FolderPtr inbox = ns_->GetDefaultFolder(olFolderInbox);
  std::vector<std::pair<std::string, std::string>> made;  // key, entry ID
  FolderPtr parent;
  std::string parent_name;
  for (int i = 0; i < 160; ++i) {
    std::string name = "Folder " + std::to_string(i);
    // Even numbers go under the Inbox and each odd one under the folder made just before it:
    // Folder 0 gets the key "Inbox.Folder 0" and Folder 1 gets "Folder 0.Folder 1".
    FolderPtr folder = (i % 2 ? parent : inbox)->Folders()->Add(name);
    made.emplace_back((i % 2 ? parent_name : std::string("Inbox")) + "." + name, folder->EntryID());
    if (i % 2 == 0) parent = folder, parent_name = name;
  }
  // After the loop parent is Folder 158, the last even one, which is where the counts below expect
  // two items.
  AddItem(parent, olMailItem, "one");
  AddItem(parent, olMailItem, "two");

  FolderIndex index = BuildFolderIndex(*ns_, "Personal Folders");
  // The 11 are the root and the ten standard folders, so 171 keys in all.
  ASSERT_EQ(index.size(), 11u + made.size());
  for (const auto& [key, entry_id] : made) {
    // Looked up in capitals, yet Key() must give the name as it was written.
    std::optional<size_t> at = index.Find(UCase(key));
    ASSERT_TRUE(at) << key;
    EXPECT_EQ(index.Key(*at), key);
    EXPECT_EQ(index.Folder(*at)->EntryID(), entry_id) << key;
  }
  EXPECT_FALSE(index.Find("Inbox.Folder 160"));
  EXPECT_FALSE(index.Find("Inbox.Folder 1"));  // an odd one is under the one before it
  EXPECT_EQ(FindInFolderIndex(index, "inbox"), FindInFolderIndex(index, "INBOX"))
      << "a key gives the same object every time";
  std::optional<size_t> last = index.Find(made.back().first);
  std::optional<size_t> filed = index.Find("Inbox.Folder 158");
  ASSERT_TRUE(last && filed);
  EXPECT_EQ(index.ItemCount(*filed), 2);
  EXPECT_EQ(index.ItemCount(*last), 0);
  // An index built with the third argument set must give the same count.
  FolderIndex counted = BuildFolderIndex(*ns_, "Personal Folders", true);
  EXPECT_EQ(counted.ItemCount(*counted.Find("Inbox.Folder 158")), 2);

  // A folder moved since it was made (into Deleted Items) takes its subfolders along, and the
  // rest keep their order.
  FolderPtr moved = FindInFolderIndex(index, "Inbox.Folder 2");
  // Deleted through the object the index made, which reaches the real folder and not a copy of its
  // data.
  moved->Delete();
  FolderIndex after = BuildFolderIndex(*ns_, "Personal Folders");
  EXPECT_EQ(after.size(), index.size());
  EXPECT_FALSE(after.Find("Inbox.Folder 2"));
  ASSERT_TRUE(after.Find("Deleted Items.Folder 2"));
  EXPECT_EQ(after.Folder(*after.Find("Deleted Items.Folder 2"))->EntryID(), moved->EntryID());
  // Folder 3 keeps its key because only its parent's name is in it, and that did not change with
  // the move.
  EXPECT_TRUE(after.Find("Folder 2.Folder 3"));
  std::vector<std::string> inbox_keys;
  for (const auto& [key, folder] : after) {
    if (key.rfind("Inbox.", 0) == 0) inbox_keys.push_back(key);
  }
  // Of the 80 even folders under the Inbox one has gone, which leaves 79, with Folder 4 directly
  // after Folder 0.
  ASSERT_EQ(inbox_keys.size(), 79u);
  EXPECT_EQ(inbox_keys[0], "Inbox.Folder 0");
  EXPECT_EQ(inbox_keys[1], "Inbox.Folder 4");
  EXPECT_EQ(inbox_keys.back(), "Inbox.Folder 158");
}

TEST_F(StoreTest, AFolderRemovedAfterTheIndexWasMadeFailsAsARemovedFolder) {
  FolderPtr inbox = ns_->GetDefaultFolder(olFolderInbox);
  FolderPtr projects = inbox->Folders()->Add("Projects");
  FolderIndex index = BuildFolderIndex(*ns_, "Personal Folders");
  projects->Delete();  // into Deleted Items
  ns_->GetDefaultFolder(olFolderDeletedItems)->Folders()->Item("Projects")->Delete();  // for good
  ASSERT_THROW(projects->Name(), Error);
  // Made right after the removal, when a freed row number could go to this folder.
  inbox->Folders()->Add("Later");

  // Later gets a number of its own; the entry still names Projects.
  FolderPtr gone = FindInFolderIndex(index, "Inbox.Projects");
  // The index still answers for the removed folder. Its text and entry ID can be had without the
  // folder, but whatever needs the folder itself throws, and a rename must not land on Later.
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->DefaultText(), "Projects");
  EXPECT_EQ(gone->EntryID(), projects->EntryID());
  EXPECT_THROW(gone->Name(), Error);
  EXPECT_THROW(gone->Items()->Count(), Error);
  EXPECT_THROW(gone->SetName("Renamed"), Error);
  EXPECT_EQ(inbox->Folders()->Item("Later")->Name(), "Later");
  // A folder object made before the removal no longer follows the number either (it once
  // became the folder made since).
  EXPECT_THROW(projects->Name(), Error);
  // The index is the tree as it was made; the next one has the folder made since.
  EXPECT_EQ(FindInFolderIndex(index, "Inbox.Later"), nullptr);
  FolderIndex next = BuildFolderIndex(*ns_, "Personal Folders");
  EXPECT_NE(FindInFolderIndex(next, "Inbox.Later"), nullptr);
  EXPECT_EQ(FindInFolderIndex(next, "Inbox.Projects"), nullptr);
}

TEST_F(StoreTest, AFolderMadeAfterARemovalNeverTakesOverTheRemovedFoldersItems) {
  // Projects is the newest folder, so a plain SQLite row number would be handed to the next one.
  FolderPtr inbox = ns_->GetDefaultFolder(olFolderInbox);
  FolderPtr projects = inbox->Folders()->Add("Projects");
  AddItem(projects, olMailItem, "plan");
  // Taken while Projects still exists, so that it outlives the folder it names.
  ItemsPtr items = projects->Items();
  ASSERT_EQ(items->Count(), 1);
  projects->Delete();
  ns_->GetDefaultFolder(olFolderDeletedItems)->Folders()->Item("Projects")->Delete();
  FolderPtr later = inbox->Folders()->Add("Later");
  // Gives Later one item, so a collection that had slipped over to it would count 1 instead of
  // throwing.
  AddItem(later, olMailItem, "unrelated");

  // The collection still names Projects: it finds the folder gone and never lists Later's mail.
  EXPECT_THROW(items->Count(), Error);
  EXPECT_THROW(items->GetFirst(), Error);
  // Also from another session: the highest number ever removed is kept in the store.
  later->Delete();
  ns_->GetDefaultFolder(olFolderDeletedItems)->Folders()->Item("Later")->Delete();
  ApplicationPtr other = OpenApplication();
  // Made through a new session, this folder must start empty and must not bring the old collection
  // back to life.
  FolderPtr again =
      other->GetNamespace("MAPI")->GetDefaultFolder(olFolderInbox)->Folders()->Add("Again");
  EXPECT_EQ(again->Items()->Count(), 0);
  EXPECT_THROW(items->Count(), Error);
}

TEST_F(StoreTest, DeletedFoldersGoToDeletedItemsFirst) {
  FolderPtr trash = ns_->GetDefaultFolder(olFolderDeletedItems);
  FolderPtr old = ns_->GetDefaultFolder(olFolderInbox)->Folders()->Add("Old");
  AddItem(old, olMailItem, "kept for now");
  old->Delete();
  ASSERT_NE(trash->Folders()->Item("old"), nullptr);
  // The items go along with their folder and are not moved one by one into Deleted Items itself.
  EXPECT_EQ(trash->Folders()->Item("Old")->Items()->Count(), 1);
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderInbox)->Folders()->Count(), 0);
  trash->Folders()->Item("Old")->Delete();
  EXPECT_EQ(trash->Folders()->Count(), 0);
  EXPECT_THROW(old->Name(), Error);
  // A standard folder can't be deleted, and 8 is not accepted as a folder type.
  EXPECT_THROW(ns_->GetDefaultFolder(olFolderInbox)->Delete(), Error);
  EXPECT_THROW(ns_->GetDefaultFolder(olFolderInbox)->Folders()->Add("X", 8), Error);
  // A folder's type is given by the number of a standard folder: 6 is the Inbox, so Diary holds
  // mail whatever its name suggests.
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderInbox)->Folders()->Add("Diary", 6)->DefaultItemType(),
            olMailItem);
  EXPECT_EQ(trash->Parent()->Folders()->Add("Trips", olFolderCalendar)->DefaultMessageClass(),
            "IPM.Appointment");
}

TEST_F(StoreTest, WindowsAreSharedBetweenProcesses) {
  // This second session stands in for another process. It opens no window itself, so each one it
  // reports has come through the store.
  ApplicationPtr other = OpenApplication();
  EXPECT_EQ(other->ActiveExplorer(), nullptr);
  EXPECT_EQ(other->ActiveInspector(), nullptr);

  ns_->GetDefaultFolder(olFolderCalendar)->GetExplorer()->Display();
  ns_->GetDefaultFolder(olFolderInbox)->GetExplorer()->Display();
  ASSERT_NE(other->ActiveExplorer(), nullptr);
  EXPECT_EQ(other->ActiveExplorer()->Class(), olExplorer);
  EXPECT_EQ(other->ActiveExplorer()->CurrentFolder()->Name(), "Inbox");
  EXPECT_EQ(other->ActiveExplorer()->Caption(), "Inbox - Microsoft Outlook");
  // The change is made to the window in front, the one that showed the Inbox. Closing it below
  // brings back the Calendar window opened before it.
  app_->ActiveExplorer()->SetCurrentFolder(ns_->GetDefaultFolder(olFolderTasks));
  EXPECT_EQ(other->ActiveExplorer()->CurrentFolder()->Name(), "Tasks");
  app_->ActiveExplorer()->Close();
  EXPECT_EQ(other->ActiveExplorer()->CurrentFolder()->Name(), "Calendar");

  // A new, unsaved item in a window: seen from the other process, without an entry ID.
  ItemPtr contact = app_->CreateItem(olContactItem);
  contact->Display();
  InspectorPtr inspector = other->ActiveInspector();
  ASSERT_NE(inspector, nullptr);
  EXPECT_EQ(inspector->Class(), olInspector);
  ASSERT_NE(inspector->CurrentItem(), nullptr);
  EXPECT_EQ(inspector->CurrentItem()->ClassName(), "ContactItem");
  EXPECT_EQ(inspector->CurrentItem()->EntryID(), "");
  // Showing a new contact in a window must not save it, and closing the window with olDiscard must
  // not either.
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderContacts)->Items()->Count(), 0);
  inspector->Close(olDiscard);
  EXPECT_EQ(app_->ActiveInspector(), nullptr);
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderContacts)->Items()->Count(), 0);

  // An existing item: the most recently opened window is the active one.
  ItemPtr a = DeliverMessage(*app_, Message("first"));
  ItemPtr b = DeliverMessage(*app_, Message("second"));
  a->Display();
  b->Display();
  EXPECT_EQ(other->ActiveInspector()->CurrentItem()->Subject(), "second");
  // Closing the front window makes the one opened before it active again.
  b->Close(olSave);
  EXPECT_EQ(other->ActiveInspector()->CurrentItem()->Subject(), "first");
  // Quitting in one session closes the windows the other one opened, as they belong to the shared
  // client.
  other->Quit();
  EXPECT_EQ(app_->ActiveInspector(), nullptr);
  EXPECT_EQ(app_->ActiveExplorer(), nullptr);
}

TEST_F(StoreTest, ANewItemSavedFromItsWindowGoesToItsFolder) {
  ItemPtr task = app_->CreateItem(olTaskItem);
  task->SetSubject("Write report");
  task->Display();
  // Saves through the window instead of the item, so the subject set before Display has to have
  // gone with it.
  app_->ActiveInspector()->Close(olSave);
  ItemsPtr tasks = ns_->GetDefaultFolder(olFolderTasks)->Items();
  ASSERT_EQ(tasks->Count(), 1);
  EXPECT_EQ(tasks->Item(1)->Subject(), "Write report");
  EXPECT_FALSE(tasks->Item(1)->EntryID().empty());
}

TEST_F(StoreTest, ItemClassesBehaveAsTheClientsDo) {
  auto task = std::dynamic_pointer_cast<TaskItem>(app_->CreateItem(olTaskItem));
  // Complete and status keep each other in step: completing sets the status and a date from the
  // test clock, and a different status takes the completion back.
  task->SetComplete(true);
  EXPECT_EQ(task->Status(), olTaskComplete);
  EXPECT_EQ(Value(task->DateCompleted()).ToText(), "12/21/2026");
  task->SetStatus(olTaskDeferred);
  EXPECT_FALSE(task->Complete());
  EXPECT_THROW(task->SetStatus(5), Error);

  auto journal = std::dynamic_pointer_cast<JournalItem>(app_->CreateItem(olJournalItem));
  EXPECT_EQ(journal->Type(), "Phone call");
  journal->StartTimer();
  // Moves the clock from 09:00 to 09:25 while the timer runs, which makes 25 minutes. The reset is
  // needed after the variable changes; the next test's SetUp sets the clock anew.
  setenv("QUILLORA_CLOCK", "2026-12-21T09:25:00", 1);
  platform::ResetClock();
  journal->StopTimer();
  EXPECT_EQ(journal->Duration(), 25);

  auto note = std::dynamic_pointer_cast<NoteItem>(app_->CreateItem(olNoteItem));
  // A note's subject is the first line of its body, and the saved note can be found by it.
  note->SetBody("Buy milk\r\nand bread");
  EXPECT_EQ(note->Subject(), "Buy milk");
  note->Save();
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderNotes)->Items()->Item("buy milk")->EntryID(),
            note->EntryID());

  auto contact = std::dynamic_pointer_cast<ContactItem>(app_->CreateItem(olContactItem));
  // The last word is taken as the last name and the rest goes after the comma in FileAs.
  contact->SetFullName("Ann Marie Smith");
  EXPECT_EQ(contact->LastName(), "Smith");
  EXPECT_EQ(contact->FileAs(), "Smith, Ann Marie");
  EXPECT_EQ(contact->Subject(), "Ann Marie Smith");

  FolderPtr projects = ns_->GetDefaultFolder(olFolderInbox)->Folders()->Add("Projects");
  // Posting must keep the item in the folder whose collection made it, not send it to the Inbox as
  // a post made by CreateItem would be.
  auto post = std::dynamic_pointer_cast<PostItem>(projects->Items()->Add(olPostItem));
  post->SetSubject("Notice");
  post->Post();
  EXPECT_EQ(post->Parent()->Name(), "Projects");
  EXPECT_FALSE(IsNoDate(post->ReceivedTime()));

  // The copy is saved at once beside the original, under an entry ID of its own.
  ItemPtr copy = post->Copy();
  EXPECT_NE(copy->EntryID(), post->EntryID());
  EXPECT_EQ(projects->Items()->Count(), 2);

  auto mail = std::dynamic_pointer_cast<MailItem>(DeliverMessage(*app_, Message("Flag me")));
  mail->SetFlagStatus(olFlagMarked);
  mail->SetFlagRequest("Follow up");
  mail->SetFlagDueBy(*ParseDate("12/24/2026"));
  mail->Save();
  // Fetched by ID so that the flags checked are those the save stored, not those still held in
  // mail.
  auto again = std::dynamic_pointer_cast<MailItem>(ns_->GetItemFromID(mail->EntryID()));
  EXPECT_EQ(again->FlagStatus(), olFlagMarked);
  EXPECT_EQ(again->FlagRequest(), "Follow up");
  EXPECT_EQ(Value(again->FlagDueBy()).ToText(), "12/24/2026");
  EXPECT_THROW(again->SetImportance(3), Error);

  again->PrintOut();
  // Printing leaves a text file under the test's home, so it can be checked without a printer.
  EXPECT_FALSE(platform::ListFolder(home_ + "/pim/printed/*.txt").empty());
}

TEST_F(StoreTest, VersionComesFromTheStore) {
  EXPECT_EQ(app_->Version(), "9.0.0.2711");
  // Set in one session and read in a newly opened one, so the version must have been stored and
  // not just kept in app_.
  SetClientVersion(*app_, "8.0.4212");
  EXPECT_EQ(OpenApplication()->Version(), "8.0.4212");
}

}  // namespace
}  // namespace quillora::pim::testing
