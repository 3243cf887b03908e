// Calendars and address books imported by UID: re-imports update in place or leave alone,
// changed occurrences join their series, vdirs are read by content, series without end are
// found in any window, and hostile files are refused with the item named.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/dates.h"
#include "common/format.h"
#include "pim/pim_files.h"
#include "pim/pim_helpers.h"
#include "pim/recurrence.h"
#include "qlmail/qlmail.h"

namespace quillora::pim::testing {
namespace {

using qlmail::RunQlmail;

// Feeds small calendars and vCards to qlmail's import command and checks three things: the exit
// status, the line of counts in out_ and the messages in err_. Calendar and Event build the text,
// Write puts it under home_ and Run imports it. The result is then read through ns_, or through
// Week where series must be seen as single occurrences. Data stays in the folders from one Run to
// the next within a test, so the counts depend on the order of the imports. SeriesWindowTest does
// without the fixture and calls the recurrence functions directly.
class PimImportTest : public PimTest {
 protected:
  int Run(std::vector<std::string> args) {
    std::istringstream in;
    std::ostringstream out, err;
    int status = RunQlmail(args, in, out, err);
    out_ = out.str();
    err_ = err.str();
    return status;
  }
  // The name may include a directory, as in "vdir/two.ics", but that directory must exist already:
  // the stream would otherwise write nothing and the path would be returned all the same.
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = home_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string Calendar(const std::string& body) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + body + "END:VCALENDAR\r\n";
  }
  static std::string Event(const std::string& uid, const std::string& summary, int sequence,
                           const std::string& extra = "") {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSEQUENCE:" + std::to_string(sequence) +
           "\r\nDTSTAMP:2026121" + std::to_string(sequence) + "T000000Z\r\nSUMMARY:" + summary +
           "\r\nDTSTART:20261222T100000\r\nDTEND:20261222T110000\r\n" + extra + "END:VEVENT\r\n";
  }
  std::vector<std::string> Week(const std::string& from, const std::string& to) {
    auto items = ns_->GetDefaultFolder(olFolderCalendar)->Items();
    items->Sort("[Start]");
    // Sorting by start and turning on recurrences come before Restrict, so that the filter works
    // on the occurrences of a series in order of time and not on the series as one item.
    items->SetIncludeRecurrences(true);
    // The start is included and the end is not: "3/3/2031" to "3/4/2031" covers exactly one day.
    auto week = items->Restrict("[Start] >= \"" + from + "\" and [Start] < \"" + to + "\"");
    std::vector<std::string> seen;
    for (auto item = week->GetFirst(); item; item = week->GetNext()) {
      auto a = std::dynamic_pointer_cast<AppointmentItem>(item);
      seen.push_back(FormatDate(a->Start(), "m/d/yyyy h:mm") + " " + a->Subject());
    }
    return seen;
  }
  std::string out_, err_;
};

TEST_F(PimImportTest, AReimportUpdatesInPlaceLeavesTheSameAloneAndRefusesTheOlder) {
  std::string first = Write("a.ics", Calendar(Event("lunch@x", "Lunch", 1, "LOCATION:Cafe\r\n") +
                                              Event("call@x", "Call", 0)));
  ASSERT_EQ(Run({"import", first}), 0) << err_;
  EXPECT_EQ(out_, "2 stored, 0 updated, 0 unchanged, 0 refused\n");
  auto lunch = ns_->GetDefaultFolder(olFolderCalendar)->Items()->Find("[Subject] = \"Lunch\"");
  ASSERT_TRUE(lunch);
  const std::string id = lunch->EntryID();

  // The same file again (only its stamps differ) changes nothing.
  ASSERT_EQ(Run({"import", first}), 0) << err_;
  EXPECT_EQ(out_, "0 stored, 0 updated, 2 unchanged, 0 refused\n");

  // A newer version replaces what the item says, keeping its entry ID; what it no longer says
  // (the location) goes. An older one is refused and named.
  std::string newer = Write(
      "b.ics", Calendar(Event("lunch@x", "Lunch, moved", 2) +
                        Event("call@x", "Call (old)", 0, "LAST-MODIFIED:20200101T000000Z\r\n")));
  ASSERT_EQ(Run({"import", newer}), 0) << err_;
  // Lunch is updated because SEQUENCE 2 is above 1. Call has the same SEQUENCE 0 as the stored
  // one, which came without LAST-MODIFIED, so the date in 2020 does not make it older and its new
  // summary is taken.
  EXPECT_EQ(out_, "0 stored, 2 updated, 0 unchanged, 0 refused\n");
  auto moved = std::dynamic_pointer_cast<AppointmentItem>(ns_->GetItemFromID(id));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->Subject(), "Lunch, moved");
  EXPECT_EQ(moved->Location(), "");
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderCalendar)->Items()->Count(), 2);

  std::string older = Write(
      "c.ics", Calendar(Event("lunch@x", "Lunch, first draft", 1) +
                        Event("call@x", "Call (older)", 0, "LAST-MODIFIED:20190101T000000Z\r\n")));
  // One refused item is enough for status 1. Lunch loses by SEQUENCE; Call is level at 0 and loses
  // by LAST-MODIFIED, 2019 against the 2020 stored by the import before.
  EXPECT_EQ(Run({"import", older}), 1);
  EXPECT_EQ(out_, "0 stored, 0 updated, 0 unchanged, 2 refused\n");
  EXPECT_NE(err_.find("line 3: event \"Lunch, first draft\" of line 3 is older than the one "
                      "stored (SEQUENCE 1 < 2): left as it is"),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("\"Call (older)\" of line 11 is older than the one stored (SEQUENCE 0, "
                      "modified earlier)"),
            std::string::npos)
      << err_;
  EXPECT_EQ(ns_->GetItemFromID(id)->Subject(), "Lunch, moved");
}

