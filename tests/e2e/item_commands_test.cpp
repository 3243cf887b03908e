// The item commands run whole: scripts through quilsa open, show, close, delete, move, copy and
// flag items and files in the test's own store and folder, follow up mail and branch on items.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/dates.h"
#include "e2e/store_fixture.h"
#include "pim/client.h"
#include "platform/settings.h"

namespace quillora::e2e {
namespace {

namespace fs = std::filesystem;

// Adds nothing to StoreTest; the separate name only groups these tests. Each one prepares items
// through Deliver() or App(), runs script commands, and then judges by what is left in the store,
// the test folder or the transcript, since an exit status of 0 alone does not tell whether a
// command acted.
class ItemCommandsE2E : public StoreTest {};

TEST_F(ItemCommandsE2E, OpenDisplayCloseAndDeleteItemsAndFiles) {
  // The entry ID is kept because the steps name this item by it. Lunch is delivered second so that
  // LASTRECEIVED means Lunch and not Budget.
  std::string budget = Deliver("Budget")->EntryID();
  Deliver("Lunch");
  std::string letter = Write("files/Letter.txt", "Dear Ann");
  std::string doomed = Write("files/Old.txt", "old");

  // OpenItem takes an entry ID; with a keyword it opens the current item, not the keyword's.
  ASSERT_EQ(RunSteps({"OpenItem " + budget, "OpenItem LASTRECEIVED"}), 0) << Read("output");
  // If the keyword had been looked up, the inspector would now show Lunch, the later arrival;
  // Budget is what tells the two readings apart.
  ASSERT_NE(App().ActiveInspector(), nullptr);
  EXPECT_EQ(App().ActiveInspector()->CurrentItem()->Subject(), "Budget");

  // The order carries the test: CloseItem needs the OpenItem before it, and both missing files
  // come before later steps, so the effects of those steps show that a missing file does not end
  // the script.
  ASSERT_EQ(RunSteps({"OpenItem " + budget, "CloseItem LASTITEM",
                      "DisplayItem " + dir_ + "/files/Missing.txt", "DisplayItem " + letter,
                      "DeleteItem " + doomed, "DeleteItem " + dir_ + "/files/Missing.txt",
                      "DeleteItem LASTRECEIVED"}),
            0);
  EXPECT_EQ(App().ActiveInspector(), nullptr) << "closed";
  auto opened = WaitForOpened(1);
  ASSERT_EQ(opened.size(), 1u) << "a missing file opens nothing";
  EXPECT_EQ(opened[0].substr(0, opened[0].find('|')), letter);
  EXPECT_FALSE(fs::exists(doomed));
  EXPECT_TRUE(fs::exists(letter));
  // Deleting an item moves it to Deleted Items, unlike the file above, which is gone from the
  // disk.
  EXPECT_EQ(Subjects(Default(pim::olFolderInbox)), std::vector<std::string>{"Budget"});
  EXPECT_EQ(Subjects(Default(pim::olFolderDeletedItems)), std::vector<std::string>{"Lunch"});
}

TEST_F(ItemCommandsE2E, MoveAndCopyIntoFoldersAndDirectories) {
  Default(pim::olFolderInbox)->Folders()->Add("Projects");
  std::string report = Deliver("Report")->EntryID();
  std::string plan = Deliver("Plan")->EntryID();
  std::string memo = Deliver("Memo")->EntryID();
  // From out/sub this subject would climb two folders, out/sub/../../escape.msg, and land at
  // escape.msg in the test folder itself. The next one would need a folder Q1 inside out.
  std::string evil = Deliver("../../escape")->EntryID();
  std::string slash = Deliver("Q1/Q2 figures")->EntryID();
  fs::create_directories(dir_ + "/out/sub");
  Write("out/existing.txt", "x");
  // Each OpenItem sets the LASTITEM that the following command works on, so the steps must stay in
  // pairs. The spelling inbox.projects shows that folder names match in either case, and the
  // directory is given both with and without its closing slash.
  ASSERT_EQ(RunSteps({"OpenItem " + report, "MoveItem LASTITEM to Inbox.Projects",
                      "OpenItem " + plan, "CopyItem LASTITEM to inbox.projects", "OpenItem " + memo,
                      "MoveItem LASTITEM to " + dir_ + "/out", "OpenItem " + plan,
                      "CopyItem LASTITEM to " + dir_ + "/out/", "OpenItem " + evil,
                      "MoveItem LASTITEM to " + dir_ + "/out/sub", "OpenItem " + slash,
                      "MoveItem LASTITEM to " + dir_ + "/out", "OpenItem " + plan,
                      "MoveItem LASTITEM to " + dir_ + "/nowhere"}),
            0)
      << Read("output");
  pim::FolderPtr projects = Default(pim::olFolderInbox)->Folders()->Item("Projects");
  // Report was moved and Plan copied, so Plan must be found here and in the Inbox too. Its last
  // step, a move into a directory that does not exist, must not take it out of the Inbox either.
  EXPECT_EQ(Subjects(projects), (std::vector<std::string>{"Report", "Plan"}));
  // Subjects a file name cannot hold fail the save, and those items stay where they were.
  EXPECT_EQ(Subjects(Default(pim::olFolderInbox)),
            (std::vector<std::string>{"Plan", "../../escape", "Q1/Q2 figures"}));
  // A move to a directory writes the file and then puts the item in Deleted Items. Report moved
  // between folders of the store, so it leaves nothing here.
  EXPECT_EQ(Subjects(Default(pim::olFolderDeletedItems)), std::vector<std::string>{"Memo"});
  EXPECT_EQ(FilesUnder(dir_ + "/out"),
            (std::vector<std::string>{"Memo.msg", "Plan.msg", "existing.txt"}));
  EXPECT_FALSE(fs::exists(dir_ + "/escape.msg"));
  // A missing target directory is not created for the move.
  EXPECT_FALSE(fs::exists(dir_ + "/nowhere"));

  // Another program reads the message file back.
  std::string eml;
  // msgconvert turns an Outlook .msg file into a MIME message, and "--outfile -" writes it to
  // standard output, where eml picks it up.
  ASSERT_EQ(Shell("cd out && msgconvert --outfile - Memo.msg", &eml), 0) << eml;
  EXPECT_NE(eml.find("Subject: Memo"), std::string::npos) << eml;
  EXPECT_NE(eml.find("Hello."), std::string::npos) << eml;
}

// Every phrase of the flag is read on the program's clock: the due date, the reminder, the flag
// and the request a user would expect.
TEST_F(ItemCommandsE2E, FlagPhrasesGiveTheDueDateAUserExpects) {
  // The numbers are those of the Outlook object model: status 0 is no flag, 1 complete and 2
  // marked; importance 1 is normal and 2 high, which a closing "!" asks for.
  struct Case {
    const char* today;  // the clock's date
    const char* phrase;
    const char* due;  // m/d/yyyy h:mm, or "none"
    // True just for the phrases with "@" and a time; a date alone sets no reminder.
    bool reminder;
    int status;
    // "Due" for a relative date, the phrase itself when no date can be read from it, and empty for
    // a plain date, "completed" and "clear".
    const char* request;
    int importance;
  };
  // "this Fri" is the coming Friday, and said on a Friday it means a week later: 12/25 gives 1/1.
  // "next" names a day of the following week, so on Monday 11/30 "next Tue" passes over 12/1 and
  // gives 12/8, while on Friday 12/25 "next Mon" is just three days off. "next week" is its
  // Monday. Two business days from Thursday 12/24 pass over the weekend to Monday 12/28. A
  // two-digit year 98 is 1998, even though that lies in the past.
  const Case cases[] = {
      {"2026-12-24", "3 days", "12/27/2026 0:00", false, 2, "Due", 1},  // a Thursday
      {"2026-12-24", "3 days @ 9:00 AM", "12/27/2026 9:00", true, 2, "Due", 1},
      {"2026-12-24", "tomorrow", "12/25/2026 0:00", false, 2, "Due", 1},
      {"2026-12-24", "tomorrow @ 5:00 PM!", "12/25/2026 17:00", true, 2, "Due", 2},
      {"2026-12-24", "2 business days", "12/28/2026 0:00", false, 2, "Due", 1},
      {"2026-12-24", "this Fri", "12/25/2026 0:00", false, 2, "Due", 1},
      {"2026-12-24", "next Fri", "1/1/2027 0:00", false, 2, "Due", 1},
      {"2026-12-24", "next week", "12/28/2026 0:00", false, 2, "Due", 1},
      {"2026-12-24", "completed!", "none", false, 1, "", 2},
      {"2026-12-24", "clear", "none", false, 0, "", 1},
      {"2026-12-24", "Call Fred", "none", false, 2, "Call Fred", 1},
      {"2026-12-24", "12/24/98", "12/24/1998 0:00", false, 2, "", 1},
      {"2026-12-25", "1 business day", "12/28/2026 0:00", false, 2, "Due", 1},  // a Friday
      {"2026-12-25", "2 business days", "12/30/2026 0:00", false, 2, "Due", 1},
      {"2026-12-25", "this Fri", "1/1/2027 0:00", false, 2, "Due", 1},
      {"2026-12-25", "next Mon", "12/28/2026 0:00", false, 2, "Due", 1},
      {"2026-12-26", "1 business day", "12/28/2026 0:00", false, 2, "Due", 1},  // a Saturday
      {"2026-12-26", "next Fri", "1/1/2027 0:00", false, 2, "Due", 1},
      {"2026-12-26", "this Sun", "12/27/2026 0:00", false, 2, "Due", 1},
      {"2026-11-30", "3 days", "12/3/2026 0:00", false, 2, "Due", 1},  // a month's end
      {"2026-11-30", "next Tue", "12/8/2026 0:00", false, 2, "Due", 1},
      {"2026-12-31", "2 business days", "1/4/2027 0:00", false, 2, "Due", 1},  // a year's end
      {"2026-12-31", "tomorrow @ 8:30 AM", "1/1/2027 8:30", true, 2, "Due", 1},
  };
  std::vector<std::string> ids;
  // ids[i] belongs to cases[i], and both later loops rely on that. Phrases such as "2 business
  // days" occur under several dates, so subjects repeat and only the ID tells the mails apart.
  for (const Case& c : cases) ids.push_back(Deliver(std::string("Flag ") + c.phrase)->EntryID());
  // One run for each date, as a run has a single clock. A row whose date is not in this list would
  // never be flagged, so a new date in the table must be added here too.
  for (const char* today : {"2026-12-24", "2026-12-25", "2026-12-26", "2026-11-30", "2026-12-31"}) {
    std::vector<std::string> steps;
    for (size_t i = 0; i < std::size(cases); ++i) {
      if (std::string(cases[i].today) != today) continue;
      steps.push_back("OpenItem " + ids[i]);
      steps.push_back(std::string("Flag LASTITEM to ") + cases[i].phrase);
    }
    // Set before RunSteps() so that the started program inherits it. The number after the comma is
    // the clock's speed: at 20 times real time, the 14.5 hours left until midnight last over 43
    // real minutes, so the date does not turn during the steps.
    setenv("QUILLORA_CLOCK", (std::string(today) + "T09:30:00,20").c_str(), 1);
    ASSERT_EQ(RunSteps(steps), 0) << Read("output");
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.today) + " " + c.phrase);
    auto mail = std::dynamic_pointer_cast<pim::MailItem>(Ns().GetItemFromID(ids[i]));
    ASSERT_NE(mail, nullptr);
    std::string due = "none";
    // Asked before the date is split, because a flag without a date holds a marker value that
    // would otherwise be printed as a calendar date.
    if (!IsNoDate(mail->FlagDueBy())) {
      DateParts p = SplitDate(mail->FlagDueBy());
      char text[40];
      // Only the minutes are padded and the hours run to 23, so 5:00 PM on 12/25 reads "12/25/2026
      // 17:00" as in the table.
      std::snprintf(text, sizeof text, "%d/%d/%d %d:%02d", p.month, p.day, p.year, p.hour,
                    p.minute);
      due = text;
    }
    EXPECT_EQ(due, c.due);
    EXPECT_EQ(mail->ReminderSet(), c.reminder);
    if (c.reminder) {
      // The serials are compared exactly: the reminder falls at the due time itself, not some
      // while before it.
      EXPECT_EQ(mail->ReminderTime().serial, mail->FlagDueBy().serial);
    }
    EXPECT_EQ(mail->FlagStatus(), c.status);
    EXPECT_EQ(mail->FlagRequest(), c.request);
    EXPECT_EQ(mail->Importance(), c.importance);
  }
}

