// Calendar and address book accounts against a real server (Radicale): discovery, the first
// pass, changes both ways, a change made on both sides, deletions, hostile members, and other
// programs (vdirsyncer, khal) reading what the client wrote.
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "common/dates.h"
#include "common/format.h"
#include "pim/pim_helpers.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "qlmail/qlmail.h"
#include "support/dav_server.h"
#include "support/files.h"
#include "support/programs.h"

namespace quillora::pim::testing {
namespace {

using qlmail::RunQlmail;

// `extra` is spliced in just before END:VEVENT, so each property passed in it must end with its
// own CRLF. DTSTART carries neither a Z nor a TZID, which makes it a floating time that reads the
// same in whatever zone the test runs. The summary is not escaped here: a caller that wants an
// escaped comma writes the backslash itself, as in "Review\\, moved".
std::string Event(const std::string& uid, const std::string& summary, const std::string& start,
                  const std::string& extra = "") {
  // DTSTAMP is the same for every event built here, so two versions of one UID differ just by what
  // the caller passes. A test that needs one version to be later says so in `extra`, with SEQUENCE
  // or LAST-MODIFIED.
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other client//EN\r\nBEGIN:VEVENT\r\nUID:" +
         uid + "\r\nDTSTAMP:20261201T000000Z\r\nSUMMARY:" + summary + "\r\nDTSTART:" + start +
         "\r\nDURATION:PT1H\r\n" + extra + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The whole name goes into the first of N's five parts and the other four stay empty, while FN
// holds the name as displayed. The WORK type on TEL is what makes the number arrive as
// BusinessTelephoneNumber.
std::string Card(const std::string& uid, const std::string& name, const std::string& phone) {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + name + "\r\nN:" + name +
         ";;;;\r\nTEL;TYPE=WORK:" + phone + "\r\nEND:VCARD\r\n";
}

// A member written: made (201) or replaced (204 from some servers, 201 from others).
bool Ok(int status) { return status == 201 || status == 204; }

// Each test gets a server of its own, holding an empty calendar at /ann/work/ and an empty address
// book at /ann/book/. No account exists yet: a test first puts the members it wants on the server,
// then calls AddAccount and syncs, so that the first pass finds them.
class DavSyncTest : public PimTest {
 protected:
  // The skip returns from here before the server folder is made, leaving `server_folder_` empty
  // and `server_` null. TearDown still runs after a skip and has to cope with both.
  void SetUp() override {
    PimTest::SetUp();
    if (std::string why = support::DavServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
    server_folder_ = support::MakeTempFolder("dav-server-");
    // Mode 0755 lets a process of another user enter and list the folder, which 0700 would not.
    chmod(server_folder_.c_str(), 0755);
    server_ = std::make_unique<support::DavServer>(server_folder_);
    ASSERT_TRUE(server_->MakeCalendar("work", "Work"));
    ASSERT_TRUE(server_->MakeAddressBook("book", "Address book"));
  }
  // The server goes first, since it keeps its collections in the folder removed next. The base
  // class comes last, the reverse of SetUp.
  void TearDown() override {
    server_.reset();
    if (!server_folder_.empty()) support::RemoveFolder(server_folder_);
    PimTest::TearDown();
  }
  // Runs the command inside this process, with `input` as its standard input. `out_` and `err_`
  // are replaced by each call, so a test must check them before it runs the next command.
  int Run(std::vector<std::string> args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    int status = RunQlmail(args, in, out, err);
    out_ = out.str();
    err_ = err.str();
    return status;
  }
  // The two addresses differ on purpose: calendars are looked for from the server's root, address
  // books from the well-known path, so both ways into discovery are used. The password is read as
  // a line from standard input. A failed ASSERT leaves just this helper, not the test that called
  // it.
  void AddAccount() {
    ASSERT_EQ(Run({"account", "add", "Dav", "--caldav", server_->Url() + "/", "--carddav",
                   server_->Url() + "/.well-known/carddav", "--user", "ann"},
                  "secret\n"),
              0)
        << err_;
  }
  FolderPtr Calendar() { return ns_->GetDefaultFolder(olFolderCalendar); }
  FolderPtr Contacts() { return ns_->GetDefaultFolder(olFolderContacts); }
  // Looks in the default calendar alone, not in the folders below it, and gives null when nothing
  // matches. The subject is placed between double quotes in the filter, so it must not contain
  // one.
  AppointmentItemPtr FindEvent(const std::string& subject) {
    return std::dynamic_pointer_cast<AppointmentItem>(
        Calendar()->Items()->Find("[Subject] = \"" + subject + "\""));
  }
  std::string server_folder_;
  std::unique_ptr<support::DavServer> server_;
  std::string out_, err_;
};

// The steps build on each other: each pass must report just what was changed since the pass before
// it, so a step added in between alters the counts expected after it.
TEST_F(DavSyncTest, DiscoveryFirstPassAndChangesBothWays) {
  // A second calendar forces the client to map two server calendars onto one default folder and
  // one folder below it.
  ASSERT_TRUE(server_->MakeCalendar("home", "Home"));
  // A first PUT to a new path makes the member, hence exactly 201. The alarm and the rule are
  // there to be found again below as a reminder of 10 minutes and a recurring item.
  ASSERT_EQ(server_->Put("/ann/work/standup.ics",
                         Event("standup@x", "Standup", "20261221T091500",
                               "RRULE:FREQ=DAILY;COUNT=5\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
                               "TRIGGER:-PT10M\r\nEND:VALARM\r\n")),
            201);
  ASSERT_TRUE(
      Ok(server_->Put("/ann/work/review.ics", Event("review@x", "Review", "20261222T140000"))));
  ASSERT_TRUE(
      Ok(server_->Put("/ann/home/dentist.ics", Event("dentist@x", "Dentist", "20261223T080000"))));
  ASSERT_TRUE(Ok(server_->Put("/ann/book/ann.vcf", Card("ann@x", "Ann Smith", "555-0100"))));
  AddAccount();
  ASSERT_EQ(Run({"account", "test", "Dav"}), 0) << err_;
  EXPECT_NE(out_.find("DAV: calendar \"Work\" " + server_->Url() + "/ann/work/"), std::string::npos)
      << out_;

  ASSERT_EQ(Run({"sync", "Dav"}), 0) << err_;
  // Four new items from three collections: two events in work, one in home and one card in book.
  EXPECT_EQ(out_, "Dav: DAV: 4 new items, 0 changed, 0 removed, 0 changes sent\n");
  // One calendar is the Calendar, the other a folder of its own below it.
  auto home = Calendar()->Folders()->Item("Home");
  ASSERT_TRUE(home);
  // The two folders are counted together, 2 from work and 1 from home, so this shows that no event
  // was lost without fixing which folder holds which.
  EXPECT_EQ(home->Items()->Count() + Calendar()->Items()->Count(), 3);
  auto contact = std::dynamic_pointer_cast<ContactItem>(Contacts()->Items()->GetFirst());
  ASSERT_TRUE(contact);
  EXPECT_EQ(contact->BusinessTelephoneNumber(), "555-0100");
  // The event is looked for in both folders, and its parent is then taken as the folder for work.
  // The steps below hold whichever calendar became the default one.
  auto standup = FindEvent("Standup");
  if (!standup)
    standup =
        std::dynamic_pointer_cast<AppointmentItem>(home->Items()->Find("[Subject] = \"Standup\""));
  ASSERT_TRUE(standup);
  EXPECT_TRUE(standup->IsRecurring());
  EXPECT_EQ(standup->ReminderMinutesBeforeStart(), 10);
  // Kept as text because the event is deleted later, and its absence is then checked by this id.
  const std::string standup_id = standup->EntryID();
  FolderPtr work = standup->Parent();

  // Nothing changed: nothing is fetched or sent.
  ASSERT_EQ(Run({"sync", "Dav"}), 0) << err_;
  EXPECT_EQ(out_, "Dav: DAV: 0 new items, 0 changed, 0 removed, 0 changes sent\n");

  // The client's changes go out: an event made, one changed, a contact deleted.
  AppointmentItemPtr made =
      std::dynamic_pointer_cast<AppointmentItem>(work->Items()->Add(olAppointmentItem));
  made->SetSubject("Made in the client");
  made->SetStart(*ParseDate("12/24/2026 10:00"));
  made->SetDuration(30);
  made->Save();
  standup->SetLocation("Room 4");
  standup->Save();
  contact->Delete();
  ASSERT_EQ(Run({"sync", "Dav"}), 0) << err_;
  // Three sent: one event made, one changed, one contact deleted. What the client has just
  // uploaded must not come back as a change in the same pass.
  EXPECT_EQ(out_, "Dav: DAV: 0 new items, 0 changed, 0 removed, 3 changes sent\n");
  EXPECT_NE(server_->Get("/ann/work/standup.ics").find("LOCATION:Room 4"), std::string::npos);
  // Asking for the deleted card directly shows that the deletion reached the server and was not
  // just recorded in the client.
  EXPECT_EQ(server_->Curl(server_->Url() + "/ann/book/ann.vcf"), 404);
  // The client picks the file name for an event it makes, so the test cannot ask for it by path.
  // It lists the server's own folder on disk and looks for the ending of the name instead.
  std::string listing =
      support::RunForOutput(
          "ls " + support::ShellQuote(server_folder_ + "/collections/collection-root/ann/work"))
          .text;
  EXPECT_NE(listing.find("_quillora.ics"), std::string::npos) << listing;

  // The server's changes come in: an event moved, one deleted, a contact added.
  ASSERT_TRUE(Ok(server_->Put("/ann/work/review.ics", Event("review@x", "Review\\, moved",
                                                            "20261222T160000", "SEQUENCE:1\r\n"))));
  // The client itself wrote the latest version of this event in the pass before, so this also
  // checks that a member it uploaded is still followed when the server drops it.
  ASSERT_EQ(server_->Delete("/ann/work/standup.ics"), 200);
  ASSERT_TRUE(Ok(server_->Put("/ann/book/bob.vcf", Card("bob@x", "Bob Jones", "555-0111"))));
  ASSERT_EQ(Run({"sync", "Dav"}), 0) << err_;
  // One new is the added card, one changed is the moved review, one removed is the standup.
  // Nothing is sent, so the client does not echo incoming changes back.
  EXPECT_EQ(out_, "Dav: DAV: 1 new item, 1 changed, 1 removed, 0 changes sent\n");
  EXPECT_FALSE(ns_->GetItemFromID(standup_id));
  // The comma was escaped on the server and must be plain in the store, or this filter would not
  // match.
  auto review = std::dynamic_pointer_cast<AppointmentItem>(
      work->Items()->Find("[Subject] = \"Review, moved\""));
  ASSERT_TRUE(review) << ::testing::PrintToString(Subjects(work->Items()));
  EXPECT_EQ(FormatDate(review->Start(), "m/d/yyyy hh:mm"), "12/22/2026 16:00");
  EXPECT_EQ(Contacts()->Items()->Count(), 1);
}

// The two LAST-MODIFIED dates, 2030 and 2020, lie on either side of the moment the client saves.
// The outcome therefore rests on the computer's clock reading a time between them.
TEST_F(DavSyncTest, AChangeMadeOnBothSidesKeepsTheOneMadeLaterAndSaysSo) {
  ASSERT_TRUE(
      Ok(server_->Put("/ann/work/lunch.ics", Event("lunch@x", "Lunch", "20261222T120000"))));
  AddAccount();
  ASSERT_EQ(Run({"sync", "Dav"}), 0) << err_;
  auto lunch = FindEvent("Lunch");
  ASSERT_TRUE(lunch);
  lunch->SetSubject("Lunch (client)");
  lunch->Save();
  // Changed on the server afterwards (a later LAST-MODIFIED): the server's version is kept.
  ASSERT_TRUE(
      Ok(server_->Put("/ann/work/lunch.ics", Event("lunch@x", "Lunch (server)", "20261222T123000",
                                                   "LAST-MODIFIED:20300101T000000Z\r\n"))));
  ASSERT_EQ(Run({"sync", "Dav"}), 0) << err_;
  // A conflict that was settled is not a failure: the pass ends with status 0 and the notice goes
  // to standard output, not to the error stream.
  EXPECT_NE(out_.find("/ann/work/lunch.ics: changed on both sides: the server's version was kept"),
            std::string::npos)
      << out_;
  // The item is fetched again by its id, because `lunch` is the object edited before the pass. It
  // also shows that the server's version replaced the contents under the same id.
  EXPECT_EQ(ns_->GetItemFromID(lunch->EntryID())->Subject(), "Lunch (server)");
  EXPECT_NE(server_->Get("/ann/work/lunch.ics").find("Lunch (server)"), std::string::npos);

  // Changed on the server long ago, in the client now: the client's version is kept.
  auto again = std::dynamic_pointer_cast<AppointmentItem>(ns_->GetItemFromID(lunch->EntryID()));
  ASSERT_TRUE(Ok(
      server_->Put("/ann/work/lunch.ics", Event("lunch@x", "Lunch (server, old)", "20261222T123000",
                                                "LAST-MODIFIED:20200101T000000Z\r\n"))));
  again->SetSubject("Lunch (client, later)");
  again->Save();
  ASSERT_EQ(Run({"sync", "Dav"}), 0) << err_;
  EXPECT_NE(out_.find("changed on both sides: the client's version was kept"), std::string::npos)
      << out_;
  // Commas in iCalendar text are written with a backslash, so the server holds "\\," where the
  // subject in the store has a plain comma.
  EXPECT_NE(server_->Get("/ann/work/lunch.ics").find("Lunch (client\\, later)"), std::string::npos);
  // One more pass with no new change must leave the client's version in place on this side too, so
  // a settled conflict does not turn round later.
  ASSERT_EQ(Run({"sync", "Dav"}), 0) << err_;
  EXPECT_EQ(ns_->GetItemFromID(lunch->EntryID())->Subject(), "Lunch (client, later)");
}

// One event that is refused must not hold back the others: the pass ends with status 1, yet "Fine"
// is stored.
TEST_F(DavSyncTest, AMemberThatCannotBeTakenIsNamedAndTriedAgain) {
  ASSERT_TRUE(Ok(server_->Put("/ann/work/fine.ics", Event("fine@x", "Fine", "20261222T120000"))));
  ASSERT_TRUE(
      Ok(server_->Put("/ann/work/secondly.ics",
                      Event("s@x", "Every second", "20261222T120000", "RRULE:FREQ=SECONDLY\r\n"))));
  AddAccount();
  EXPECT_EQ(Run({"sync", "Dav"}), 1);
  // The number counts lines in the event as the client received it. Event writes RRULE as its
  // tenth line, so the expected 9 depends on how the server lays the event out when it hands it
  // back.
  EXPECT_NE(err_.find("/ann/work/secondly.ics: line 9: RRULE \"FREQ=SECONDLY\" repeats every "
                      "second or minute without end"),
            std::string::npos)
      << err_;
  EXPECT_TRUE(FindEvent("Fine"));
  EXPECT_FALSE(FindEvent("Every second"));
  // The token did not move: the next pass tries again, and takes it once it is mended.
  EXPECT_EQ(Run({"sync", "Dav"}), 1);
  // The member has not changed on the server since the last pass, so naming it again shows that it
  // was fetched a second time.
  EXPECT_NE(err_.find("secondly.ics"), std::string::npos) << err_;
  // COUNT=3 gives the same rule an end, which is all that is needed for it to be accepted.
  ASSERT_TRUE(
      Ok(server_->Put("/ann/work/secondly.ics", Event("s@x", "Every second", "20261222T120000",
                                                      "RRULE:FREQ=SECONDLY;COUNT=3\r\n"))));
  ASSERT_EQ(Run({"sync", "Dav"}), 0) << err_;
  EXPECT_TRUE(FindEvent("Every second"));
}

TEST_F(DavSyncTest, VdirsyncerAndKhalReadWhatTheClientWrote) {
  if (support::RunShell("command -v vdirsyncer >/dev/null && command -v khal >/dev/null") != 0)
    GTEST_SKIP() << "vdirsyncer or khal is not installed (scripts/install-deps.sh installs them)";
  AddAccount();
  // A pass over the empty collections comes first, so that the next one has just the two items
  // added below to report.
  ASSERT_EQ(Run({"sync", "Dav"}), 0) << err_;
  // The subject mixes a semicolon, which iCalendar text must escape, with letters outside ASCII.
  // Other programs must read both back unharmed.
  ASSERT_EQ(Run({"add", "appointment", "Subject=Planning; Grüße", "start=12/22/2026 15:00",
                 "duration=45", "recurrence=FREQ=WEEKLY;COUNT=3"}),
            0)
      << err_;
  ASSERT_EQ(
      Run({"add", "contact", "FullName=Zoë Adams", "email=zoe@example.org", "phone=555-0142"}), 0)
      << err_;
  ASSERT_EQ(Run({"sync", "Dav"}), 0) << err_;
  EXPECT_EQ(out_, "Dav: DAV: 0 new items, 0 changed, 0 removed, 2 changes sent\n");

  std::string dir = home_ + "/vdirsyncer";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // vdirsyncer opens it. Each pair joins a collection set on the server to a local folder, and
  // "from a" takes the list of collections from the server's side.
  std::ofstream(dir + "/config")
      << "[general]\nstatus_path = \"" << dir << "/status/\"\n"
      << "[pair cal]\na = \"cal_remote\"\nb = \"cal_local\"\ncollections = [\"from a\"]\n"
      << "[storage cal_remote]\ntype = \"caldav\"\nurl = \"" << server_->Url()
      << "/\"\nusername = \"ann\"\npassword = \"secret\"\n"
      << "[storage cal_local]\ntype = \"filesystem\"\npath = \"" << dir
      << "/calendars/\"\nfileext = \".ics\"\n"
      << "[pair book]\na = \"book_remote\"\nb = \"book_local\"\ncollections = [\"from a\"]\n"
      << "[storage book_remote]\ntype = \"carddav\"\nurl = \"" << server_->Url()
      << "/\"\nusername = \"ann\"\npassword = \"secret\"\n"
      << "[storage book_local]\ntype = \"filesystem\"\npath = \"" << dir
      << "/contacts/\"\nfileext = \".vcf\"\n";
  // HOME and the XDG folders point into the test's own home, so neither program picks up the
  // settings or data of the user running the tests.
  std::string env = "env HOME=" + support::ShellQuote(home_) +
                    " XDG_DATA_HOME=" + support::ShellQuote(home_ + "/xdg") +
                    " XDG_CONFIG_HOME=" + support::ShellQuote(home_ + "/xdg") + " ";
  std::string vs = env + "timeout 120 vdirsyncer -c " + support::ShellQuote(dir + "/config");
  // discover has to run before sync and asks before it creates local collections; `yes` answers
  // it. The time limit turns a hang into a failed status.
  support::Output synced =
      support::RunForOutput("yes | " + vs + " discover 2>&1 && " + vs + " sync 2>&1");
  ASSERT_EQ(synced.status, 0) << synced.text;
  // Just the folder is quoted: the wildcards must stay outside the quotes for the shell to expand
  // them.
  support::Output cards =
      support::RunForOutput("cat " + support::ShellQuote(dir) + "/contacts/*/*.vcf");
  EXPECT_NE(cards.text.find("FN:Zoë Adams"), std::string::npos) << cards.text;

  // khal reads the calendar vdir vdirsyncer filled: the client's series, each week.
  std::ofstream(dir + "/khal.conf")
      << "[calendars]\n[[work]]\npath = " << dir << "/calendars/work\n[locale]\ntimeformat = "
      << "%H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d "
      << "%H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n";
  // Twenty days from 21 December cover the whole series: 22 December, 29 December and 5 January.
  support::Output listed =
      support::RunForOutput(env + "timeout 60 khal -c " + support::ShellQuote(dir + "/khal.conf") +
                            " list 2026-12-21 20d 2>&1");
  EXPECT_NE(listed.text.find("15:00-15:45 Planning; Grüße"), std::string::npos) << listed.text;
  // The third and last occurrence, right under its day's heading. This match relies on the date
  // format set in the configuration above.
  EXPECT_NE(listed.text.find("2027-01-05\n15:00-15:45 Planning; Grüße"), std::string::npos)
      << listed.text;
}

// The three events start at different hours because the start time is the name of a reminder
// entry; equal times would overwrite each other.
TEST_F(DavSyncTest, AnEventMovedOrDeletedOnTheServerTakesItsReminderEntryWithIt) {
  ASSERT_TRUE(Ok(server_->Put("/ann/work/a.ics", Event("a@x", "Moved", "20261221T150000"))));
  ASSERT_TRUE(Ok(server_->Put("/ann/work/b.ics", Event("b@x", "Deleted", "20261221T160000"))));
  ASSERT_TRUE(Ok(server_->Put("/ann/work/c.ics", Event("c@x", "Kept", "20261221T170000"))));
  AddAccount();
  ASSERT_EQ(Run({"sync", "Dav"}), 0) << err_;
  for (const char* subject : {"Moved", "Deleted", "Kept"}) {
    auto event = FindEvent(subject);
    ASSERT_TRUE(event) << subject;
    // The test writes the entries itself, the start time as the name and the event's id as the
    // value, for example "12/21/26 15:00" for the first event.
    platform::SaveSetting(platform::kApplication, "Reminders",
                          FormatDate(event->Start(), "m/d/yy hh:mm"), event->EntryID());
  }
  ASSERT_TRUE(Ok(
      server_->Put("/ann/work/a.ics", Event("a@x", "Moved", "20261221T180000", "SEQUENCE:1\r\n"))));
  ASSERT_EQ(server_->Delete("/ann/work/b.ics"), 200);
  ASSERT_EQ(Run({"sync", "Dav"}), 0) << err_;
  auto entries = platform::GetAllSettings(platform::kApplication, "Reminders");
  // The moved event loses its old entry and gets none for 18:00 from the pass; the event left
  // alone keeps its own.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "12/21/26 17:00");
  EXPECT_EQ(entries[0].second, FindEvent("Kept")->EntryID());
}

// A server whose every answer goes on for ever: the pass reads 100 MB of it, stops, says so,
// and keeps nothing.
class DavAnswerTest : public PimTest {};

TEST_F(DavAnswerTest, AServersAnswerLargerThanTheLimitIsNotRead) {
  const std::string script = home_ + "/endless.py";
  // Port 0 lets the system pick a free port, which is printed and flushed before any request is
  // served. The answer gives no Content-Length, so its size cannot be known beforehand. Writing
  // ends when the client closes the connection, and the script exits after that single request.
  std::ofstream(script) << R"py(
import http.server, sys
class Endless(http.server.BaseHTTPRequestHandler):
    def handle_one_request(self):
        self.raw_requestline = self.rfile.readline(65537)
        if not self.parse_request():
            return
        self.rfile.read(int(self.headers.get('Content-Length', 0)))
        self.send_response(207)
        self.send_header('Content-Type', 'application/xml')
        self.end_headers()
        block = b'<d:multistatus xmlns:d="DAV:">' + b' ' * (1 << 20)
        try:
            while True:
                self.wfile.write(block)
        except OSError:
            pass
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Endless)
print(server.server_address[1], flush=True)
server.handle_request()
)py";
  std::string port_file = home_ + "/port";
  // The script runs in the background so the shell can return. The loop waits until the port file
  // is not empty, for at most 100 turns of 0.1 seconds, about 10 seconds.
  ASSERT_EQ(
      support::RunShell("(/usr/bin/python3 " + support::ShellQuote(script) + " >" +
                        support::ShellQuote(port_file) +
                        " 2>/dev/null &) ; for i in $(seq 100); do "
                        "[ -s " +
                        support::ShellQuote(port_file) + " ] && exit 0; sleep 0.1; done; exit 1"),
      0);
  std::string port = platform::ReadFile(port_file).value_or("");
  while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();
  std::istringstream in("secret\n");
  std::ostringstream out, err;
  // The script serves one request in all, so the test relies on adding the account without
  // contacting the server, leaving that request to the sync.
  ASSERT_EQ(RunQlmail({"account", "add", "Endless", "--caldav", "http://127.0.0.1:" + port + "/",
                       "--user", "ann"},
                      in, out, err),
            0)
      << err.str();
  std::ostringstream out2, err2;
  EXPECT_EQ(RunQlmail({"sync", "Endless"}, in, out2, err2), 1);
  EXPECT_NE(err2.str().find("the server's answer is larger than 100 MB: not read"),
            std::string::npos)
      << err2.str();
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderCalendar)->Items()->Count(), 0);
}

}  // namespace
}  // namespace quillora::pim::testing