TEST_F(PimImportTest, TwoItemsWithOneUidInAFileStoreTheFirstAndNameTheSecond) {
  // SEQUENCE and DTSTAMP are equal too, so the place in the file decides which event stays. The
  // second must not pass as an update of the first.
  std::string file =
      Write("twice.ics", Calendar(Event("same@x", "First", 0) + Event("same@x", "Second", 0)));
  EXPECT_EQ(Run({"import", file}), 1);
  EXPECT_EQ(out_, "1 stored, 0 updated, 0 unchanged, 1 refused\n");
  EXPECT_NE(err_.find("line 11: a second item with the UID \"same@x\" (the first is the event "
                      "\"First\" of line 3): event \"Second\" of line 11 left out"),
            std::string::npos)
      << err_;
}

TEST_F(PimImportTest, AChangedOccurrenceReplacesItsDayOfTheSeriesInEitherOrder) {
  const std::string series =
      "BEGIN:VEVENT\r\nUID:standup@x\r\nSUMMARY:Standup\r\nDTSTART:20261221T091500\r\n"
      "DTEND:20261221T093000\r\nRRULE:FREQ=DAILY;COUNT=5\r\nEND:VEVENT\r\n";
  // RECURRENCE-ID names the day by its original start, 9:15, while DTSTART gives the new time,
  // 11:00. The first is what ties this event to its place in the series.
  const std::string changed =
      "BEGIN:VEVENT\r\nUID:standup@x\r\nRECURRENCE-ID:20261223T091500\r\nSUMMARY:Standup, "
      "later\r\nDTSTART:20261223T110000\r\nDTEND:20261223T111500\r\nEND:VEVENT\r\n";
  // Still five entries, as COUNT=5 asks: the changed day stands in for the 9:15 one on 12/23 and
  // is not added as a sixth.
  const std::vector<std::string> expected = {"12/21/2026 9:15 Standup", "12/22/2026 9:15 Standup",
                                             "12/23/2026 11:00 Standup, later",
                                             "12/24/2026 9:15 Standup", "12/25/2026 9:15 Standup"};
  // The changed occurrence first in the file, then again from a file of its own after the
  // series: the result is the same.
  ASSERT_EQ(Run({"import", Write("both.ics", Calendar(changed + series))}), 0) << err_;
  EXPECT_EQ(out_, "2 stored, 0 updated, 0 unchanged, 0 refused\n");
  EXPECT_EQ(Week("12/21/2026", "12/28/2026"), expected);
  ASSERT_EQ(Run({"import", Write("series.ics", Calendar(series))}), 0) << err_;
  ASSERT_EQ(Run({"import", Write("changed.ics", Calendar(changed))}), 0) << err_;
  // The series was imported alone just before. That the changed day now counts as unchanged shows
  // it was still stored: importing a series does not drop its changed days.
  EXPECT_EQ(out_, "0 stored, 0 updated, 1 unchanged, 0 refused\n");
  EXPECT_EQ(Week("12/21/2026", "12/28/2026"), expected);
}