TEST_F(ItemCommandsE2E, FlagLeavesEverythingButMailAlone) {
  auto task = App().CreateItem(pim::olTaskItem);
  task->SetSubject("Taxes");
  task->Save();
  // Taken after the save and before the run, as the mark that any later save would move.
  Date modified = Default(pim::olFolderTasks)->Items()->GetLast()->LastModificationTime();
  // On a mail the "!" would raise the importance to 2, so the 1 found below shows that the task
  // was not touched. The second command names no item at all and must still end quietly.
  ASSERT_EQ(RunSteps({"Flag NEWESTTASK to tomorrow!", "Flag some text to tomorrow"}), 0);
  auto again = Default(pim::olFolderTasks)->Items()->GetLast();
  EXPECT_EQ(again->Importance(), 1);
  EXPECT_EQ(again->LastModificationTime().serial, modified.serial) << "not saved";
}

TEST_F(ItemCommandsE2E, FollowUpForwardsToTheSameRecipients) {
  auto mail = std::dynamic_pointer_cast<pim::MailItem>(App().CreateItem(pim::olMailItem));
  mail->SetSubject("RE: Offer");
  mail->SetBody("Our offer.");
  // One recipient has a name and an address and the other a bare address; the first keeps the
  // default type, To. Together they show that address and type both carry over.
  mail->Recipients()->Add("Ann Smith <ann@example.com>");
  mail->Recipients()->Add("carol@example.com")->SetType(pim::olCC);
  mail->Send();
  // Comes before the step so that LASTSENT has a sent message to find.
  pim::RunTransport(App());
  ASSERT_EQ(RunSteps({"FollowUp LASTSENT"}), 0) << Read("output");
  auto drafts = Default(pim::olFolderDrafts);
  // The forward is saved as a draft and not sent.
  ASSERT_EQ(drafts->Items()->Count(), 1);
  auto forward = std::dynamic_pointer_cast<pim::MailItem>(drafts->Items()->Item(1));
  EXPECT_EQ(forward->Subject(), "RE: Offer") << "the subject of the original, no forward prefix";
  ASSERT_EQ(forward->Recipients()->Count(), 2);
  EXPECT_EQ(forward->Recipients()->Item(1)->Address(), "ann@example.com");
  EXPECT_EQ(forward->Recipients()->Item(1)->Type(), pim::olTo);
  EXPECT_EQ(forward->Recipients()->Item(2)->Address(), "carol@example.com");
  EXPECT_EQ(forward->Recipients()->Item(2)->Type(), pim::olCC);
  EXPECT_TRUE(forward->Recipients()->Item(1)->Resolved());
  EXPECT_NE(forward->Body().find("Our offer."), std::string::npos);
  ASSERT_NE(App().ActiveInspector(), nullptr) << "shown for the user to send";
}

