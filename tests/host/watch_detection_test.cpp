// Mail and item event detection in this process, call by call, against the local client: the
// baselines, the item window's states and the script names by kind and folder.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/dates.h"
#include "host/host_helpers.h"
#include "host/state.h"
#include "host/watch.h"
#include "outlook/qloutlook.h"
#include "pim/client.h"
#include "platform/clock.h"
#include "platform/settings.h"

namespace quillora::host {
namespace {

namespace fs = std::filesystem;

class WatchDetectionTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ResetWatchSources();
    app_ = pim::OpenApplication();
    ns_ = app_->GetNamespace("MAPI");
    ns_->Logon();
    State().outlook = outlook::MakeQLOutlook(State());
    ASSERT_TRUE(State().outlook->Valid());
  }
  void TearDown() override {
    ResetWatchSources();
    HostTest::TearDown();
  }
  // The file name of the script the next call gives, "" for none.
  std::string Next() {
    std::string path = GetOutlookScript();
    return path.empty() ? "" : fs::path(path).filename().string();
  }
  std::string Deliver(const std::string& subject) {
    return pim::DeliverMessage(*app_,
                               "From: Ann Smith <ann@example.com>\r\nTo: me@example.com\r\n"
                               "Subject: " +
                                   subject + "\r\n\r\nHello.\r\n")
        ->EntryID();
  }
  pim::FolderPtr Folder(int number) { return ns_->GetDefaultFolder(number); }
  void Explore(int number) { Folder(number)->GetExplorer()->Display(); }
  void CloseWindow() { app_->ActiveInspector()->Close(pim::olDiscard); }

  pim::ApplicationPtr app_;
  pim::NameSpacePtr ns_;
};

TEST_F(WatchDetectionTest, BaselinesAnnounceOnlyMailThatArrivesLater) {
  EXPECT_EQ(Next(), "");
  // The first mail into an empty Inbox is announced (it used to be taken as a fresh baseline).
  Deliver("first into an empty Inbox");
  EXPECT_EQ(Next(), "NewMail.QLS");
  EXPECT_EQ(Next(), "");
  Deliver("second");
  EXPECT_EQ(Next(), "NewMail.QLS");
  // With no item window ever open there is no exit script to give (not "\Outlook\.qls").
  EXPECT_EQ(Next(), "");
  EXPECT_EQ(Next(), "");
  // Deleting mail lowers the baseline without an event; the next arrival is announced.
  ns_->GetItemFromID(Deliver("third"))->Delete();
  Folder(pim::olFolderInbox)->Items()->GetFirst()->Delete();
  EXPECT_EQ(Next(), "");
  Deliver("fourth");
  EXPECT_EQ(Next(), "NewMail.QLS");
}

TEST_F(WatchDetectionTest, AWindowGivesItsOpenScriptOnceAndItsExitScriptOneCallAfterClosing) {
  std::string first = Deliver("Agenda");
  std::string second = Deliver("Minutes");
  Next();  // baselines
  Explore(pim::olFolderInbox);
  ns_->GetItemFromID(first)->Display();
  EXPECT_EQ(Next(), "OpenInbox.QLS");
  EXPECT_EQ(Next(), "");
  // Another item in a window: its own open script, no exit script in between.
  ns_->GetItemFromID(second)->Display();
  EXPECT_EQ(Next(), "OpenInbox.QLS");
  EXPECT_EQ(State().current_item->DefaultText(), "Minutes");
  app_->ActiveInspector()->Close(pim::olDiscard);
  app_->ActiveInspector()->Close(pim::olDiscard);
  EXPECT_EQ(Next(), "");  // the window just closed
  EXPECT_EQ(State().current_item, nullptr);
  EXPECT_EQ(Next(), "ExitReadMail.qls");
  EXPECT_EQ(Next(), "");
  EXPECT_EQ(Next(), "");
}