TEST_F(PimImportTest, ContactsAreKeyedByUidAndUpdatedByRev) {
  auto card = [](const std::string& rev, const std::string& phone) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann@x\r\nFN:Ann "
           "Smith\r\nN:Smith;Ann;;;\r\nTEL;TYPE=WORK:" +
           phone + "\r\nREV:" + rev + "\r\nEND:VCARD\r\n";
  };
  ASSERT_EQ(Run({"import", Write("ann.vcf", card("20261201T000000Z", "555-0100"))}), 0) << err_;
  std::string id = ns_->GetDefaultFolder(olFolderContacts)->Items()->GetFirst()->EntryID();
  // This REV is written with dashes and colons, the first one without. They have to be compared as
  // dates: as plain text "2026-12-10" sorts before "20261201", and the newer card would be taken
  // for the older.
  ASSERT_EQ(Run({"import", Write("ann2.vcf", card("2026-12-10T00:00:00Z", "555-0111"))}), 0)
      << err_;
  EXPECT_EQ(out_, "0 stored, 1 updated, 0 unchanged, 0 refused\n");
  auto ann = std::dynamic_pointer_cast<ContactItem>(ns_->GetItemFromID(id));
  EXPECT_EQ(ann->BusinessTelephoneNumber(), "555-0111");
  // 5 November is earlier than the stored 10 December, so the card is refused and its phone number
  // is not taken.
  EXPECT_EQ(Run({"import", Write("ann3.vcf", card("20261105T000000Z", "555-0122"))}), 1);
  EXPECT_EQ(out_, "0 stored, 0 updated, 0 unchanged, 1 refused\n");
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderContacts)->Items()->Count(), 1);
}

TEST_F(PimImportTest, AVdirIsReadByContentWhateverTheNames) {
  std::string dir = home_ + "/vdir";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  Write("vdir/8f2a-77c1", Calendar(Event("one@x", "One", 0)));
  Write("vdir/two.ics", Calendar(Event("two@x", "Two", 0)));
  Write("vdir/carol.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:carol@x\r\nFN:Carol\r\nEND:VCARD\r\n");
  Write("vdir/.status", "not an item");
  Write("vdir/notes.txt", "just notes");
  // Reading /dev/zero never comes to an end, so the import would not return if it followed this
  // link.
  ASSERT_EQ(symlink("/dev/zero", (dir + "/zero.ics").c_str()), 0);
  EXPECT_EQ(Run({"import", dir}), 1);
  // Stored are the file without an extension, two.ics and carol.vcf. Refused are notes.txt and the
  // link; the dot file .status is passed over without being counted.
  EXPECT_EQ(out_, "3 stored, 0 updated, 0 unchanged, 2 refused\n");
  EXPECT_NE(err_.find("notes.txt: not a calendar or vCard: skipped"), std::string::npos) << err_;
  EXPECT_NE(err_.find("zero.ics: a link, not followed: skipped"), std::string::npos) << err_;
  EXPECT_EQ(Subjects(ns_->GetDefaultFolder(olFolderCalendar)->Items()),
            (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderContacts)->Items()->Count(), 1);
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderInbox)->Items()->Count(), 0) << "no mail made of them";
  // The status stays 1 although the three items are unchanged, because the same two entries are
  // refused again.
  EXPECT_EQ(Run({"import", dir}), 1);
  EXPECT_EQ(out_, "0 stored, 0 updated, 3 unchanged, 2 refused\n");
}

