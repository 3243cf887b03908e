// Send run whole: scripts through quilsa send files, web pages from a local server, texts and
// items to folders, to disk and to recipients; the mail reaches an SMTP sink through the
// client's transport, and the vCard and vCalendar files it carries are read by another parser.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "common/dates.h"
#include "e2e/store_fixture.h"
#include "pim/client.h"
#include "platform/settings.h"

namespace quillora::e2e {
namespace {

namespace fs = std::filesystem;

// Each test gets an empty Inbox.Projects folder as a target. Tests that need a network call
// WebServer or SmtpSink themselves. Steps run through quilsa, and the results are read back
// through the test's own session, the transcript, the disk or the sink's capture.
class SendingE2E : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Made before any step runs, so that the steps can name it as Inbox.Projects.
    projects_ = Default(pim::olFolderInbox)->Folders()->Add("Projects");
  }
  void TearDown() override {
    // Servers run until they are killed, so this goes over every pid StartServer kept. The status
    // is ignored and the error output dropped, because a server may already have ended.
    for (const std::string& pid : pids_) std::system(("kill " + pid + " 2>/dev/null").c_str());
    StoreTest::TearDown();
  }
  // Starts a helper program in the background and waits for the port it writes to port_file.
  std::string StartServer(const std::string& command, const std::string& port_file) {
    std::string pid;
    // The server's own output is discarded so that only the pid printed by echo reaches the
    // string. The command must be one simple command, for then $! is the server itself and the
    // kill in TearDown hits it.
    Shell(command + " >/dev/null 2>&1 & echo $!", &pid);
    // The newline is cut off because TearDown builds a shell command from this text, and a line
    // break there would split the redirection from the kill.
    pids_.push_back(pid.substr(0, pid.find('\n')));
    // Polls up to 200 times at 25 ms, about five seconds. If the port file stays empty, the caller
    // gets an empty string.
    for (int i = 0; i < 200 && Read(port_file).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return Read(port_file);
  }
  // A web server on 127.0.0.1 serving the test's "site" folder, and "/endless", a page that
  // never ends; its address.
  std::string WebServer() {
    // Port 0 lets the system pick a free port. The number is written to a .tmp file and then
    // renamed, so the polling in StartServer can't read a half-written port. The endless page
    // sends no length and repeats 64 KB chunks until the client hangs up and the write throws; the
    // threading server can answer other requests meanwhile.
    Write("web.py",
          "import http.server, os, sys, functools\n"
          "class H(http.server.SimpleHTTPRequestHandler):\n"
          "    def log_message(self, *a): pass\n"
          "    def do_GET(self):\n"
          "        if self.path == '/endless':\n"
          "            self.send_response(200)\n"
          "            self.send_header('Content-Type', 'text/html')\n"
          "            self.end_headers()\n"
          "            chunk = b'<TITLE>Endless</TITLE>' + b'x' * 65536\n"
          "            try:\n"
          "                while True: self.wfile.write(chunk)\n"
          "            except Exception: return\n"
          "        super().do_GET()\n"
          "h = functools.partial(H, directory=sys.argv[1])\n"
          "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), h)\n"
          "open(sys.argv[2] + '.tmp', 'w').write(str(s.server_address[1]))\n"
          "os.rename(sys.argv[2] + '.tmp', sys.argv[2])\n"
          "s.serve_forever()\n");
    // Tests may write pages into the folder after the server has started, since it reads a file
    // when it is asked for it.
    fs::create_directories(dir_ + "/site");
    return "http://127.0.0.1:" + StartServer("python3 web.py site web.port", "web.port");
  }
  // The SMTP sink; the client's transport is set to it.
  void SmtpSink() {
    std::string port = StartServer(
        "python3 '" + std::string(QUILLORA_SOURCE_DIR) + "/tests/pim/smtp_sink.py' smtp.out",
        "smtp.out.port");
    // A fatal assertion returns only from this helper, and it needs a function returning void.
    ASSERT_FALSE(port.empty());
    platform::SaveSetting(platform::kApplication, "Client", "Transport",
                          "smtp://127.0.0.1:" + port);
    platform::SaveSetting(platform::kApplication, "Client", "Address", "pat@example.com");
  }
  // Runs the client's transport; what the sink took.
  std::string Transport() {
    // The earlier capture is removed first, so that a second call in the same test reads only the
    // mail of its own run.
    fs::remove(dir_ + "/smtp.out");
    std::string out;
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(Shell("'" QUILLORA_BINARY_DIR "/qlmail/qlmail' send", &out), 0) << out;
    return Read("smtp.out");
  }
  // The index counts from 1. The result is null when the item there is not a post.
  pim::PostItemPtr Post(long index) {
    return std::dynamic_pointer_cast<pim::PostItem>(projects_->Items()->Item(index));
  }
  bool Said(const std::string& words) {
    for (const auto& line : Transcript()) {
      if (Field(line, "message").find(words) != std::string::npos) return true;
    }
    return false;
  }

  pim::FolderPtr projects_;
  // Process ids as text, one for each StartServer call, ready to be put into the kill command.
  std::vector<std::string> pids_;
};

TEST_F(SendingE2E, FilesArePostedIntoAFolder) {
  std::string txt = Write("files/notes.txt", "Plain notes");
  std::string htm = Write("files/page.htm", "<b>Bold</b>");
  std::string doc = Write("files/Report.doc", "binary");
  std::string bare = Write("files/README", "no dot");
  // Five steps give four posts: README has no dot in its name and is not posted. The pattern
  // matches only Report.doc, so the third and fourth posts are both called Report. The folder name
  // is found in either case.
  ASSERT_EQ(
      RunSteps({"PostFile " + txt + " to Inbox.Projects", "Send " + htm + " to inbox.projects",
                "SendFile " + doc + " to Inbox.Projects", "Send " + bare + " to Inbox.Projects",
                "Send " + dir_ + "/files/*.doc to Inbox.Projects"}),
      0)
      << Read("output");
  ASSERT_EQ(projects_->Items()->Count(), 4);
  EXPECT_EQ(Post(1)->Subject(), "notes");
  EXPECT_EQ(Post(1)->Body(), "Plain notes");
  EXPECT_EQ(Post(1)->HTMLBody(), "") << "a text file sets no HTML body";
  EXPECT_EQ(Post(1)->Importance(), 2);
  EXPECT_EQ(Post(2)->Subject(), "page");
  EXPECT_EQ(Post(2)->HTMLBody(), "<b>Bold</b>");
  EXPECT_EQ(Post(3)->Subject(), "Report");
  // A file that is neither text nor a web page travels as an attachment with its bytes unchanged,
  // not as the body.
  ASSERT_EQ(Post(3)->Attachments()->Count(), 1);
  EXPECT_EQ(Post(3)->Attachments()->Item(1)->Data(), "binary");
  EXPECT_EQ(Post(4)->Subject(), "Report") << "a pattern sends the first file it finds";
}

TEST_F(SendingE2E, ItemsAreMovedOrRecordedInFolders) {
  auto received = Deliver("RE: Budget");
  auto meeting =
      std::dynamic_pointer_cast<pim::AppointmentItem>(App().CreateItem(pim::olAppointmentItem));
  meeting->SetSubject("Review");
  meeting->SetStart(DateSerial(2026, 12, 22, 14, 0));
  meeting->SetDuration(60);
  meeting->Save();
  // The order matters: the last step moves the mail out of the Inbox, so the journal and task
  // steps that also name LASTRECEIVED have to come before it.
  ASSERT_EQ(RunSteps({"Send LASTRECEIVED to JOURNAL", "Send NEWESTAPPOINTMENT to Journal",
                      "Send LASTRECEIVED to TASKS", "Send LASTRECEIVED to Inbox.Projects"}),
            0)
      << Read("output");
  // Mail into a mail folder is moved, not copied.
  EXPECT_EQ(Subjects(projects_), std::vector<std::string>{"RE: Budget"});
  EXPECT_EQ(Default(pim::olFolderInbox)->Items()->Count(), 0);
  auto journal = Default(pim::olFolderJournal)->Items();
  ASSERT_EQ(journal->Count(), 2);
  auto mail_entry = std::dynamic_pointer_cast<pim::JournalItem>(journal->Item(1));
  EXPECT_EQ(mail_entry->Type(), "E-mail message");
  // The journal entry drops the reply prefix, so "RE: Budget" becomes "Budget". The moved mail and
  // the new task keep the whole subject.
  EXPECT_EQ(mail_entry->Subject(), "Budget");
  EXPECT_EQ(mail_entry->ContactNames(), "Ann Smith");
  EXPECT_EQ(mail_entry->Start().serial, received->ReceivedTime().serial);
  ASSERT_EQ(mail_entry->Attachments()->Count(), 1);
  EXPECT_EQ(mail_entry->Attachments()->Item(1)->DisplayName(), "Budget");
  auto meeting_entry = std::dynamic_pointer_cast<pim::JournalItem>(journal->Item(2));
  EXPECT_EQ(meeting_entry->Type(), "Meeting");
  EXPECT_EQ(meeting_entry->Subject(), "Review");
  EXPECT_EQ(meeting_entry->Start().serial, DateSerial(2026, 12, 22, 14, 0).serial);
  // The start at 14:00 plus the 60 minutes set above gives 15:00.
  EXPECT_EQ(meeting_entry->End().serial, DateSerial(2026, 12, 22, 15, 0).serial);
  // The entry links to the appointment instead of holding a copy of it.
  EXPECT_EQ(meeting_entry->Attachments()->Item(1)->Type(), pim::olByReference);
  // Into a task folder: a new task with the message attached, open for the user.
  ASSERT_NE(App().ActiveInspector(), nullptr);
  auto task = App().ActiveInspector()->CurrentItem();
  EXPECT_EQ(task->ClassName(), "TaskItem");
  EXPECT_EQ(task->Subject(), "RE: Budget");
  EXPECT_EQ(task->Attachments()->Count(), 1);
}

TEST_F(SendingE2E, FilesPagesAndItemsAreSavedToDisk) {
  std::string web = WebServer();
  // The four pages cover the ways a title becomes a file name: a normal one with tags in mixed
  // case, none at all, one with path separators, and one that is too long.
  Write("site/titled.htm", "<html><TITLE>Quarterly Figures</title>numbers</html>");
  Write("site/untitled.htm", "<html>no title here</html>");
  Write("site/hostile.htm", "<TITLE>../../escaped</TITLE>");
  Write("site/long.htm", "<TITLE>" + std::string(70, 'L') + "</TITLE>");
  std::string txt = Write("files/notes.txt", "Plain notes");
  std::string doc = Write("files/Report.doc", "binary");
  auto mail = Deliver("Minutes");
  fs::create_directories(dir_ + "/out");
  // The folder must not be empty, because an empty folder is treated as a file name, as the last
  // step shows with "empty".
  Write("out/keep.txt", "the folder holds a file");
  fs::create_directories(dir_ + "/empty");
  ASSERT_EQ(
      RunSteps({"SaveURL " + web + "/titled.htm to " + dir_ + "/out",
                "SaveURL " + web + "/untitled.htm to " + dir_ + "/out/",
                "SaveURL " + web + "/hostile.htm to " + dir_ + "/out",
                "SaveURL " + web + "/long.htm to " + dir_ + "/out",
                "Send " + txt + " to " + dir_ + "/out", "Send " + doc + " to " + dir_ + "/out",
                "Send LASTRECEIVED to " + dir_ + "/out",
                "Send " + txt + " to " + dir_ + "/named.txt",
                "Send " + doc + " to " + dir_ + "/empty"}),
      0)
      << Read("output");
  // Seven steps write here, and keep.txt makes eight. Each "/" in a title turns into " - ", so
  // "../../escaped" stays a plain name inside the folder; 70 letters are cut to 60; a page without
  // a title is left with just ".htm". Capitals sort before small letters.
  EXPECT_EQ(FilesUnder(dir_ + "/out"),
            (std::vector<std::string>{
                ".. - .. - escaped.htm", ".htm", std::string(60, 'L') + ".htm", "Minutes.msg",
                "Quarterly Figures.htm", "Report.doc", "keep.txt", "notes.TXT"}));
  // A saved page gains a line end that the served page did not have, while the text file below is
  // copied byte for byte.
  EXPECT_EQ(Read("out/Quarterly Figures.htm"),
            "<html><TITLE>Quarterly Figures</title>numbers</html>\r\n");
  EXPECT_EQ(Read("out/notes.TXT"), "Plain notes");
  EXPECT_EQ(Read("named.txt"), "Plain notes");
  EXPECT_FALSE(fs::exists(dir_ + "/escaped.htm"));
  EXPECT_TRUE(FilesUnder(dir_ + "/empty").empty()) << "an empty folder is taken as a file name";
  std::string eml;
  // An independent converter has to be able to read the .msg file, which shows more than its
  // presence would.
  ASSERT_EQ(Shell("cd out && msgconvert --outfile - Minutes.msg", &eml), 0) << eml;
  EXPECT_NE(eml.find("Subject: Minutes"), std::string::npos) << eml;
  EXPECT_EQ(Subjects(Default(pim::olFolderInbox)), std::vector<std::string>{"Minutes"})
      << "saving keeps the item";
}

TEST_F(SendingE2E, AWebPageThatFailsLeavesNothingBehind) {
  std::string web = WebServer();
  auto started = std::chrono::steady_clock::now();
  // The steps fail in different ways: a page that never ends, saved and then posted, a port where
  // nothing listens, and a page the server does not have. The status is still 0, since a failed
  // fetch is told in a window and the script goes on.
  ASSERT_EQ(RunSteps({"SaveURL " + web + "/endless to " + dir_ + "/out.htm",
                      "PostURL " + web + "/endless to Inbox.Projects",
                      "Send http://127.0.0.1:1/closed to Inbox.Projects",
                      "SaveURL " + web + "/missing.htm to " + dir_ + "/missing.htm"}),
            0)
      << Read("output");
  // Measured in real time over all four steps, this limit shows that reading the endless page is
  // given up.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  EXPECT_FALSE(fs::exists(dir_ + "/out.htm"));
  EXPECT_FALSE(fs::exists(dir_ + "/missing.htm"));
  EXPECT_EQ(projects_->Items()->Count(), 0);
  int told = 0;
  for (const auto& line : Transcript()) {
    if (Field(line, "message").find("I need an Internet connection") != std::string::npos) {
      ++told;
      EXPECT_EQ(Field(line, "icon"), "Internet");
      EXPECT_EQ(Field(line, "sound"), "Error");
    }
  }
  // One window for each of the four failed steps.
  EXPECT_EQ(told, 4);
}

TEST_F(SendingE2E, MailGoesToRecipientsThroughTheTransport) {
  SmtpSink();
  std::string txt = Write("files/notes.txt", "Plain notes");
  // The list mixes a name with an address in angle brackets and bare addresses, with and without a
  // space after the semicolon.
  ASSERT_EQ(RunSteps({"Send " + txt +
                      " to Ann Smith <ann@example.com>; bob@example.org;carol@example.net"}),
            0)
      << Read("output");
  auto outbox = Default(pim::olFolderOutbox)->Items();
  // The mail waits in the Outbox until Transport runs the client; afterwards it is counted in Sent
  // Mail.
  ASSERT_EQ(outbox->Count(), 1);
  auto mail = std::dynamic_pointer_cast<pim::MailItem>(outbox->Item(1));
  EXPECT_EQ(mail->Subject(), "notes");
  EXPECT_EQ(mail->Importance(), 2);
  ASSERT_EQ(mail->Recipients()->Count(), 3);
  EXPECT_EQ(mail->Recipients()->Item(2)->Address(), "bob@example.org");
  std::string got = Transport();
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // capture begins with these lines: one envelope carrying all three recipients in the order
  // given.
  EXPECT_EQ(got.rfind("FROM <pat@example.com>\nTO <ann@example.com> <bob@example.org> "
                      "<carol@example.net>\n",
                      0),
            0u)
      << got;
  EXPECT_NE(got.find("Subject: notes"), std::string::npos);
  EXPECT_NE(got.find("Plain notes"), std::string::npos);
  EXPECT_EQ(Default(pim::olFolderSentMail)->Items()->Count(), 1);

  // A received mail is forwarded; plain text that names no file becomes the subject.
  Deliver("RE: Plans: 2027/Q1");
  ASSERT_EQ(
      RunSteps({"Send LASTRECEIVED to bob@example.org", "Send Lunch at noon? to bob@example.org"}),
      0);
  auto sent = Default(pim::olFolderOutbox)->Items();
  ASSERT_EQ(sent->Count(), 2);
  // The "RE: " goes, and ":" and "/" each become " - ". The space that followed the colon remains,
  // hence two spaces before 2027.
  EXPECT_EQ(sent->Item(1)->Subject(), "Plans -  2027 - Q1");
  EXPECT_NE(sent->Item(1)->Body().find("Hello."), std::string::npos);
  // The closing question mark is not kept in the subject.
  EXPECT_EQ(sent->Item(2)->Subject(), "Lunch at noon");
  EXPECT_EQ(sent->Item(2)->Attachments()->Count(), 0);
}

TEST_F(SendingE2E, ContactsAndAppointmentsTravelAsCardsOtherProgramsRead) {
  SmtpSink();
  auto ann = std::dynamic_pointer_cast<pim::ContactItem>(App().CreateItem(pim::olContactItem));
  ann->SetFullName("Ann Smith");
  ann->SetEmail1Address("ann@example.com");
  // The ampersand and the umlaut check that the card's text survives encoding on the way to the
  // other parser.
  ann->SetCompanyName("Smith & Söhne");
  ann->Save();
  auto meeting =
      std::dynamic_pointer_cast<pim::AppointmentItem>(App().CreateItem(pim::olAppointmentItem));
  meeting->SetSubject("Review");
  meeting->SetLocation("Room 4");
  meeting->SetStart(DateSerial(2026, 12, 22, 14, 0));
  meeting->SetDuration(90);
  meeting->Save();
  // Each item is sent and transported on its own, so each capture holds a single message.
  ASSERT_EQ(RunSteps({"Send NEWESTCONTACT to bob@example.org"}), 0) << Read("output");
  std::string card_mail = Transport();
  ASSERT_EQ(RunSteps({"Send NEWESTAPPOINTMENT to bob@example.org"}), 0) << Read("output");
  std::string meeting_mail = Transport();
  EXPECT_TRUE(FilesUnder(dir_ + "/home/work").empty()) << "the export files are gone";
  // The capture starts with the FROM and TO lines. The inner find gives the end of the first and
  // the outer one the end of the second, so what follows is the message itself.
  Write("card.eml", card_mail.substr(card_mail.find('\n', card_mail.find('\n') + 1) + 1));
  Write("meeting.eml",
        meeting_mail.substr(meeting_mail.find('\n', meeting_mail.find('\n') + 1) + 1));
  // Goes through the parts of the mail, skips those without a file name and reads the others as
  // cards. For an appointment it prints the minutes between start and end, so the 90 set above
  // must come back.
  Write("read.py",
        "import email, sys, vobject\n"
        "msg = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
        "for part in msg.walk():\n"
        "    name = part.get_filename()\n"
        "    if not name: continue\n"
        "    card = vobject.readOne(part.get_payload(decode=True).decode('utf-8'))\n"
        "    print(name)\n"
        "    if card.name == 'VCARD':\n"
        "        print(card.fn.value); print(card.email.value); print(card.org.value[0])\n"
        "    else:\n"
        "        ev = card.vevent\n"
        "        print(ev.summary.value); print(ev.location.value)\n"
        "        print(int((ev.dtend.value - ev.dtstart.value).total_seconds() // 60))\n");
  std::string out;
  // Named by its full path, so vobject has to be installed for this interpreter, whichever python3
  // comes first in the path.
  ASSERT_EQ(Shell("/usr/bin/python3 read.py card.eml", &out), 0) << out << card_mail;
  EXPECT_EQ(out, "Ann Smith.vcf\nAnn Smith\nann@example.com\nSmith & Söhne\n");
  ASSERT_EQ(Shell("/usr/bin/python3 read.py meeting.eml", &out), 0) << out << meeting_mail;
  EXPECT_EQ(out, "Review.vcs\nReview\nRoom 4\n90\n");
}

TEST_F(SendingE2E, AFileTheStoreCannotTakeIsNotLeftOutOfTheMailSilently) {
  // The mail used to go to its recipients without the file when the file could not be attached.
  const std::string bytes(3 << 20, 'r');
  std::string big = Write("files/report.pdf", bytes);
  ASSERT_EQ(Default(pim::olFolderOutbox)->Items()->Count(), 0);
  // Where the store keeps the bytes of large attachments, a file: it cannot take this one.
  std::string in_the_way = Write("home/pim/Outlook.db-attachments", "in the way");
  ASSERT_EQ(RunSteps({"Send " + big + " to ann@example.com"}), 0) << Read("output");
  EXPECT_EQ(Default(pim::olFolderOutbox)->Items()->Count(), 0) << "sent without its file";
  auto inspector = App().ActiveInspector();
  ASSERT_NE(inspector, nullptr) << "the mail is shown instead";
  EXPECT_EQ(inspector->CurrentItem()->Subject(), "report");
  EXPECT_EQ(inspector->CurrentItem()->Attachments()->Count(), 0);
  // Discarding the window leaves no unsent mail from the first half behind when the same step is
  // repeated.
  inspector->Close(pim::olDiscard);

  // Once the store can take it, the same step sends the file whole.
  fs::remove(in_the_way);
  ASSERT_EQ(RunSteps({"Send " + big + " to ann@example.com"}), 0) << Read("output");
  auto outbox = Default(pim::olFolderOutbox)->Items();
  ASSERT_EQ(outbox->Count(), 1);
  ASSERT_EQ(outbox->Item(1)->Attachments()->Count(), 1);
  EXPECT_EQ(outbox->Item(1)->Attachments()->Item(1)->FileName(), "report.pdf");
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both three-megabyte strings on a
  // mismatch.
  EXPECT_TRUE(outbox->Item(1)->Attachments()->Item(1)->Data() == bytes);
}

TEST_F(SendingE2E, TasksAreAssignedAndUnknownRecipientsAreShown) {
  auto task = App().CreateItem(pim::olTaskItem);
  task->SetSubject("Taxes");
  task->Save();
  // Three ways to end without sending: a task that is assigned, a "?" that asks for no recipient,
  // and a name that can't be resolved. In the last two the text names no file and so becomes the
  // subject.
  ASSERT_EQ(RunSteps({"Send NEWESTTASK to ann@example.com", "Send Draft this to ?",
                      "Send Call me to Nobody Known"}),
            0)
      << Read("output");
  EXPECT_EQ(Default(pim::olFolderOutbox)->Items()->Count(), 0) << "nothing was sent";
  std::vector<std::string> shown;
  // Takes the active window until none is left. The one opened last comes first, so inserting at
  // the front restores the order of the steps.
  for (auto inspector = App().ActiveInspector(); inspector; inspector = App().ActiveInspector()) {
    auto item = inspector->CurrentItem();
    shown.insert(shown.begin(), item->ClassName() + ":" + item->Subject() + ":" +
                                    std::to_string(item->Recipients()->Count()));
    // The loop depends on this: while a window stays open, it remains the active one and would be
    // read again.
    inspector->Close(pim::olDiscard);
  }
  // The task is assigned to the recipient, the "?" mail has none, the unknown one stays.
  EXPECT_EQ(shown, (std::vector<std::string>{"TaskItem:Taxes:1", "MailItem:Draft this:0",
                                             "MailItem:Call me:1"}));
}

}  // namespace
}  // namespace quillora::e2e
