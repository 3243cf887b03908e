// Calendars and address books exported for other programs, read back by programs someone else
// wrote: python3-icalendar, python3-vobject and khal; and by this client's own import.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "pim/pim_helpers.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "qlmail/qlmail.h"

namespace quillora::pim::testing {
namespace {

using qlmail::RunQlmail;

// Runs qlmail commands in-process on the client data under home_ and gives the files they export
// to outside readers through the shell. Both tests take the same path: fill a folder, export it to
// a file, compare what a Python script parsed from that file with fixed text, then import the file
// into a new folder named Copy. Python relies on Write for its script and on Shell for running it.
// Run overwrites out_ and err_, so a command's output has to be checked before the next Run.
class PimExportTest : public PimTest {
 protected:
  int Run(std::vector<std::string> args) {
    std::istringstream in;
    std::ostringstream out, err;
    int status = RunQlmail(args, in, out, err);
    out_ = out.str();
    err_ = err.str();
    return status;
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = home_ + "/" + name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file, so it is complete before another program gets its path.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A shell command's exit status, with its output in *out.
  int Shell(const std::string& command, std::string* out) {
    std::string file = home_ + "/run.out";
    // The braces make the redirection cover a whole chain of && commands, not just the last one.
    // Standard error goes to the same file, so a traceback ends up in the failure message.
    int status = std::system(("{ " + command + " ; } >'" + file + "' 2>&1").c_str());
    *out = platform::ReadFile(file).value_or("");
    // The low seven bits hold the signal that ended the shell and the next byte holds its exit
    // code: 0x0100 gives 1, while 9 (killed) gives -1. A -1 from std::system itself also comes out
    // as -1.
    return (status & 0x7f) == 0 ? (status >> 8) & 0xff : -1;
  }
  // Uses EXPECT and not ASSERT, because a fatal assertion can only return from a void function.
  // After a failure the caller still gets the output, traceback included, and goes on to compare
  // it.
  std::string Python(const std::string& script, const std::string& file) {
    Write("read.py", script);
    std::string out;
    EXPECT_EQ(Shell("/usr/bin/python3 '" + home_ + "/read.py' '" + file + "'", &out), 0) << out;
    return out;
  }
  std::string out_, err_;
};

// A calendar with a series, one of its days changed and one taken out, an all-day event, an
// event with a reminder and texts that need escaping and folding, and a task.
const char* kCalendar =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
    "BEGIN:VEVENT\r\nUID:standup@x\r\nSEQUENCE:3\r\nSUMMARY:Standup\r\nDTSTART:20261221T091500\r\n"
    "DTEND:20261221T093000\r\nRRULE:FREQ=DAILY;COUNT=5\r\nEXDATE:20261224T091500\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:standup@x\r\nRECURRENCE-ID:20261223T091500\r\nSUMMARY:Standup, later\r\n"
    "DTSTART:20261223T110000\r\nDTEND:20261223T111500\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:closed@x\r\nSUMMARY:Office closed\r\nDTSTART;VALUE=DATE:20261225\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:dinner@x\r\nSUMMARY:Dinner\\; Grüße\\, €\r\nLOCATION:Rue "
    "Saint-Honoré\r\nDESCRIPTION:First line\\nSecond line with a long text that goes well past "
    "the seventy-five octets of one line: ééééééééééééééé\r\nDTSTART:20261222T190000\r\n"
    "DTEND:20261222T210000\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT30M\r\nEND:VALARM\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VTODO\r\nUID:report@x\r\nSUMMARY:Send the report\r\nDUE;VALUE=DATE:20261230\r\n"
    "PRIORITY:1\r\nEND:VTODO\r\n"
    "END:VCALENDAR\r\n";

TEST_F(PimExportTest, AnExportedCalendarIsReadByIcalendarKhalAndThisClient) {
  ASSERT_EQ(Run({"import", Write("in.ics", kCalendar)}), 0) << err_;
  ASSERT_EQ(
      Run({"add", "appointment", "Subject=Made here", "start=12/22/2026 8:00", "duration=30"}), 0)
      << err_;
  std::string file = home_ + "/out.ics";
  ASSERT_EQ(Run({"export", "Calendar", file}), 0) << err_;
  // Standup, its changed day, Office closed, Dinner and Made here: the changed day counts as an
  // item apart from its series. The task is in another folder and is exported below.
  EXPECT_EQ(out_, "5 written\n");
  ASSERT_EQ(Run({"export", "Tasks", home_ + "/tasks.ics"}), 0) << err_;
  EXPECT_EQ(out_, "1 written\n");

  // Prints one line per event, adding a field only if the event has it. As the expected texts end
  // in a line break, a field too many, such as an alarm on Standup, fails the match too.
  std::string read = Python(R"py(
import sys, icalendar
cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())
for c in cal.walk():
    if c.name != 'VEVENT':
        continue
    line = [str(c.get('summary')), c.decoded('dtstart').isoformat()]
    if 'RECURRENCE-ID' in c:
        line.append('instead of ' + c.decoded('recurrence-id').isoformat())
    if c.get('rrule'):
        line.append('rule ' + c.get('rrule').to_ical().decode())
    if 'EXDATE' in c:
        line.append('except ' + ','.join(d.dt.isoformat() for d in c.get('exdate').dts))
    if c.get('location'):
        line.append('at ' + str(c.get('location')))
    for a in c.walk('VALARM'):
        line.append('alarm ' + str(a.decoded('trigger')))
    if c.get('description'):
        line.append(repr(str(c.get('description'))))
    print(' | '.join(line))
)py",
                            file);
  // Python writes a negative timedelta as whole days plus a positive rest, so 30 minutes before is
  // "-1 day, 23:30:00". Made here was added without naming a reminder and is still expected to
  // have one 15 minutes before.
  for (const char* expected :
       {"Standup | 2026-12-21T09:15:00 | rule FREQ=DAILY;COUNT=5 | except 2026-12-24T09:15:00\n",
        "Standup, later | 2026-12-23T11:00:00 | instead of 2026-12-23T09:15:00\n",
        "Office closed | 2026-12-25\n",
        "Dinner; Grüße, € | 2026-12-22T19:00:00 | at Rue Saint-Honoré | alarm -1 day, "
        "23:30:00 | 'First line\\nSecond line with a long text that goes well past the "
        "seventy-five octets of one line: ééééééééééééééé'\n",
        "Made here | 2026-12-22T08:00:00 | alarm -1 day, 23:45:00\n"}) {
    EXPECT_NE(read.find(expected), std::string::npos) << expected << "\nin\n" << read;
  }