// Counted falls on even day numbers from 1/1/2010. 3/3/2031 is day 7731, so it is absent there;
// 1/5/2060 is day 18266 and 12/31/2034 is day 9130, so it appears. 1/1/2120 is day 40176, even as
// well, but the 20000th occurrence is on day 2 * 19999 = 39998, so it must be absent: a search
// that jumps ahead to the window still has to keep to COUNT.
TEST_F(PimImportTest, ASeriesWithoutEndIsFoundInAnyWindow) {
  // Every Monday from 2020, every day from 2010 (past the occurrences kept with it), every
  // other day with COUNT far beyond them.
  ASSERT_EQ(
      Run({"import",
           Write(
               "endless.ics",
               Calendar("BEGIN:VEVENT\r\nUID:m@x\r\nSUMMARY:Monday\r\nDTSTART:20200106T090000\r\n"
                        "RRULE:FREQ=WEEKLY;BYDAY=MO\r\nEND:VEVENT\r\n"
                        "BEGIN:VEVENT\r\nUID:d@x\r\nSUMMARY:Daily\r\nDTSTART:20100101T070000\r\n"
                        "RRULE:FREQ=DAILY\r\nEND:VEVENT\r\n"
                        "BEGIN:VEVENT\r\nUID:c@x\r\nSUMMARY:Counted\r\nDTSTART:20100101T080000\r\n"
                        "RRULE:FREQ=DAILY;INTERVAL=2;COUNT=20000\r\nEND:VEVENT\r\n"))}),
      0)
      << err_;
  EXPECT_EQ(Week("3/3/2031", "3/4/2031"),
            (std::vector<std::string>{"3/3/2031 7:00 Daily", "3/3/2031 9:00 Monday"}));
  EXPECT_EQ(Week("1/5/2060", "1/6/2060"),
            (std::vector<std::string>{"1/5/2060 7:00 Daily", "1/5/2060 8:00 Counted",
                                      "1/5/2060 9:00 Monday"}));
  EXPECT_EQ(Week("12/31/2034", "1/2/2035"),
            (std::vector<std::string>{"12/31/2034 7:00 Daily", "12/31/2034 8:00 Counted",
                                      "1/1/2035 7:00 Daily", "1/1/2035 9:00 Monday"}));
  // COUNT=20000 every other day ends in 2119.
  EXPECT_EQ(Week("1/1/2120", "1/3/2120"),
            (std::vector<std::string>{"1/1/2120 7:00 Daily", "1/1/2120 9:00 Monday",
                                      "1/2/2120 7:00 Daily"}));
}

// Takes ExpandSeries, which lists a series from its start, as the measure for SeriesWindow, which
// is asked for a stretch in the middle.
TEST(SeriesWindowTest, AWindowGivesWhatSteppingFromTheStartGives) {
  // These rules depend on where the series began: an INTERVAL or COUNT can't be counted from the
  // window. Every 7 hours from 9:30 gives 16:30, 23:30 and then 6:30, so the time of day drifts,
  // and 29 February skips the years without one.
  const char* rules[] = {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH",
                         "FREQ=MONTHLY;BYDAY=-1FR",
                         "FREQ=DAILY;INTERVAL=3",
                         "FREQ=HOURLY;INTERVAL=7",
                         "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29",
                         "FREQ=DAILY;COUNT=3000"};
  Date start = *MakeDate({2019, 3, 4, 9, 30, 0});
  Date end = *MakeDate({2019, 3, 4, 10, 0, 0});
  for (const char* rule : rules) {
    auto all = ExpandSeries(rule, "20190307T093000", start, end);
    ASSERT_GE(all.size(), 20u) << rule;
    // Both bounds are themselves starts of occurrences and both belong to the result, which makes
    // 11: with 100 occurrences, those at index 50 to 60.
    Date from = all[all.size() / 2].first, to = all[all.size() / 2 + 10].first;
    std::vector<std::pair<Date, Date>> expected(all.begin() + all.size() / 2,
                                                all.begin() + all.size() / 2 + 11);
    auto window = SeriesWindow(rule, "20190307T093000", start, end, from, to);
    ASSERT_EQ(window.size(), expected.size()) << rule;
    for (size_t i = 0; i < window.size(); ++i) {
      // The serials are floating-point numbers reached in two different ways, so they may differ
      // by rounding.
      EXPECT_NEAR(window[i].first.serial, expected[i].first.serial, 1e-6) << rule << " " << i;
      EXPECT_NEAR(window[i].second.serial, expected[i].second.serial, 1e-6) << rule << " " << i;
    }
  }
}

