// The files items are saved as, read back by programs someone else wrote: rich text and the Word
// document by LibreOffice, vCard and vCalendar by python3-vobject and python3-icalendar.
#include <filesystem>
#include <string>

#include "common/dates.h"
#include "pim/pim_helpers.h"
#include "platform/files.h"
#include "platform/shell.h"

namespace quillora::pim::testing {
namespace {

namespace fs = std::filesystem;

// Saves a mail, a contact, an appointment and a task to files under home_, then compares what
// outside programs read from them with the values that were set. Each reader is started through
// Run(), which hands back what it printed. Run() and Python() reuse one output file and one script
// file, so commands have to run one after another.
class FormatsTest : public PimTest {
 protected:
  // Runs a shell command; its exit status, with its output in *out.
  int Run(const std::string& command, std::string* out) {
    std::string file = home_ + "/run.out";
    // The braces group the whole command, so that the output of a list such as "cd ... && timeout
    // ..." lands in the file; without them only its last command would be redirected.
    int status = std::system(("{ " + command + " ; } >'" + file + "' 2>&1").c_str());
    *out = platform::ReadFile(file).value_or("");
    // Decodes the wait status: the low seven bits are zero after a normal exit and the next byte
    // holds the code, so 0x0100 gives 1. A shell ended by a signal gives -1, as does a failed
    // system().
    return (status & 0x7f) == 0 ? (status >> 8) & 0xff : -1;
  }
  std::string Python(const std::string& script, const std::string& file) {
    platform::WriteFileAtomic(home_ + "/read.py", script);
    std::string out;
    EXPECT_EQ(Run("/usr/bin/python3 '" + home_ + "/read.py' '" + file + "'", &out), 0) << out;
    return out;
  }
};

TEST_F(FormatsTest, RichTextAndTheWordDocumentOpenInAWordProcessor) {
  if (platform::FindProgram("libreoffice").empty()) {
    GTEST_SKIP() << "LibreOffice is not installed (scripts/install-deps.sh installs it)";
  }
  // Braces and the backslash are control characters in rich text, and ü and € lie outside ASCII,
  // so they come back as typed only if saving escapes them.
  MailItemPtr mail = DeliverMessage(
      *app_, Message("Grüße {braces} and \\backslash", "First line\nSecond line: 10 € {x}"));
  mail->SaveAs(home_ + "/mail.rtf", olRTF);
  // The Word document is written as rich text, which word processors open as a Word document.
  mail->SaveAs(home_ + "/letter.doc", olDoc);
  std::string out;
  // A profile under home_ keeps the run apart from the user's own settings. A conversion that
  // hangs is ended after 120 s with status 124, which stops the test before it looks for the
  // converted files.
  ASSERT_EQ(
      Run("cd '" + home_ + "' && timeout 120 libreoffice -env:UserInstallation=file://" + home_ +
              "/lo --headless --convert-to txt:Text --outdir converted mail.rtf "
              "letter.doc",
          &out),
      0)
      << out;
  for (const char* name : {"converted/mail.txt", "converted/letter.txt"}) {
    std::string text = platform::ReadFile(home_ + "/" + name).value_or("");
    SCOPED_TRACE(std::string(name) + ":\n" + text + out);
    EXPECT_NE(text.find("Grüße {braces} and \\backslash"), std::string::npos);
    EXPECT_NE(text.find("First line"), std::string::npos);
    EXPECT_NE(text.find("Second line: 10 € {x}"), std::string::npos);
    EXPECT_NE(text.find("From:\tAnn"), std::string::npos);
  }
}

TEST_F(FormatsTest, VCardsAreReadByAnotherParser) {
  auto ann = std::dynamic_pointer_cast<ContactItem>(app_->CreateItem(olContactItem));
  ann->SetFullName("Ann Smith-Müller");
  // A bare semicolon would split the company into two ORG parts; escaped, it comes back as a list
  // of one.
  ann->SetCompanyName("Smith; Jones & Co");
  ann->SetJobTitle("Buyer");
  ann->SetEmail1Address("ann@example.com");
  ann->SetBusinessTelephoneNumber("+1 555 0100");
  ann->SetBusinessAddressStreet("1 Main St");
  ann->SetBusinessAddressCity("Springfield");
  ann->SetBusinessAddressPostalCode("12345");
  ann->SetBody("Met at the fair.\r\nLikes tea, not coffee.");
  ann->SetCategories("Customer, Fair 2026");
  ann->Save();
  std::string vcf = home_ + "/ann.vcf";
  ann->SaveAs(vcf, olVCard);
  std::string out = Python(
      "import sys, vobject\n"
      "c = vobject.readOne(open(sys.argv[1], encoding='utf-8').read())\n"
      "print(c.fn.value); print(c.n.value.family); print(c.n.value.given)\n"
      "print(c.org.value); print(c.title.value); print(c.email.value); print(c.tel.value)\n"
      "print(c.adr.value.street, c.adr.value.city, c.adr.value.code)\n"
      "print(repr(c.note.value)); print(c.categories.value)\n",
      vcf);
  EXPECT_EQ(
      out,
      "Ann Smith-Müller\nSmith-Müller\nAnn\n['Smith; Jones & Co']\nBuyer\nann@example.com\n"
      "+1 555 0100\n1 Main St Springfield 12345\n'Met at the fair.\\r\\nLikes tea, not coffee.'\n"
      "['Customer', 'Fair 2026']\n");
}

TEST_F(FormatsTest, VCalendarsAreReadByAnotherParser) {
  auto appt = std::dynamic_pointer_cast<AppointmentItem>(app_->CreateItem(olAppointmentItem));
  appt->SetSubject("Café; review, part 2");
  appt->SetLocation("Room 4");
  // Ninety minutes from 23:30 end at 01:00 on 1 January 2027, so the end crosses day, month and
  // year.
  appt->SetStart(DateSerial(2026, 12, 31, 23, 30));
  appt->SetDuration(90);
  appt->SetBody("Agenda:\nfigures");
  appt->Save();
  std::string vcs = home_ + "/appt.vcs";
  appt->SaveAs(vcs, olVCal);
  // The times are written in UTC; the readers give them back as the same instant.
  std::string out = Python(
      "import sys, vobject\n"
      "c = vobject.readOne(open(sys.argv[1], encoding='utf-8').read())\n"
      "e = c.vevent\n"
      "print(e.summary.value); print(e.location.value); print(repr(e.description.value))\n"
      "print(int((e.dtend.value - e.dtstart.value).total_seconds() // 60))\n"
      "print(e.dtstart.value.astimezone().strftime('%Y-%m-%d %H:%M'))\n",
      vcs);
  // astimezone() turns the start into local time, so 23:30 comes back only when Python and the
  // test process use the same time zone.
  EXPECT_EQ(out, "Café; review, part 2\nRoom 4\n'Agenda:\\nfigures'\n90\n2026-12-31 23:30\n");

  out = Python(
      "import sys, icalendar\n"
      "c = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
      "for e in c.walk('VEVENT'):\n"
      "    print(e['LOCATION'])\n"
      "    print(int((e.decoded('DTEND') - e.decoded('DTSTART')).total_seconds() // 60))\n",
      vcs);
  EXPECT_EQ(out, "Room 4\n90\n");

  auto task = std::dynamic_pointer_cast<TaskItem>(app_->CreateItem(olTaskItem));
  task->SetSubject("File the taxes");
  task->SetDueDate(DateSerial(2027, 4, 15));
  task->Save();
  std::string todo = home_ + "/task.vcs";
  task->SaveAs(todo, olVCal);
  out = Python(
      "import sys, vobject\n"
      "c = vobject.readOne(open(sys.argv[1], encoding='utf-8').read())\n"
      "print(c.vtodo.summary.value); print(c.vtodo.status.value)\n",
      todo);
  // No status was set on the task, so this is what a new one is saved with. vCalendar 1.0 spells
  // it with a space, iCalendar with a hyphen.
  EXPECT_EQ(out, "File the taxes\nNEEDS ACTION\n");
}

}  // namespace
}  // namespace quillora::pim::testing