TEST_F(WatchDetectionTest, MailSentFromANewWindowGivesTheSendExitScript) {
  Deliver("baseline");
  Next();
  Explore(pim::olFolderInbox);
  Next();  // a pass with no item window
  auto mail = std::dynamic_pointer_cast<pim::MailItem>(app_->CreateItem(pim::olMailItem));
  mail->Display();
  EXPECT_EQ(Next(), "CreateMail.QLS");
  mail->SetTo("bob@example.com");
  mail->SetSubject("Report");
  mail->Send();  // closes its window and queues it
  // The unsaved item's window had no entry ID to leave behind, so the queued mail names the exit.
  EXPECT_EQ(Next(), "Outbox.qls");
  EXPECT_EQ(Next(), "");
  EXPECT_EQ(Next(), "ExitSendMail.qls");
  EXPECT_EQ(Next(), "");
}

TEST_F(WatchDetectionTest, ScriptNamesByKindFolderAndForm) {
  Deliver("baseline");
  Next();
  auto save = [&](int type, const std::string& subject, auto&& fill) {
    pim::ItemPtr item = app_->CreateItem(type);
    if (!subject.empty()) item->SetSubject(subject);
    fill(item);
    item->Save();
    return item;
  };
  auto nothing = [](const pim::ItemPtr&) {};
  const double now = platform::Now().serial;
  auto future = save(pim::olAppointmentItem, "Review", [&](const pim::ItemPtr& item) {
    auto a = std::dynamic_pointer_cast<pim::AppointmentItem>(item);
    a->SetStart(Date{now + 1});
    a->SetEnd(Date{now + 1.05});
  });
  auto past = save(pim::olAppointmentItem, "Old review", [&](const pim::ItemPtr& item) {
    auto a = std::dynamic_pointer_cast<pim::AppointmentItem>(item);
    a->SetStart(Date{now - 2});
    a->SetEnd(Date{now - 1.95});
  });
  auto call = save(pim::olJournalItem, "Call with Ann", [](const pim::ItemPtr& item) {
    std::dynamic_pointer_cast<pim::JournalItem>(item)->SetType("Phone call");
  });
  auto expense = save(pim::olMailItem, "Trip",
                      [](const pim::ItemPtr& item) { item->SetMessageClass("IPM.Note.Expense"); });
  auto task = save(pim::olTaskItem, "Write report", nothing);
  auto contact = save(pim::olContactItem, "Ann Smith", nothing);
  auto note = save(pim::olNoteItem, "Buy milk", nothing);
  auto draft = save(pim::olMailItem, "Draft", [](const pim::ItemPtr& item) {
    std::dynamic_pointer_cast<pim::MailItem>(item)->SetTo("bob@example.com");
  });

  struct Case {
    const char* id;
    pim::ItemPtr item;  // null: a new item of type made in the window
    int type;
    int explorer;  // folder shown in the explorer
    const char* open;
    const char* exit;
  } cases[] = {
      {"future appointment", future, 0, pim::olFolderCalendar, "OpenAppt.QLS", "ExitCalendar.qls"},
      {"past appointment", past, 0, pim::olFolderCalendar, "OpenPastAppt.QLS", "ExitCalendar.qls"},
      {"new appointment", nullptr, pim::olAppointmentItem, pim::olFolderCalendar, "NewAppt.QLS",
       "ExitCalendar.qls"},
      {"phone call in the journal", call, 0, pim::olFolderJournal, "OpenJournal.QLS",
       "ExitPhoneCall.qls"},
      {"journal entry seen from the Inbox", call, 0, pim::olFolderInbox, "NewJournal.QLS",
       "ExitPhoneCall.qls"},
      // A custom form keeps the kind of the item seen before it.
      {"custom form", expense, 0, pim::olFolderInbox, "Open Expense.QLS", "ExitPhoneCall.qls"},
      {"task", task, 0, pim::olFolderTasks, "OpenTask.QLS", "ExitTask.qls"},
      {"contact", contact, 0, pim::olFolderContacts, "OpenContact.QLS", "ExitContact.qls"},
      {"note", note, 0, pim::olFolderNotes, "OpenNote.QLS", "NoteItem.qls"},
      {"unsent mail with a recipient", draft, 0, pim::olFolderInbox, "ReplyMail.QLS",
       "ExitReadMail.qls"},
      {"new mail", nullptr, pim::olMailItem, pim::olFolderInbox, "CreateMail.QLS",
       "ExitReadMail.qls"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Explore(c.explorer);
    if (c.item) {
      c.item->Display();
    } else {
      app_->CreateItem(c.type)->Display();
    }
    EXPECT_EQ(Next(), c.open);
    CloseWindow();
    // The exit script comes one call after the window closed, and only once.
    EXPECT_EQ(Next(), "");
    EXPECT_EQ(Next(), c.exit);
    EXPECT_EQ(Next(), "");
  }
}

TEST_F(WatchDetectionTest, AReminderForAMissingItemLeavesTheItemInHandAlone) {
  Write("root/Outlook/Reminder.qls", "[Init]\r\nTitle=reminder\r\nMessage=<Subject>?\r\n");
  auto held =
      std::dynamic_pointer_cast<pim::AppointmentItem>(app_->CreateItem(pim::olAppointmentItem));
  held->SetSubject("Held");
  held->SetReminderSet(true);
  held->Save();
  State().current_item = held;
  platform::SaveSetting(platform::kApplication, "Reminders", "12/21/26 09:00", "no-such-item-id");
  platform::SaveSetting(platform::kApplication, "Reminders", "tomorrowish", held->EntryID());
  CheckReminders();
  // Before, the stale entry fell through to the item in hand: its window, its reminder off.
  EXPECT_TRUE(Titles().empty());
  EXPECT_TRUE(platform::GetAllSettings(platform::kApplication, "Reminders").empty());
  EXPECT_EQ(State().current_item, held);
  auto reread =
      std::dynamic_pointer_cast<pim::AppointmentItem>(ns_->GetItemFromID(held->EntryID()));
  EXPECT_TRUE(reread->ReminderSet());
}

TEST_F(WatchDetectionTest, ACountThatCannotBeReadIsNoRise) {
  Deliver("baseline");
  EXPECT_EQ(Next(), "");
  // Take Sent Items and the Outbox away from under the Outlook object, then put them back as
  // they were: the counts fail to read for one call, then read 0 again.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ + "/home/pim/Outlook.db").c_str(), &db), SQLITE_OK);
  std::string ids = "'" + Folder(pim::olFolderSentMail)->EntryID() + "', '" +
                    Folder(pim::olFolderOutbox)->EntryID() + "'";
  std::string take = "CREATE TEMP TABLE kept AS SELECT * FROM folders WHERE entry_id IN (" + ids +
                     "); DELETE FROM folders WHERE entry_id IN (" + ids + ");";
  ASSERT_EQ(sqlite3_exec(db, take.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(Next(), "");
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO folders SELECT * FROM kept;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // Before, the failed read was kept as the baseline -1, and 0 then read as sent mail.
  EXPECT_EQ(Next(), "");
  EXPECT_EQ(Next(), "");
}

TEST_F(WatchDetectionTest, AReminderWithoutAQuestionOffersOnlyOkAndOpensNothing) {
  Write("root/Outlook/Reminder.qls",
        "[Init]\r\nTitle=reminder\r\nMessage=<Subject> at <Location>\r\nButtons=YesNo\r\n");
  Write("answers", "Yes\n");
  auto item =
      std::dynamic_pointer_cast<pim::AppointmentItem>(app_->CreateItem(pim::olAppointmentItem));
  item->SetSubject("Review");
  item->SetLocation("Room 4");
  item->SetReminderSet(true);
  item->Save();
  platform::SaveSetting(platform::kApplication, "Reminders", "12/21/26 09:00", item->EntryID());
  CheckReminders();
  std::string transcript = Read("transcript.jsonl");
  EXPECT_NE(transcript.find("\"message\":\"Review at Room 4\""), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("\"buttons\":\"OkOnly\""), std::string::npos) << transcript;
  EXPECT_EQ(app_->ActiveInspector(), nullptr);
  EXPECT_TRUE(platform::GetAllSettings(platform::kApplication, "Reminders").empty());
  EXPECT_EQ(State().current_item->DefaultText(), "Review");
}

}  // namespace
}  // namespace quillora::host
