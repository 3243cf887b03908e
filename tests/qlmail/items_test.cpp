// qlmail's item commands and the .ics/.vcf import: items made and changed property by property,
// shown safely, and calendars and address books read in with their faults named.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "common/dates.h"
#include "common/format.h"
#include "pim/pim_files.h"
#include "pim/pim_helpers.h"
#include "qlmail/qlmail.h"
#include "qlmail/qlmail_items.h"

namespace quillora::pim::testing {
namespace {

using qlmail::RunQlmail;

// Commands run inside this process, and the tests then read the resulting items through `ns_` to
// compare what was stored with what was printed.
class PimItemsTest : public PimTest {
 protected:
  // Standard input is empty, so a command that asks for a line finds the end at once. Each call
  // replaces `out_` and `err_`.
  int Run(std::vector<std::string> args) {
    std::istringstream in;
    std::ostringstream out, err;
    int status = RunQlmail(args, in, out, err);
    out_ = out.str();
    err_ = err.str();
    return status;
  }
  // QUILLORA_SOURCE_DIR must be a string literal, since it is joined to the next one at compile
  // time.
  static std::string PimCorpus(const std::string& name) {
    return QUILLORA_SOURCE_DIR "/tests/corpora/pim/" + name;
  }
  // Puts "add" before the arguments and returns the first line printed, which is the new item's
  // id, ready for show and set. A failure is recorded but does not stop the test, and the text
  // returned is then no usable id.
  std::string Added(std::vector<std::string> args) {
    args.insert(args.begin(), "add");
    EXPECT_EQ(Run(args), 0) << err_;
    return out_.substr(0, out_.find('\n'));
  }
  std::string out_, err_;
};

TEST_F(PimItemsTest, AddSetAndShowEveryKindOfProperty) {
  // Built-in properties are given by full name or by a short one such as start. The form
  // NAME:TYPE=VALUE makes a property of the user's own, here a number called Mileage.
  std::string id = Added({"appointment", "Subject=Dentist", "start=12/22/2026 10:00", "duration=45",
                          "reminder=15", "location=Main St", "recurrence=FREQ=MONTHLY;COUNT=3",
                          "Mileage:number=12.5"});
  auto appointment = std::dynamic_pointer_cast<AppointmentItem>(ns_->GetItemFromID(id));
  ASSERT_TRUE(appointment);
  EXPECT_EQ(appointment->Parent()->Name(), "Calendar");
  // The end is not given but follows from start and duration: 10:00 plus 45 minutes is 10:45.
  EXPECT_EQ(FormatDate(appointment->End(), "m/d/yyyy h:mm"), "12/22/2026 10:45");
  EXPECT_TRUE(appointment->ReminderSet());
  EXPECT_EQ(appointment->ReminderMinutesBeforeStart(), 15);
  EXPECT_TRUE(appointment->IsRecurring());

  // Two properties change and the rest must survive, which is why the location, rule and mileage
  // are looked for again in what show prints.
  ASSERT_EQ(Run({"set", id, "start=12/23/2026 9:00", "Subject=Dentist, moved"}), 0) << err_;
  ASSERT_EQ(Run({"show", id}), 0);
  EXPECT_NE(out_.find("Subject:\tDentist, moved\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Start:\t12/23/2026 9:00:00 AM\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Location:\tMain St\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("RecurrenceRule:\tFREQ=MONTHLY;COUNT=3\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Mileage (number):\t12.5\n"), std::string::npos) << out_;
  EXPECT_EQ(out_.find('\r'), std::string::npos) << "LF line ends";

  std::string task = Added({"task", "Subject=Report", "due=1/4/2027", "importance=high"});
  ASSERT_EQ(Run({"show", task}), 0);
  EXPECT_NE(out_.find("DueDate:\t1/4/2027\n"), std::string::npos) << out_;
  // Importance is given as a word but shown as its stored number: high is 2.
  EXPECT_NE(out_.find("Importance:\t2\n"), std::string::npos) << out_;

  std::string mail = Added({"mail", "Subject=Hi", "to=Ann Smith <ann@example.com>; bob@example.com",
                            "cc=Carol <carol@example.com>"});
  ASSERT_EQ(Run({"show", mail}), 0);
  EXPECT_NE(out_.find("To:\tAnn Smith <ann@example.com>; bob@example.com\n"), std::string::npos)
      << out_;
  EXPECT_NE(out_.find("Cc:\tCarol <carol@example.com>\n"), std::string::npos) << out_;
}

// Each row is a command that must end with status 1 and an error containing the given text. The
// rows share one store, so the count at the end covers all of them.
TEST_F(PimItemsTest, BadAssignmentsAreNamedAndSaveNothing) {
  struct Case {
    const char* id;
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {"time alone",
       {"add", "task", "Subject=x", "due=9:30"},
       "\"due=9:30\": a time without its day"},
      {"no date", {"add", "task", "due=soon"}, "\"due=soon\": not a date"},
      {"bad day", {"add", "appointment", "start=2/30/2026 9:00"}, "not a date"},
      {"no number", {"add", "appointment", "duration=long"}, "not a number"},
      {"unknown", {"add", "contact", "Favourite=blue"}, "no such property"},
      {"bad type", {"add", "contact", "Shoe:size=9"}, "NAME:TYPE=VALUE"},
      {"bad rule", {"add", "appointment", "recurrence=FREQ=SOMETIMES"}, "not a recurrence rule"},
      {"no kind", {"add", "widget", "Subject=x"}, "not an item kind"},
      {"no equals", {"add", "task", "Subject"}, "not NAME=VALUE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), 1) << c.id;
    EXPECT_NE(err_.find(c.error), std::string::npos) << c.id << ": " << err_;
  }
  // In the first row a good Subject comes before the bad due date. An empty folder here shows that
  // no half-filled item is left behind by the assignments already accepted.
  for (int folder : {olFolderTasks, olFolderCalendar, olFolderContacts}) {
    EXPECT_EQ(ns_->GetDefaultFolder(folder)->Items()->Count(), 0);
  }
}

// The subject holds the terminal sequence that sets a window title and the body one that clears
// the screen. The body also has a byte that is not valid UTF-8, and U+009B, a single character
// that terminals may take for ESC and [.
TEST_F(PimItemsTest, ShowNeverPassesControlBytesOn) {
  std::string id = Added({"mail", "Subject=\x1b]0;owned\x07 title",
                          "Body=line one\r\n\x1b[2Jcleared?\r\nbad \xff byte \xc2\x9b csi"});
  ASSERT_EQ(Run({"show", id}), 0);
  EXPECT_EQ(out_.find('\x1b'), std::string::npos);
  EXPECT_EQ(out_.find('\x07'), std::string::npos);
  // A control byte is printed as a backslash, x and two hex digits, so the text stays readable but
  // has no effect on a terminal.
  EXPECT_NE(out_.find("Subject:\t\\x1b]0;owned\\x07 title\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("\n\nline one\n\\x1b[2Jcleared?\nbad \\xff byte \\u009b csi\n"),
            std::string::npos)
      << out_;
}

TEST_F(PimItemsTest, CalendarsAndAddressBooksAreImported) {
  // A time in UTC is shown in this computer's zone.
  setenv("TZ", "UTC", 1);
  // Four items from one file go to two folders: three events to the calendar and one task to the
  // tasks.
  ASSERT_EQ(Run({"import", PimCorpus("calendar.ics")}), 0) << err_;
  EXPECT_EQ(out_, "4 stored, 0 updated, 0 unchanged, 0 refused\n");
  auto calendar = ns_->GetDefaultFolder(olFolderCalendar)->Items();
  ASSERT_EQ(calendar->Count(), 3);
  auto standup = std::dynamic_pointer_cast<AppointmentItem>(calendar->Item(1));
  EXPECT_EQ(standup->Location(), "Room 4, second floor");
  EXPECT_EQ(standup->GetProperty("RecurrenceRule").ToText(), "FREQ=WEEKLY;BYDAY=MO,WE,FR");
  EXPECT_EQ(standup->ReminderMinutesBeforeStart(), 10);
  // The week of 21 December: Monday and Friday; Wednesday was taken out.
  auto week = calendar->Restrict("[Start] >= \"12/21/2026\" and [Start] < \"12/28/2026\"");
  // The sort by start is set before recurrences are switched on, so that the occurrences of a
  // series fall among the single events in order of time.
  week->Sort("[Start]");
  week->SetIncludeRecurrences(true);
  std::vector<std::string> seen;
  // The loop walks with GetFirst and GetNext until null, since a series gives several occurrences
  // here although the store holds it as one item.
  for (auto item = week->GetFirst(); item; item = week->GetNext()) {
    auto a = std::dynamic_pointer_cast<AppointmentItem>(item);
    seen.push_back(FormatDate(a->Start(), "ddd h:mm") + " " + a->Subject());
  }
  // Four entries from three stored events: the standup appears twice. The closed office shows 0:00
  // because it starts at midnight.
  EXPECT_EQ(seen, (std::vector<std::string>{"Mon 9:15 Team standup", "Tue 15:00 Call with Berlin",
                                            "Thu 0:00 Office closed", "Fri 9:15 Team standup"}));
  auto task = std::dynamic_pointer_cast<TaskItem>(
      ns_->GetDefaultFolder(olFolderTasks)->Items()->GetFirst());
  ASSERT_TRUE(task);
  EXPECT_EQ(task->Subject(), "Send the report");
  EXPECT_EQ(FormatDate(task->DueDate(), "m/d/yyyy"), "12/30/2026");
  EXPECT_EQ(task->Importance(), olImportanceHigh);

  ASSERT_EQ(Run({"import", PimCorpus("contacts.vcf")}), 0) << err_;
  EXPECT_EQ(out_, "3 stored, 0 updated, 0 unchanged, 0 refused\n");
  auto contacts = ns_->GetDefaultFolder(olFolderContacts)->Items();
  auto ann = std::dynamic_pointer_cast<ContactItem>(contacts->Item(1));
  EXPECT_EQ(ann->FullName(), "Ann Smith");
  EXPECT_EQ(ann->CompanyName(), "Acme Corp.");
  EXPECT_EQ(ann->BusinessTelephoneNumber(), "555-0100");
  EXPECT_EQ(ann->MobileTelephoneNumber(), "555-0199");
  // A line break inside an address or a note is kept in the store as CRLF, which is also what the
  // second contact's body shows.
  EXPECT_EQ(ann->BusinessAddressStreet(), "1 Main St\r\nSuite 4");
  EXPECT_EQ(ann->Body(), "Prefers mornings.");
  auto bob = std::dynamic_pointer_cast<ContactItem>(contacts->Item(2));
  // Several categories are held as one text, joined by a comma and a space.
  EXPECT_EQ(bob->Categories(), "Business, Golf");
  EXPECT_EQ(bob->Body(), "Two lines\r\nof notes");
  auto carol = std::dynamic_pointer_cast<ContactItem>(contacts->Item(3));
  EXPECT_EQ(carol->HomeTelephoneNumber(), "+1-555-0122");
  EXPECT_EQ(carol->BusinessAddressCity(), "Shelbyville");
}

// Status 1 tells the caller that something was left out, even though three items were stored.
TEST_F(PimItemsTest, AMalformedCalendarImportsWhatCanBeReadAndNamesTheRest) {
  EXPECT_EQ(Run({"import", PimCorpus("malformed.ics")}), 1);
  EXPECT_EQ(out_, "3 stored, 0 updated, 0 unchanged, 2 refused\n");
  // A line for each item refused and each line left out.
  EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 4) << err_;
  // Four messages against two refused items: the other two name single lines that were dropped.
  // The line numbers are tied to the corpus file, so an edit there that moves lines must be
  // followed here.
  for (const char* named :
       {"line 7: unknown property FAVOURITE-COLOUR",
        "line 11: DTSTART \"20261301T120000\" is not a date", "line 15: cannot be read",
        "line 27: RRULE \"FREQ=SOMETIMES\" is not a recurrence rule"}) {
    EXPECT_NE(err_.find(named), std::string::npos) << named << " in " << err_;
  }
  // The rule without end is read: its series shows up to its last occurrence kept.
  auto gym = ns_->GetDefaultFolder(olFolderCalendar)->Items()->Find("[Subject] = \"Endless gym\"");
  ASSERT_TRUE(gym);
  // The series must still be recurring, not cut down to a single event because its rule has no
  // end.
  EXPECT_TRUE(std::dynamic_pointer_cast<AppointmentItem>(gym)->IsRecurring());
}

TEST_F(PimItemsTest, NothingIsStoredWhenTheFileIsNotACalendar) {
  std::string path = home_ + "/notes.ics";
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("just some notes\n", f);
  std::fclose(f);
  // The summary is printed even when nothing could be read. No item was recognised, so none counts
  // as refused, and the fault shows just in the status and the error text.
  EXPECT_EQ(Run({"import", path}), 1);
  EXPECT_EQ(out_, "0 stored, 0 updated, 0 unchanged, 0 refused\n");
  EXPECT_NE(err_.find("line 1: cannot be read"), std::string::npos) << err_;
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderCalendar)->Items()->Count(), 0);
}

}  // namespace
}  // namespace quillora::pim::testing