  // khal takes the file in and shows the series with its changed day.
  std::string khal = platform::FindProgram("khal");
  // GTEST_SKIP returns from the test, so the import into Copy at the end also needs khal. The
  // Python checks have run by then.
  if (khal.empty()) {
    GTEST_SKIP() << "khal is not installed (scripts/install-deps.sh installs it)";
  }
  // Fixing the time and date formats keeps khal's output independent of the machine's locale; the
  // texts searched for below are written in these formats.
  Write("khal.conf",
        "[calendars]\n[[home]]\npath = " + home_ +
            "/khal-cal\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = "
            "%Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n");
  std::string out;
  // Home and XDG directories inside home_ keep khal away from the configuration and data of the
  // account that runs the tests.
  std::string env = "env HOME='" + home_ + "' XDG_DATA_HOME='" + home_ + "/xdg' XDG_CONFIG_HOME='" +
                    home_ + "/xdg' ";
  // Batch mode asks no questions, and timeout turns a hang into a failing status. Five days from
  // 12/21 cover the whole series.
  ASSERT_EQ(Shell("mkdir -p '" + home_ + "/khal-cal' && " + env + "timeout 60 khal -c '" + home_ +
                      "/khal.conf' import --batch -a home '" + file + "' && " + env +
                      "timeout 60 khal -c '" + home_ + "/khal.conf' list 2026-12-21 5d",
                  &out),
            0)
      << out;
  // The day's heading and its first event are matched together: a 9:15 Standup left on that day
  // would be listed before 11:00 and break the match.
  EXPECT_NE(out.find("Wednesday, 2026-12-23\n11:00-11:15 Standup, later"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("2026-12-24\n09:15"), std::string::npos) << "taken out: " << out;
  EXPECT_NE(out.find("19:00-21:00 Dinner; Grüße, €"), std::string::npos) << out;

  // Read back by this client into a folder of its own: the same items, nothing lost.
  ASSERT_EQ(Run({"add-folder", "Calendar", "Copy"}), 0) << err_;
  // The same UIDs are still in Calendar, yet five items are stored and none is updated or
  // unchanged: the match by UID stays within the target folder.
  ASSERT_EQ(Run({"import", file, "--folder", "Calendar.Copy"}), 0) << err_;
  EXPECT_EQ(out_, "5 stored, 0 updated, 0 unchanged, 0 refused\n");
}

TEST_F(PimExportTest, ExportedContactsAreReadByVobjectAndThisClient) {
  ASSERT_EQ(Run({"add", "contact", "FullName=Zoë O'Neill", "FirstName=Zoë", "LastName=O'Neill",
                 "CompanyName=Acme; Sons", "email=zoe@example.com", "phone=555-0100",
                 "BusinessAddressStreet=Acme House\r\n1 Main St", "BusinessAddressCity=Springfield",
                 "Categories=Business, Golf", "Body=Met at the fair,\r\ntwice"}),
            0)
      << err_;
  std::string file = home_ + "/out.vcf";
  ASSERT_EQ(Run({"export", "Contacts", file}), 0) << err_;
  EXPECT_EQ(out_, "1 written\n");
  // A property missing from the card raises an AttributeError, which ends the script with a
  // failing status that Python reports.
  std::string read = Python(R"py(
import sys, vobject
for card in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()):
    card.validate()
    print(card.fn.value, '|', card.n.value.family, '|', card.n.value.given, '|', card.org.value,
          '|', card.email.value, '|', card.tel.value, '|', repr(card.adr.value.extended),
          '|', repr(card.adr.value.street), '|', card.adr.value.city, '|',
          card.categories.value, '|', repr(card.note.value), '|', bool(card.uid.value))
)py",
                            file);
  // The company stays one list entry because its semicolon was escaped; unescaped, it would split
  // into two units. The first line of the street lands in the extended address and the second in
  // the street.
  EXPECT_EQ(read,
            "Zoë O'Neill | O'Neill | Zoë | ['Acme; Sons'] | zoe@example.com | 555-0100 | 'Acme "
            "House' | '1 Main St' | Springfield | ['Business', 'Golf'] | 'Met at the "
            "fair,\\ntwice' | True\n");
  ASSERT_EQ(Run({"add-folder", "Contacts", "Copy"}), 0) << err_;
  ASSERT_EQ(Run({"import", file, "--folder", "Contacts.Copy"}), 0) << err_;
  auto copy = ns_->GetDefaultFolder(olFolderContacts)->Folders()->Item("Copy")->Items()->GetFirst();
  auto c = std::dynamic_pointer_cast<ContactItem>(copy);
  ASSERT_TRUE(c);
  // The import joins the two address parts with CRLF again, undoing the split made on export.
  EXPECT_EQ(c->BusinessAddressStreet(), "Acme House\r\n1 Main St");
  EXPECT_EQ(c->CompanyName(), "Acme; Sons");
  EXPECT_EQ(c->Body(), "Met at the fair,\r\ntwice");
  EXPECT_EQ(c->Categories(), "Business, Golf");
}

}  // namespace
}  // namespace quillora::pim::testing