TEST_F(PimImportTest, HostileFilesAreRefusedWithTheItemNamed) {
  std::string fifo = home_ + "/zone-fifo";
  // Opening a FIFO for reading waits until someone opens it for writing. Nobody does here, so an
  // import that opened it as a zone file would hang.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string deep = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:deep@x\r\nDTSTART:20261222T100000\r\n";
  // None of these components is closed before END:VEVENT. The event Fine after them must still be
  // stored, so the reader has to find its way back at the end of the outer event.
  for (int i = 0; i < 150000; ++i) deep += "BEGIN:X\r\n";
  deep += "END:VEVENT\r\n" + Event("fine@x", "Fine", 0) + "END:VCALENDAR\r\n";
  // 5 * 1048576 = 5242880 bytes. With the 12 of "DESCRIPTION:" the line has the 5242892 that the
  // message quotes.
  std::string long_line(5u << 20, 'a');
  // counts is the whole output without its line break; named is a piece of text that the messages
  // must contain.
  struct Case {
    const char* id;
    std::string text;
    const char* counts;
    const char* named;
  };
  const Case cases[] = {
      {"150,000 nested components", deep, "1 stored, 0 updated, 0 unchanged, 1 refused",
       "line 2: VEVENT holds components nested more than 8 deep: left out"},
      {"a path for a zone",
       Calendar(Event("tz@x", "Zoned", 0,
                      "DTSTART;TZID=../../../../../../../../dev/tty:20261222T100000\r\n")),
       "1 stored, 0 updated, 0 unchanged, 0 refused",
       "the time zone \"../../../../../../../../dev/tty\" is not known: the time is taken as "
       "written"},
      {"a FIFO for a zone",
       Calendar(Event("fifo@x", "Fifo", 0, "DTEND;TZID=" + fifo + ":20261222T110000\r\n")),
       "1 stored, 0 updated, 0 unchanged, 0 refused", "is not known"},
      {"a 5 MB line", Calendar(Event("long@x", "Long", 0, "DESCRIPTION:" + long_line + "\r\n")),
       "1 stored, 0 updated, 0 unchanged, 0 refused",
       "DESCRIPTION is 5242892 bytes long, more than 4194304 a line: left out"},
      {"a UID of 10,000 characters", Calendar(Event(std::string(10000, 'u'), "Long UID", 0)),
       "0 stored, 0 updated, 0 unchanged, 1 refused",
       "line 4: UID of 10000 bytes is longer than 1024: event of line 3 left out"},
      {"every second for ever", Calendar(Event("s@x", "Secondly", 0, "RRULE:FREQ=SECONDLY\r\n")),
       "0 stored, 0 updated, 0 unchanged, 1 refused",
       "RRULE \"FREQ=SECONDLY\" repeats every second or minute without end: event of line 3 "
       "left out"},
      {"not UTF-8", Calendar(Event("latin@x", "Caf\xe9", 0)),
       "1 stored, 0 updated, 0 unchanged, 0 refused",
       "line 7: SUMMARY is not UTF-8: read as Windows-1252"},
  };
  // The folder is not emptied between cases, so their UIDs must differ: one used twice would be
  // counted as updated or unchanged instead of stored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Status 1 is expected even where nothing is refused: a message about an unknown zone, an
    // overlong line or a wrong encoding is enough for it.
    EXPECT_EQ(Run({"import", Write("hostile.ics", c.text)}), 1);
    EXPECT_EQ(out_, std::string(c.counts) + "\n");
    EXPECT_NE(err_.find(c.named), std::string::npos) << err_.substr(0, 400);
  }
  // The last case wrote the é as the single byte E9. Finding the item by its UTF-8 spelling shows
  // that the text was converted before it was stored.
  EXPECT_EQ(
      ns_->GetDefaultFolder(olFolderCalendar)->Items()->Find("[Subject] = \"Café\"") != nullptr,
      true);

  // Files that are no calendar to read: a device, one too large (sparse, so it costs no room).
  std::string big = home_ + "/big.ics";
  // One byte above 100 * 1048576. The file starts like a calendar, so its size is what remains to
  // refuse it for.
  ASSERT_EQ(truncate(Write("big.ics", "BEGIN:VCALENDAR\r\n").c_str(), (100ll << 20) + 1), 0);
  std::string zero = home_ + "/zero.ics";
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  EXPECT_EQ(Run({"import", big}), 1);
  EXPECT_NE(err_.find("big.ics: larger than 100 MB"), std::string::npos) << err_;
  EXPECT_EQ(Run({"import", zero}), 1);
  // A link named on the command line is refused just like one found in a directory.
  EXPECT_NE(err_.find("zero.ics: a link, not followed, not a calendar or vCard file"),
            std::string::npos)
      << err_;
}

}  // namespace
}  // namespace quillora::pim::testing
