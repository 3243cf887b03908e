// The journal, the diary and phone messages against a real client store.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "common/dates.h"
#include "common/format.h"
#include "functions_fixture.h"
#include "pim/client.h"
#include "platform/clock.h"
#include "platform/settings.h"

namespace quillora::outlook {
namespace {

// Runs script commands that make journal entries, date and file mail, mark contacts with phone
// messages and open a street map, then checks the outcome through the test's own client session.
// Contact saves a filled-in contact there, and Reread looks it up again by its entry ID after a
// command has changed it. Order matters in these cases: the clock is set before the step whose
// time counts, Take comes before a command that works on a contact, and Answers comes before the
// command that shows windows.
class JournalTest : public FunctionsTest {
 protected:
  pim::ContactItemPtr Contact(const std::string& name, const std::string& categories) {
    auto contact =
        std::dynamic_pointer_cast<pim::ContactItem>(App().CreateItem(pim::olContactItem));
    contact->SetFullName(name);
    contact->SetCategories(categories);
    contact->SetCompanyName("Acme");
    contact->SetBusinessTelephoneNumber("555-0100");
    contact->Save();
    return contact;
  }
  pim::ContactItemPtr Reread(const pim::ContactItemPtr& contact) {
    return std::dynamic_pointer_cast<pim::ContactItem>(Ns().GetItemFromID(contact->EntryID()));
  }
};

TEST_F(JournalTest, ATextStartsATimedEntryWhoseStartOutlivesTheSession) {
  Run("MakeJournal Budget spreadsheet");
  auto inspector = App().ActiveInspector();
  ASSERT_TRUE(inspector);
  auto entry = std::dynamic_pointer_cast<pim::JournalItem>(inspector->CurrentItem());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Subject(), "Budget spreadsheet");
  EXPECT_EQ(entry->Type(), "Task");
  EXPECT_EQ(entry->EntryID(), "") << "left open and unsaved";
  // A later copy of the assistant, on a fresh session, stops the timer from the stored start.
  qlo_.reset();
  // Thirty minutes back from 10:00 is 09:30, so the duration below can only be right if the start
  // was kept with the open entry and not in the object just released.
  SetClock("2026-12-21T10:00:00");
  auto later = std::dynamic_pointer_cast<pim::JournalItem>(App().ActiveInspector()->CurrentItem());
  later->StopTimer();
  EXPECT_EQ(later->Duration(), 30);
}

TEST_F(JournalTest, AMailIsJournaledWithoutItsReplyPrefixesAndFoundAgain) {
  pim::MailItemPtr mail = Deliver("RE: FW: Contract");
  Run("MakeJournal LASTRECEIVED");
  auto journal = Default(pim::olFolderJournal)->Items();
  ASSERT_EQ(journal->Count(), 1);
  auto entry = std::dynamic_pointer_cast<pim::JournalItem>(journal->GetFirst());
  EXPECT_EQ(entry->Subject(), "Contract");
  EXPECT_EQ(entry->Type(), "E-Mail Message");
  EXPECT_EQ(entry->Recipients()->Item(1)->Name(), "Ann Smith");
  // The stripped subject is written back to the mail as well: "RE: FW: Contract" reads "Contract"
  // when looked up by its ID.
  EXPECT_EQ(Ns().GetItemFromID(mail->EntryID())->Subject(), "Contract") << "the mail is saved";

  // Found again: only the type, body, categories and contacts are brought up to date.
  Run("GetJournal LASTRECEIVED");
  EXPECT_EQ(Default(pim::olFolderJournal)->Items()->Count(), 1);
  // The walk from the newest stops at the first other entry changed more than ten days ago: an
  // entry for the subject behind it is not found, and a new one is made.
  SetClock("2026-12-21T21:30:00");
  auto other = App().CreateItem(pim::olJournalItem);
  other->SetSubject("Other work");
  other->Save();
  // From 21 December 21:30 to 1 January 09:30 is ten and a half days, just past the limit. "Other
  // work" is the newer entry, so the walk meets it first and stops, and the count becomes the old
  // entry, this one and a new one: 3.
  SetClock("2027-01-01T09:30:00");
  Run("GetJournal LASTRECEIVED");
  EXPECT_EQ(Default(pim::olFolderJournal)->Items()->Count(), 3);
}

TEST_F(JournalTest, TheDiaryStampsTheMailAndMovesIt) {
  struct Case {
    const char* id;
    const char* days;
    double expected;
  };
  const Case cases[] = {{"seven", "7", 7}, {"empty", "", 14}, {"words", "soon", 14}};
  for (const auto& c : cases) {
    pim::MailItemPtr mail = Deliver(std::string("Diary ") + c.id);
    Date now = platform::Now();
    Run(std::string("Diary LASTRECEIVED to ") + c.days);
    auto diary =
        Ns().GetDefaultFolder(pim::olFolderDeletedItems)->Parent()->Folders()->Item("Diary");
    ASSERT_TRUE(diary) << c.id;
    auto moved = diary->Items()->Find("[Subject] = \"Diary " + std::string(c.id) + "\"");
    ASSERT_TRUE(moved) << c.id;
    auto stamp = moved->UserProperties()->Find("Diary")->GetValue().ToDate();
    ASSERT_TRUE(stamp) << c.id;
    EXPECT_NEAR(stamp->serial - now.serial, c.expected, 0.01) << c.id;
  }
  EXPECT_EQ(Default(pim::olFolderInbox)->Items()->Count(), 0);
}

TEST_F(JournalTest, PhoneMarksKeepTheContactsOwnCategoriesUntilResolved) {
  auto contact = Contact("Bob Jones", "Business");
  Take(contact);
  Answers({"choice=Call ; input=Please call about the invoice ; OK"});
  Run("PhoneMessage");
  auto windows = Windows();
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(Field(windows[0], "caller"), "Bob Jones");
  EXPECT_EQ(Field(windows[0], "company"), "Acme");
  EXPECT_EQ(Field(windows[0], "phone"), "555-0100");
  auto marked = Reread(contact);
  EXPECT_EQ(marked->Categories(), "Call");
  // While a call is marked, the mark takes the place of the contact's categories, and the original
  // "Business" is parked in the YomiFirstName field. ResolveCall needs it there to put it back.
  EXPECT_EQ(marked->YomiFirstName(), "Business");
  EXPECT_EQ(marked->Body(), "Please call about the invoice");

  // Changing the mark leaves the kept categories alone.
  Take(marked);
  Answers({"choice=Left Msg ; OK"});
  Run("PhoneMessage");
  marked = Reread(contact);
  EXPECT_EQ(marked->Categories(), "Left Msg");
  EXPECT_EQ(marked->YomiFirstName(), "Business");

  Take(marked);
  Answers({"choice=Call ; Cancel"});
  Run("PhoneMessage");
  EXPECT_EQ(Reread(contact)->Categories(), "Left Msg") << "Cancel changes nothing";

  // The contact is read again so that ResolveCall works on its stored state: mark "Left Msg", kept
  // categories "Business". Resolving moves the latter back and empties both the parking field and
  // the message body.
  Take(Reread(contact));
  Run("ResolveCall");
  auto resolved = Reread(contact);
  EXPECT_EQ(resolved->Categories(), "Business");
  EXPECT_EQ(resolved->YomiFirstName(), "");
  EXPECT_EQ(resolved->Body(), "");
}

TEST_F(JournalTest, TheMapShowsTheStreetLineOfATwoLineAddressEncoded) {
  // The stars mark where street, city, state and postal code go in the address.
  platform::SaveSetting(platform::kApplication, "General", "GetMap",
                        "https://maps.example.com/?a=*A&c=*C&s=*S&z=*Z");
  auto contact = Contact("Carol King", "");
  contact->SetBusinessAddressStreet("Acme & Sons\r\n1 Main St #4");
  contact->SetBusinessAddressCity("New York");
  contact->SetBusinessAddressState("NY");
  contact->SetBusinessAddressPostalCode("10001");
  contact->Save();
  std::string opened = dir_ + "/opened";
  std::string opener = dir_ + "/opener.sh";
  std::FILE* f = std::fopen(opener.c_str(), "w");
  // Stands in for the program that opens links: the doubled percent sign leaves the shell a plain
  // %s, and the script appends its first argument as one line to the file read below.
  std::fprintf(f, "#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n", opened.c_str());
  std::fclose(f);
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  setenv("QUILLORA_OPENER", opener.c_str(), 1);
  Take(contact);
  Run("DisplayMap LASTCONTACT");
  std::string line;
  // The opener may still be running when the command returns, so its file is polled for up to 200
  // times 10 ms, two seconds. If nothing arrives, line stays empty and the comparison fails.
  for (int i = 0; i < 200 && line.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::FILE* in = std::fopen(opened.c_str(), "r");
    if (in) {
      char buffer[512] = {};
      if (std::fgets(buffer, sizeof buffer, in)) line = buffer;
      std::fclose(in);
    }
  }
  unsetenv("QUILLORA_OPENER");
  // Only the second street line is used: "1 Main St #4" becomes 1%20Main%20St%20%234, since a bare
  // # would start a fragment and cut off the city, state and code.
  EXPECT_EQ(line, "https://maps.example.com/?a=1%20Main%20St%20%234&c=New%20York&s=NY&z=10001\n");
}

}  // namespace
}  // namespace quillora::outlook
