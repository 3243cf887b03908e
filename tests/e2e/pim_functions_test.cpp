// The calendar, tasks and expenses run whole: a client filled with qlmail add and .ics imports,
// scripts run by quilsa under the scripted engine, a reminder announced in full watch mode at
// its minute, and the mailed calendar and expense report taken by an SMTP sink and read back by
// python's email module.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "e2e/e2e_helpers.h"
#include "pim/outlook_model.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/shell.h"
#include "support/programs.h"

namespace quillora::e2e {
namespace {

// A fixture for tests in which several programs work on one store: Qlmail fills and queries it,
// Quilsa runs scripts over it, and StartSink with Received catches what is mailed. Order matters
// for mail: StartSink saves the transport setting, so it comes before "qlmail send", and Received
// comes after it.
class PimFunctionsE2E : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // The environment is inherited by the programs started later, so the times they print, such as
    // 9:15 AM, do not depend on the zone of the machine.
    setenv("TZ", "UTC", 1);
  }
  void TearDown() override {
    // Zero means that no process was started. The check matters because kill with pid 0 would
    // signal the test's own process group.
    if (sink_pid_ > 0) platform::StartProgram("kill", {std::to_string(sink_pid_)}, 1, true);
    if (watcher_ > 0) {
      // The watcher runs until it is told to stop, so it gets SIGTERM and is then waited for, both
      // ahead of the base class's own tear-down.
      std::system(("kill -TERM " + std::to_string(watcher_) + " 2>/dev/null").c_str());
      WaitFor(watcher_, 30);
    }
    ProgramTest::TearDown();
  }
  // Returns what qlmail wrote to standard output, without its trailing newlines, so that one-line
  // answers compare exactly. Error output is appended to qlmail.err, which gathers the complaints
  // of all calls in a test. The exit status is not passed on: a failed command shows as an empty
  // string.
  std::string Qlmail(const std::vector<std::string>& args) {
    auto out = support::RunForOutput(CommandLine(QUILLORA_BINARY_DIR "/qlmail/qlmail", args) +
                                     " 2>>" + dir_ + "/qlmail.err");
    std::string text = out.text;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  static std::string Corpus(const std::string& name) {
    return QUILLORA_SOURCE_DIR "/tests/corpora/pim/" + name;
  }
  // The message texts of the windows with exactly this title, in transcript order. The size of the
  // result therefore tells how often such a window was shown.
  std::vector<std::string> Messages(const std::string& title) const {
    std::vector<std::string> out;
    for (const auto& line : Transcript()) {
      if (Field(line, "title") == title) out.push_back(Field(line, "message"));
    }
    return out;
  }
  // An SMTP sink on a free port; the client's transport is pointed at it.
  void StartSink() {
    std::string sink = dir_ + "/sink";
    // A failed start gives pid 0, which TearDown skips; the port file then never appears and the
    // assertion below reports it.
    sink_pid_ = platform::StartProgram(
                    "python3", {std::string(QUILLORA_SOURCE_DIR) + "/tests/pim/smtp_sink.py", sink},
                    1, false)
                    .value_or(0);
    std::optional<std::string> port;
    // The sink picks its own port and makes it known by writing a file, so the file is polled: 200
    // tries of 50 ms, about ten seconds at most.
    for (int i = 0; i < 200 && !port; ++i) {
      port = platform::ReadFile(sink + ".port");
      if (!port) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(port.has_value());
    platform::SaveSetting("Quillora", "Client", "Transport", "smtp://127.0.0.1:" + *port);
  }
  // The message the sink took, as python's email module reads it: its subject, a blank line and
  // its plain text.
  std::string Received() {
    // Waits up to about ten seconds for the sink's file, since the message may not be written yet
    // when the sending program has ended.
    for (int i = 0; i < 200 && !platform::ReadFile(dir_ + "/sink"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The script drops the first two lines of the sink's file, as the message itself begins on the
    // third. It then takes the first text/plain part, undoes its transfer encoding and charset,
    // and turns CRLF into LF so that the tests can compare with plain \n.
    Write("read.py",
          "import email, sys\n"
          "raw = open(sys.argv[1], 'rb').read().split(b'\\n', 2)[2]\n"
          "m = email.message_from_bytes(raw)\n"
          "part = next(p for p in m.walk() if p.get_content_type() == 'text/plain')\n"
          "sys.stdout.write(str(m['Subject']) + '\\n\\n' + "
          "part.get_payload(decode=True).decode(part.get_content_charset() or 'utf-8')"
          ".replace('\\r\\n', '\\n'))\n");
    return support::RunForOutput("/usr/bin/python3 " + dir_ + "/read.py " + dir_ + "/sink").text;
  }

  // Both pids are members rather than locals so that TearDown still stops the processes when an
  // assertion ends a test early.
  int sink_pid_ = 0;
  int watcher_ = 0;
};

TEST_F(PimFunctionsE2E, TheScheduleIsReadAndMailedFromImportedAndAddedAppointments) {
  ASSERT_EQ(Qlmail({"import", Corpus("calendar.ics")}),
            "4 stored, 0 updated, 0 unchanged, 0 refused")
      << Read("qlmail.err");
  ASSERT_FALSE(Qlmail({"add", "appointment", "Subject=Budget review", "start=12/21/2026 14:00",
                       "duration=60"})
                   .empty());
  // A series that began on December 1: it has to be expanded to show up on the 21st, 22nd and 23rd
  // in the results below.
  ASSERT_FALSE(Qlmail({"add", "appointment", "Subject=Daily wrap-up", "start=12/1/2026 17:00",
                       "duration=15", "recurrence=FREQ=DAILY"})
                   .empty());
  platform::SaveSetting(platform::kApplication, "General", "FullName", "Pat Lee");
  platform::SaveSetting(platform::kApplication, "Outlook", "CalendarRecipient",
                        "assistant@example.com");
  // The Done step is reached only through OnTrue, so its window appears only if MailCalendar gave
  // True. The two OK answers are for the schedule window and for Done.
  Write("root/Scripts/Day.qls",
        "[Init]\r\nTitle=Day\r\nMessage=\r\nCommand=ReadSchedule TODAY\r\nNext=Mail\r\n"
        "[Mail]\r\nCommand=MailCalendar 3\r\nOnTrue=Done\r\n"
        "[Done]\r\nTitle=Done\r\nMessage=Mailed\r\nButtons=OkOnly\r\n");
  Write("answers", "OK\nOK\n");
  ASSERT_EQ(Quilsa({root_ + "/Scripts/Day.qls"}), 0) << Read("output");

  // At 9:30 the standup of 9:15 has begun: from now on only.
  auto schedule = Messages("Appointment Reminder");
  ASSERT_EQ(schedule.size(), 1u) << Read("transcript.jsonl");
  EXPECT_NE(schedule[0].find("Here are your appointments for today:|2:00 PM \u2013 Budget review|"
                             "5:00 PM \u2013 Daily wrap-up|"),
            std::string::npos)
      << schedule[0];
  ASSERT_EQ(Messages("Done").size(), 1u) << "MailCalendar gave Result True";

  StartSink();
  Qlmail({"send"});
  // The heading stands twice because Received puts the subject before the body, and the body opens
  // with the same words. MailCalendar 3 covers December 21 to 23, today included, and takes today
  // whole: the 9:15 standup, left out of the schedule window at 9:30, is listed here.
  EXPECT_EQ(Received(),
            "Pat Lee - Calendar\n\n"
            "Pat Lee - Calendar\n\n"
            "Mon. Dec. 21\t9:15 AM - 9:30 AM\tTeam standup\n"
            "Mon. Dec. 21\t2:00 PM - 3:00 PM\tBudget review\n"
            "Mon. Dec. 21\t5:00 PM - 5:15 PM\tDaily wrap-up\n"
            "Tue. Dec. 22\t3:00 PM - 3:45 PM\tCall with Berlin\n"
            "Tue. Dec. 22\t5:00 PM - 5:15 PM\tDaily wrap-up\n"
            "Wed. Dec. 23\t5:00 PM - 5:15 PM\tDaily wrap-up\n");
}

// Calendars are read through a module of their own: one that will not load fails the import of
// a calendar with one line naming it and stores nothing of it, while contacts and scripts, which
// never need it, go on.
TEST_F(PimFunctionsE2E, ACalendarCodecThatWillNotLoadFailsOnlyWhatReadsACalendar) {
  // A plain text file under the module's name makes the loader find something that it cannot load.
  // Write returns the path, which the error line must name.
  const std::string module = Write("modules/libquillora_icalcodec.so", "not a shared object\n");
  setenv("QUILLORA_MODULE_DIR", (dir_ + "/modules").c_str(), 1);
  EXPECT_EQ(Qlmail({"import", Corpus("contacts.vcf")}),
            "3 stored, 0 updated, 0 unchanged, 0 refused")
      << Read("qlmail.err");
  EXPECT_EQ(Qlmail({"import", Corpus("calendar.ics")}), "");
  // Comparing rfind from position 0 with 0 means "starts with". As qlmail.err is appended to, this
  // also shows that the contacts import before it wrote no error.
  EXPECT_EQ(Read("qlmail.err").rfind("qlmail: cannot load the calendar codec " + module + ": ", 0),
            0u)
      << Read("qlmail.err");
  Write("root/Scripts/Hello.qls", "[Init]\r\nTitle=Hello\r\nMessage=Hi\r\nButtons=OkOnly\r\n");
  EXPECT_EQ(Quilsa({root_ + "/Scripts/Hello.qls"}), 0) << Read("output");
  EXPECT_EQ(Messages("Hello").size(), 1u);
  // The variable belongs to the test process, so it is removed before more programs, or later
  // tests in this process, inherit it.
  unsetenv("QUILLORA_MODULE_DIR");
  // The added newline lets the search match a whole folder name at the start of a line, even if
  // Calendar is the first one listed.
  EXPECT_NE(("\n" + Qlmail({"folders"})).find("\nCalendar\t0"), std::string::npos)
      << Qlmail({"folders"});
}

TEST_F(PimFunctionsE2E, ARecordedReminderIsAnnouncedInWatchModeAtItsMinute) {
  std::string id = Qlmail({"add", "appointment", "Subject=Dentist", "start=12/21/2026 9:50",
                           "duration=30", "reminder=15", "Location=Main St"});
  ASSERT_FALSE(id.empty()) << Read("qlmail.err");
  // The start-up script is what arms the reminders: full watch mode runs it, and its BkgCommand
  // looks through the appointments already added.
  Write("root/Outlook/StartUp.qls",
        "[Init]\r\nTitle=Watching\r\nMessage=Watching\r\nBkgCommand=SetAppointmentReminders\r\n");
  Write("root/Outlook/Reminder.qls",
        "[Init]\r\nTitle=Reminder\r\nMessage=<Subject> at <Location>, open it?\r\n");
  Write("answers", "No\n");
  watcher_ = StartQuilsa({});
  // 15 + 3 minutes ahead of 9:50: at 9:32, two program minutes (six real seconds) away.
  std::vector<std::string> shown;
  // Polls for up to 30 real seconds, which is ten program minutes at three seconds each, well past
  // the two that are needed.
  for (int i = 0; i < 600 && shown.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& line : Transcript()) {
      if (Field(line, "title") == "Reminder") shown.push_back(line);
    }
  }
  ASSERT_EQ(shown.size(), 1u) << Read("output");
  EXPECT_EQ(Field(shown[0], "message"), "Dentist at Main St, open it?");
  // The first 16 characters stop at the minute, because the second at which the window appears can
  // vary.
  EXPECT_EQ(Field(shown[0], "time").substr(0, 16), "2026-12-21T09:32") << shown[0];
  // An announced reminder leaves no entry behind in the settings.
  EXPECT_EQ(platform::GetAllSettings(platform::kApplication, "Reminders").size(), 0u);
}

TEST_F(PimFunctionsE2E, TasksAndTheExpenseReportAreMadeAndTheReportArrives) {
  Write("mail.eml",
        "From: Ann Smith <ann@example.com>\r\nTo: me@example.com\r\nSubject: RE: Contract\r\n"
        "Date: Mon, 21 Dec 2026 09:00:00 +0000\r\n\r\nPlease review.\r\n");
  ASSERT_FALSE(Qlmail({"deliver", dir_ + "/mail.eml"}).empty());
  Write("root/Scripts/Work.qls",
        "[Init]\r\nCommand=GetLastReceived\r\nNext=Task\r\n"
        "[Task]\r\nCommand=CreateTask LASTRECEIVED\r\nNext=Expense\r\n"
        "[Expense]\r\nCommand=PostExpense\r\n");
  // The lines are used in the order the windows come up. The first two belong to the task, the
  // next two to the expense, whose category, text, day and amount return in the report line below.
  Write("answers",
        "choice=Urgent ; OK\nindex=1 ; OK\n"
        "choice=Lunch ; input=Client lunch ; OK\nchoice=Today ; input=12.10 ; OK\n"
        "Yes\n");
  ASSERT_EQ(Quilsa({root_ + "/Scripts/Work.qls"}), 0) << Read("output");

  std::string tasks = Qlmail({"items", "Tasks"});
  // The mail's subject was "RE: Contract"; the task carries it without the reply prefix.
  ASSERT_NE(tasks.find("\tTaskItem\tContract"), std::string::npos) << tasks;
  EXPECT_EQ(Qlmail({"items", "Inbox"}), "") << "the mail went into the task";
  // Each listed item starts with its id and a tab, so the text before the first tab is the id of
  // the only task.
  std::string task_id = tasks.substr(0, tasks.find('\t'));
  std::string shown = Qlmail({"show", task_id});
  // The program's clock stands at December 21, 2026, so the chosen due date is the following day.
  EXPECT_NE(shown.find("DueDate:\t12/22/2026\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Importance:\t2\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Attachment 1:\tContract"), std::string::npos) << shown;
  EXPECT_NE(Qlmail({"items", "Expenses"}).find("\tJournalItem\tClient lunch"), std::string::npos);

  // The report is shown for the user to send: here the user addresses and sends it.
  auto app = pim::OpenApplication();
  auto inspector = app->ActiveInspector();
  ASSERT_TRUE(inspector);
  // The cast gives null if the open item is anything but a mail, which the next assertion catches.
  auto report = std::dynamic_pointer_cast<pim::MailItem>(inspector->CurrentItem());
  ASSERT_TRUE(report);
  report->Recipients()->Add("accounts@example.com");
  // The report is sent before any sink runs; it is "qlmail send" that carries it to the transport
  // StartSink has set.
  report->Send();
  StartSink();
  Qlmail({"send"});
  EXPECT_EQ(Received(),
            "Expense Report\n\nDestination:\t\nPurpose:\t\n\n"
            "From:\t\tMonday, December 21, 2026\nTo:\t\tMonday, December 21, 2026\n\n"
            "Mon. 12/21/26\t$12.10\t  Lunch     \tClient lunch\n\nTOTAL\t$12.10\n");
}

TEST_F(PimFunctionsE2E, PhoneMessagesMapsJournalAndNextTasksWorkOnImportedContacts) {
  ASSERT_EQ(Qlmail({"import", Corpus("contacts.vcf")}),
            "3 stored, 0 updated, 0 unchanged, 0 refused")
      << Read("qlmail.err");
  ASSERT_FALSE(Qlmail({"add", "task", "Subject=Call the bank", "due=12/18/2026", "importance=high"})
                   .empty());
  // *A, *C and *Z stand for street, city and postal code; the address opened below shows them
  // filled in, with blanks written as %20.
  platform::SaveSetting(platform::kApplication, "General", "GetMap",
                        "https://maps.example.com/?a=*A&c=*C&z=*Z");
  Write("root/Scripts/Calls.qls",
        "[Init]\r\nCommand=GetNewestContact\r\nNext=Phone\r\n"
        "[Phone]\r\nCommand=PhoneMessage\r\nNext=Map\r\n"
        "[Map]\r\nCommand=DisplayMap LASTCONTACT\r\nNext=Journal\r\n"
        "[Journal]\r\nCommand=MakeJournal Budget spreadsheet\r\nNext=Tasks\r\n"
        "[Tasks]\r\nCommand=GetNextTask\r\n");
  Write("answers", "choice=Left Msg ; input=Call back after lunch ; OK\nCancel\n");
  ASSERT_EQ(Quilsa({root_ + "/Scripts/Calls.qls"}), 0) << Read("output");

  // The newest contact is Carol King: the form showed her, and the mark is kept on her.
  std::string contacts = Qlmail({"items", "Contacts"});
  // The newest contact is on the last line. Qlmail has stripped the final newline, so the text
  // after the last remaining one is that line and not an empty string.
  std::string carol = contacts.substr(contacts.rfind('\n') + 1);
  carol = carol.substr(0, carol.find('\t'));
  std::string shown = Qlmail({"show", carol});
  EXPECT_NE(shown.find("Categories:\tLeft Msg\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\n\nCall back after lunch"), std::string::npos) << shown;
  auto opened = WaitForOpened(1);
  ASSERT_EQ(opened.size(), 1u);
  // The recorded line goes on with "|cwd=" and a folder, so it is cut at the first bar.
  EXPECT_EQ(opened[0].substr(0, opened[0].find('|')),
            "https://maps.example.com/?a=5%20Elm%20Rd&c=Shelbyville&z=62565");
  // The journal entry is open for the user, its timer running; the task list was offered.
  auto inspector = pim::OpenApplication()->ActiveInspector();
  ASSERT_TRUE(inspector);
  EXPECT_EQ(inspector->CurrentItem()->Subject(), "Budget spreadsheet");
  bool listed = false;
  for (const auto& line : Transcript()) {
    // The entry is looked for in the raw transcript line, with its quotes, so that it must match a
    // whole list entry. The task was due on December 18, three days before the program's date, and
    // is still offered.
    if (Field(line, "title") == "Get Next Tasks" &&
        line.find("\"12/18 \u2013 Call the bank\"") != std::string::npos) {
      listed = true;
    }
  }
  EXPECT_TRUE(listed) << Read("transcript.jsonl");
}

}  // namespace
}  // namespace quillora::e2e