TEST_F(ItemCommandsE2E, BranchesByItemTypeAndVersion) {
  auto sent = std::dynamic_pointer_cast<pim::MailItem>(App().CreateItem(pim::olMailItem));
  sent->SetSubject("Done");
  sent->Recipients()->Add("ann@example.com");
  sent->Send();
  pim::RunTransport(App());
  // This draft has a recipient and a subject, while the blank one below has neither. The same
  // command on LASTITEM must tell them apart, as ReplyMail and NewMail.
  auto draft = std::dynamic_pointer_cast<pim::MailItem>(App().CreateItem(pim::olMailItem));
  draft->SetSubject("Draft");
  draft->Recipients()->Add("ann@example.com");
  draft->Save();
  auto blank = App().CreateItem(pim::olMailItem);
  blank->Save();
  auto contact = App().CreateItem(pim::olContactItem);
  contact->SetSubject("Ann Smith");
  contact->Save();
  Deliver("Hello");
  // BranchToVersion jumps to the label that equals this value, here the script's last step,
  // [2.1.0].
  platform::SaveSetting(platform::kApplication, "Outlook", "Version", "2.1.0");

  // Each branch lands on a step that names where it landed and goes on to the next test.
  std::string script = "[Init]\r\nCommand=BranchToItemType LASTSENT\r\n";
  // The title "label" is what the transcript is filtered by below, and the message repeats the
  // step's label, so each stop records where the branch led.
  auto landing = [](const std::string& label, const std::string& next) {
    return "[" + label + "]\r\nTitle=label\r\nMessage=" + label + "\r\nNext=" + next + "\r\n";
  };
  // Gives no Next of its own: a branch command chooses the next step itself. The OpenItem steps do
  // not jump, so T2 and T4 have their Next line added by hand.
  auto test = [](const std::string& name, const std::string& command) {
    return "[" + name + "]\r\nCommand=" + command + "\r\n";
  };
  // T2 opens the draft and T3 branches on it to ReplyMail, which leads to T4, and so on to
  // [2.1.0], which has no Next and ends the script. A branch that went back to an earlier label
  // would run the steps from there again.
  script += landing("Sent Items", "T2") + test("T2", "OpenItem " + draft->EntryID()) +
            "Next=T3\r\n" + test("T3", "BranchToItemType LASTITEM") + landing("ReplyMail", "T4") +
            test("T4", "OpenItem " + blank->EntryID()) + "Next=T5\r\n" +
            test("T5", "BranchToItemType LASTITEM") + landing("NewMail", "T6") +
            test("T6", "BranchToItemType LASTRECEIVED") + landing("Inbox", "T7") +
            test("T7", "BranchToItemType NEWESTCONTACT") + landing("Contact", "T8") +
            test("T8", "BranchToItemType plain words") + landing("None", "T9") +
            test("T9", "BranchToVersion") + "[2.1.0]\r\nTitle=label\r\nMessage=2.1.0\r\n";
  ASSERT_EQ(Quilsa({Write("root/Scripts/Branch.qls", script)}), 0) << Read("output");
  std::vector<std::string> landed;
  for (const auto& line : Transcript()) {
    if (Field(line, "title") == "label") landed.push_back(Field(line, "message"));
  }
  // The order is compared as well as the names, so a branch that was missed, repeated or led
  // elsewhere shows as a different list.
  EXPECT_EQ(landed, (std::vector<std::string>{"Sent Items", "ReplyMail", "NewMail", "Inbox",
                                              "Contact", "None", "2.1.0"}));
}

}  // namespace
}  // namespace quillora::e2e
