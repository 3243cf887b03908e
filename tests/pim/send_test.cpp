// Sending through the Outbox, the transports, replies and forwards, recipients, attachments
// and the files items are saved as.
#include <chrono>
#include <optional>
#include <regex>
#include <thread>

#include "common/dates.h"
#include "pim/mime.h"
#include "pim/pim_helpers.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/shell.h"

namespace quillora::pim::testing {
namespace {

// Gives a test Bob's own address and name in the settings and one saved contact, Ann Smith, so
// that a mail addressed to the plain name "Ann Smith" can be resolved. SetUp leaves the transport
// setting alone; a test that needs a particular transport saves Client/Transport before it calls
// RunTransport.
class SendTest : public PimTest {
 protected:
  void SetUp() override {
    // The base setup goes first because the lines below already use app_.
    PimTest::SetUp();
    platform::SaveSetting("Quillora", "Client", "Address", "bob@example.com");
    platform::SaveSetting("Quillora", "General", "FullName", "Bob Jones");
    auto ann = std::dynamic_pointer_cast<ContactItem>(app_->CreateItem(olContactItem));
    ann->SetFullName("Ann Smith");
    ann->SetEmail1Address("ann@example.com");
    // Ann has to be saved, not just created: name lookups find her through the Contacts folder,
    // and later tests take her from there as Item(1).
    ann->Save();
  }
  // Returns an unsaved mail with a fixed two-line body. An empty `to` leaves the recipient list
  // empty, which is how a test gets a mail addressed to no one.
  MailItemPtr NewMail(const std::string& subject, const std::string& to) {
    auto mail = std::dynamic_pointer_cast<MailItem>(app_->CreateItem(olMailItem));
    mail->SetSubject(subject);
    mail->SetBody("Line one\nLine two");
    if (!to.empty()) mail->Recipients()->Add(to);
    return mail;
  }
  // Fetches the folder and its items again on each call, so the count reflects what Send or
  // RunTransport has just done.
  long Count(int folder) { return ns_->GetDefaultFolder(folder)->Items()->Count(); }
  // Starts the SMTP sink writing to `sink` and makes it the transport; its process id.
  std::optional<long> StartSink(const std::string& sink) {
    // With the last argument false the result is used as a process ID, which the caller kills
    // later; with true, as for kill, chmod and msgconvert, the program has finished when the call
    // returns.
    auto pid = platform::StartProgram(
        "python3", {std::string(QUILLORA_SOURCE_DIR) + "/tests/pim/smtp_sink.py", sink}, 1, false);
    if (!pid) return std::nullopt;
    std::optional<std::string> port;
    // The sink picks its port and reports it in a file beside its output, so the file may not
    // exist yet. 200 tries with 50 ms between them allow about 10 seconds before giving up.
    for (int i = 0; i < 200 && !port; ++i) {
      port = platform::ReadFile(sink + ".port");
      if (!port) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!port) return std::nullopt;
    // Can be written only once the port is known. RunTransport has to come after this call, or it
    // would use whatever transport was set before.
    platform::SaveSetting("Quillora", "Client", "Transport", "smtp://127.0.0.1:" + *port);
    return pid;
  }
};

TEST_F(SendTest, SendQueuesInTheOutboxAndTheTransportFilesInSentItems) {
  // The subject holds letters outside ASCII on purpose; they force the encoded header that is
  // looked for below.
  MailItemPtr mail = NewMail("Grüße", "Ann Smith");
  mail->Recipients()->Add("carol@example.com")->SetType(olCC);
  // Opens a window first, so that finding no active inspector after Send proves that Send closed
  // it.
  mail->Display();
  mail->Send();
  EXPECT_EQ(Count(olFolderOutbox), 1);
  EXPECT_EQ(Count(olFolderSentMail), 0);
  EXPECT_EQ(app_->ActiveInspector(), nullptr);  // sending closes the mail's window
  // The recipient was added by name and nothing here called Resolve, so Send itself looked up the
  // contact's address.
  EXPECT_EQ(mail->Recipients()->Item(1)->Address(), "ann@example.com");

  TransportResult result = RunTransport(*app_);
  EXPECT_EQ(result.sent, 1);
  EXPECT_TRUE(result.failed.empty());
  EXPECT_EQ(Count(olFolderOutbox), 0);
  // An ASSERT, because GetLast() below would have nothing to return for an empty folder.
  ASSERT_EQ(Count(olFolderSentMail), 1);
  auto sent = std::dynamic_pointer_cast<MailItem>(
      ns_->GetDefaultFolder(olFolderSentMail)->Items()->GetLast());
  EXPECT_TRUE(sent->Sent());
  // An exact time can be expected because the tests run on a set clock that stands at 9:00 on 21
  // December 2026; the Date header below shows the same moment.
  EXPECT_EQ(Value(sent->SentOn()).ToText(), "12/21/2026 9:00:00 AM");
  EXPECT_EQ(sent->SenderName(), "Bob Jones");

  // What would have been submitted: 7-bit, CRLF only, the subject encoded.
  auto filed = platform::ReadFile(home_ + "/pim/filed/" + sent->EntryID() + ".eml");
  ASSERT_TRUE(filed.has_value());
  // The loop variable must be unsigned: as a signed char, a byte of 128 or more would be negative
  // and pass the comparison.
  for (unsigned char c : *filed) ASSERT_LT(c, 128);
  // Looks for a line feed with some other character than a carriage return before it: "a\n"
  // matches and fails the test, "a\r\n" does not.
  EXPECT_FALSE(std::regex_search(*filed, std::regex("[^\r]\n")));
  // "=?" opens a MIME encoded word, the form a header needs to carry non-ASCII text in 7 bits.
  EXPECT_NE(filed->find("Subject: =?"), std::string::npos);
  EXPECT_NE(filed->find("Ann Smith <ann@example.com>"), std::string::npos);
  // Carol was added by bare address, so her line has no display name, while Ann's above has the
  // name from the contact.
  EXPECT_NE(filed->find("Cc: carol@example.com"), std::string::npos);
  EXPECT_NE(filed->find("Date: Mon, 21 Dec 2026 09:00:00 +0000"), std::string::npos) << *filed;
}

// Covers no recipient at all, a name that matches no contact, and an address without a domain.
// Send has to throw before it queues anything, which the Outbox count confirms.
TEST_F(SendTest, MailThatCannotBeAddressedStaysUnsent) {
  EXPECT_THROW(NewMail("No one", "")->Send(), Error);
  EXPECT_THROW(NewMail("Unknown", "Somebody Unknown")->Send(), Error);
  EXPECT_THROW(NewMail("Broken", "ann@")->Send(), Error);
  EXPECT_EQ(Count(olFolderOutbox), 0);

  // Pairs of what is typed and the address it must give. Contact names match without regard to
  // case, an address in capitals comes back in the contact's spelling, and both "Name <address>"
  // and a bare address resolve without any contact.
  const std::pair<const char*, const char*> resolves[] = {
      {"ann smith", "ann@example.com"},
      {"ANN@example.com", "ann@example.com"},
      {"Dave <dave@example.org>", "dave@example.org"},
      {"eve@example.net", "eve@example.net"},
  };
  for (const auto& [name, address] : resolves) {
    MailItemPtr mail = NewMail("x", name);
    RecipientPtr r = mail->Recipients()->Item(1);
    EXPECT_TRUE(r->Resolve()) << name;
    EXPECT_EQ(r->Address(), address) << name;
    EXPECT_EQ(r->AddressEntry()->Address(), address) << name;
  }
  // An unresolved name makes ResolveAll return false, whereas Send throws for it.
  EXPECT_FALSE(NewMail("x", "Nobody")->Recipients()->ResolveAll());
}

TEST_F(SendTest, FailedSubmissionsLeaveTheMailInTheOutbox) {
  // Relies on nothing listening on port 1 of the local machine, so the connection fails without
  // needing a server.
  platform::SaveSetting("Quillora", "Client", "Transport", "smtp://127.0.0.1:1");
  NewMail("Closed port", "Ann Smith")->Send();
  TransportResult result = RunTransport(*app_);
  EXPECT_EQ(result.sent, 0);
  ASSERT_EQ(result.failed.size(), 1u);
  // The failure line has to name the mail by its subject, so that the user can tell which one is
  // stuck.
  EXPECT_NE(result.failed[0].find("Closed port"), std::string::npos);
  EXPECT_EQ(Count(olFolderOutbox), 1);

  // A transport that cannot be used at all. Nothing new is sent here: the second run picks up the
  // same queued mail, reports one failure for it and leaves it queued again.
  platform::SaveSetting("Quillora", "Client", "Transport", "carrier-pigeon");
  EXPECT_EQ(RunTransport(*app_).failed.size(), 1u);
  EXPECT_EQ(Count(olFolderOutbox), 1);
}

// Checks the envelope and the message as the server receives them. The sink writes a FROM line, a
// TO line and then the message as it came.
TEST_F(SendTest, SmtpSubmitsToTheConfiguredServer) {
  std::string sink = home_ + "/smtp.out";
  auto pid = platform::StartProgram(
      "python3", {std::string(QUILLORA_SOURCE_DIR) + "/tests/pim/smtp_sink.py", sink}, 1, false);
  ASSERT_TRUE(pid.has_value());
  std::optional<std::string> port;
  // 100 tries with 50 ms between them wait about 5 seconds for the sink's port file.
  for (int i = 0; i < 100 && !port; ++i) {
    port = platform::ReadFile(sink + ".port");
    if (!port) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(port.has_value());
  platform::SaveSetting("Quillora", "Client", "Transport", "smtp://127.0.0.1:" + *port);
  MailItemPtr mail = NewMail("Over SMTP", "Ann Smith");
  // A blind copy must reach the server as an envelope recipient while the message itself says
  // nothing of it; the checks on the TO line and on "Bcc" cover the two halves.
  mail->Recipients()->Add("Dan <dan@example.org>")->SetType(olBCC);
  mail->Send();
  TransportResult result = RunTransport(*app_);
  platform::StartProgram("kill", {std::to_string(*pid)}, 1, true);
  EXPECT_EQ(result.sent, 1) << (result.failed.empty() ? "" : result.failed[0]);
  std::string got = platform::ReadFile(sink).value_or("");
  // rfind with position 0 can match only at the very start, so comparing its result with 0 is a
  // "starts with" test.
  EXPECT_EQ(got.rfind("FROM <bob@example.com>\nTO <ann@example.com> <dan@example.org>\n", 0), 0u)
      << got;
  EXPECT_NE(got.find("Subject: Over SMTP\r\n"), std::string::npos);
  EXPECT_EQ(got.find("Bcc"), std::string::npos);
  EXPECT_EQ(Count(olFolderSentMail), 1);
}

TEST_F(SendTest, SmtpTakesAnAttachmentLargerThanWhatIsHeldAtOnceWhole) {
  // The message is written while it is submitted, its attachment read from the store piece by
  // piece: what arrives must still be the whole file, byte for byte, and the mail filed as sent.
  std::string bytes(3 * 1024 * 1024 + 12345, '\0');
  // A fixed seed gives the same bytes on every run. The arithmetic is unsigned so that it wraps
  // around on overflow, which for a signed type would be undefined.
  unsigned state = 7;
  // Keeps bits 16 to 23 of the state, because the lowest bits of such a generator repeat after
  // very few steps. The length, 3158073, is odd, so no power-of-two piece size divides it and the
  // last piece read is a short one.
  for (char& c : bytes) c = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
  std::string file = home_ + "/large.bin";
  ASSERT_TRUE(platform::WriteFileAtomic(file, bytes));
  std::string sink = home_ + "/smtp.out";
  auto pid = StartSink(sink);
  ASSERT_TRUE(pid.has_value());
  MailItemPtr mail = NewMail("Large", "Ann Smith");
  mail->Attachments()->Add(file);
  mail->Send();
  TransportResult result = RunTransport(*app_);
  // Stops the sink before the first ASSERT that follows, since a failing ASSERT leaves the test at
  // once and would leave the process running.
  platform::StartProgram("kill", {std::to_string(*pid)}, 1, true);
  ASSERT_EQ(result.sent, 1) << (result.failed.empty() ? "" : result.failed[0]);
  std::string got = platform::ReadFile(sink).value_or("");
  size_t header = got.find("\n", got.find("\nTO ") + 1);
  ASSERT_NE(header, std::string::npos);
  ItemData parsed = ParseMessage(got.substr(header + 1));
  ASSERT_EQ(parsed.attachments.size(), 1u);
  EXPECT_EQ(parsed.attachments[0].file_name, "large.bin");
  // Compares inside EXPECT_TRUE, because EXPECT_EQ would print both three-megabyte strings on a
  // mismatch.
  EXPECT_TRUE(parsed.attachments[0].data == bytes) << "the attachment arrived changed";
  EXPECT_EQ(Count(olFolderSentMail), 1);
}

// Puts a small shell script in the place of sendmail; it records its arguments and its standard
// input in two files, which are then compared with what a real sendmail would need.
TEST_F(SendTest, SendmailGetsTheMessageOnItsInputAndTheAddressesAsArguments) {
  std::string program = home_ + "/bin/sendmail";
  platform::CreateFolderPath(home_ + "/bin");
  platform::WriteFileAtomic(
      program,
      "#!/bin/sh\necho \"$@\" > \"$QUILLORA_HOME/args\"\ncat > \"$QUILLORA_HOME/message\"\n");
  // The script must be executable before RunTransport starts it, so this waits for chmod to
  // finish.
  platform::StartProgram("chmod", {"755", program}, 1, true);
  platform::SaveSetting("Quillora", "Client", "Transport", program);
  MailItemPtr mail = NewMail("Via sendmail", "Ann Smith");
  mail->Recipients()->Add("hidden@example.com")->SetType(olBCC);
  mail->Send();
  TransportResult result = RunTransport(*app_);
  EXPECT_EQ(result.sent, 1) << (result.failed.empty() ? "" : result.failed[0]);
  // "--" ends the options, so that nothing after it can be read as one, and -i keeps a line with a
  // single dot from ending the message. The blind copy recipient appears here because the header
  // does not carry it.
  EXPECT_EQ(platform::ReadFile(home_ + "/args").value_or(""),
            "-i -- ann@example.com hidden@example.com\n");
  std::string message = platform::ReadFile(home_ + "/message").value_or("");
  EXPECT_NE(message.find("Subject: Via sendmail\r\n"), std::string::npos);
  EXPECT_EQ(message.find("hidden@example.com"), std::string::npos);  // Bcc stays off the header
}

TEST_F(SendTest, ASendmailThatRefusesOrIsMissingLeavesTheMailInTheOutboxWithOneLine) {
  struct Case {
    const char* script;  // the program's text; null: no such program
    const char* want;    // in the failure line
  };
  // The second script reads all its input before it exits, so writing succeeds and the exit status
  // is what gets reported; the third one makes the writing itself fail.
  const Case cases[] = {
      {nullptr, "cannot start "},
      {"#!/bin/sh\ncat >/dev/null\nexit 3\n", "did not take the mail: it exited with status 3"},
      // It ends without reading a message larger than a pipe holds: a failure, not a SIGPIPE.
      {"#!/bin/sh\nexit 0\n", "did not take the mail: cannot write its input"},
  };
  std::string program = home_ + "/bin/sendmail";
  platform::CreateFolderPath(home_ + "/bin");
  platform::SaveSetting("Quillora", "Client", "Transport", program);
  for (const auto& c : cases) {
    // Removes the script of the case before, so that the null case finds no program and the others
    // write a fresh one.
    platform::DeleteFile(program);
    if (c.script) {
      platform::WriteFileAtomic(program, c.script);
      platform::StartProgram("chmod", {"755", program}, 1, true);
    }
    MailItemPtr mail = NewMail("Refused", "Ann Smith");
    // 1 << 20 is 1048576 characters, far more than the 64 KiB a Linux pipe holds by default, so
    // the message cannot simply vanish into the pipe of a program that never reads.
    mail->SetBody(std::string(1 << 20, 'x'));
    mail->Send();
    TransportResult result = RunTransport(*app_);
    EXPECT_EQ(result.sent, 0) << c.want;
    ASSERT_EQ(result.failed.size(), 1u) << c.want;
    EXPECT_NE(result.failed[0].find(c.want), std::string::npos) << result.failed[0];
    EXPECT_EQ(result.failed[0].find('\n'), std::string::npos) << result.failed[0];
    // Takes the refused mail out of the Outbox. Left there, it would be tried again in the next
    // case, and the failure list would have two entries instead of one.
    mail->Delete();
  }
  EXPECT_EQ(Count(olFolderSentMail), 0);
}

TEST_F(SendTest, RepliesAndForwards) {
  // Bob, the user from SetUp, is among the To recipients, next to Dan, with Carol on Cc and one
  // attached file. This lets ReplyAll show whom it leaves out, and Reply and Forward show what
  // they do with attachments.
  MailItemPtr original = DeliverMessage(
      *app_,
      "From: Ann Smith <ann@example.com>\r\nTo: Bob Jones <bob@example.com>, Dan "
      "<dan@example.com>\r\nCc: Carol <carol@example.com>\r\nSubject: Plans\r\n"
      "Date: Mon, 21 Dec 2026 08:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: "
      "multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nShall we "
      "meet?\r\n--b\r\nContent-Type: text/plain; name=agenda.txt\r\nContent-Disposition: "
      "attachment; filename=agenda.txt\r\n\r\n1. Lunch\r\n--b--\r\n");

  MailItemPtr reply = original->Reply();
  EXPECT_EQ(reply->Subject(), "RE: Plans");
  EXPECT_EQ(reply->To(), "Ann Smith");
  // A reply is a new item that has not been saved, so it has no entry ID yet.
  EXPECT_EQ(reply->EntryID(), "");
  EXPECT_NE(reply->Body().find("-----Original Message-----"), std::string::npos);
  EXPECT_NE(reply->Body().find("From: Ann Smith"), std::string::npos);
  EXPECT_NE(reply->Body().find("Shall we meet?"), std::string::npos);
  // A reply quotes the text but drops the files; the forward below keeps them.
  EXPECT_EQ(reply->Attachments()->Count(), 0);
  EXPECT_EQ(reply->ConversationTopic(), "Plans");

  MailItemPtr all = original->ReplyAll();
  EXPECT_EQ(all->To(), "Ann Smith; Dan");  // not the user himself
  EXPECT_EQ(all->CC(), "Carol");

  MailItemPtr forward = original->Forward();
  EXPECT_EQ(forward->Subject(), "FW: Plans");
  EXPECT_EQ(forward->Recipients()->Count(), 0);
  ASSERT_EQ(forward->Attachments()->Count(), 1);
  // The line break before the closing boundary belongs to the boundary in MIME, so the
  // attachment's data ends right after "Lunch".
  EXPECT_EQ(forward->Attachments()->Item(1)->Data(), "1. Lunch");
  // Prefixes are put in front of the ones already there, while the conversation topic stays the
  // bare subject.
  EXPECT_EQ(forward->Reply()->Subject(), "RE: FW: Plans");
  EXPECT_EQ(forward->ConversationTopic(), "Plans");

  // A forward starts without recipients, and Send throws for such a mail.
  forward->Recipients()->Add("dan@example.com");
  forward->Send();
  ItemPtr queued = ns_->GetDefaultFolder(olFolderOutbox)->Items()->GetLast();
  // Reads the file from the queued item, so the attachment taken over from the received mail must
  // have been stored with the forward as well.
  EXPECT_EQ(queued->Attachments()->Item(1)->Data(), "1. Lunch");
}

TEST_F(SendTest, AttachmentsByValueByReferenceAndOfItems) {
  std::string file = home_ + "/notes.txt";
  platform::WriteFileAtomic(file, "some notes");
  MailItemPtr mail = NewMail("With files", "Ann Smith");
  // Position 65535 lies far beyond the body and comes back as the place just after its last
  // character, so a 17-character body gives 18. The reference below asks for 3, which is inside
  // the body and is kept.
  mail->Attachments()->Add(file, olByValue, 65535, "My notes");
  mail->Attachments()->Add(file, olByReference, 3);
  mail->Attachments()->Add(ns_->GetDefaultFolder(olFolderContacts)->Items()->Item(1));
  // The failed Add must leave nothing behind: the count after the reload is 3, not 4.
  EXPECT_THROW(mail->Attachments()->Add(home_ + "/missing.txt"), Error);
  mail->Save();
  // Changing the file after the save tells the two kinds apart: the attachment by value still has
  // "some notes", and the one by reference gives "changed".
  platform::WriteFileAtomic(file, "changed");

  ItemPtr again = ns_->GetItemFromID(mail->EntryID());
  auto list = again->Attachments();
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->Item(1)->DisplayName(), "My notes");
  EXPECT_EQ(list->Item(1)->FileName(), "notes.txt");
  EXPECT_EQ(list->Item(1)->Data(), "some notes");
  EXPECT_EQ(list->Item(1)->Position(), static_cast<long>(again->Body().size()) + 1);
  EXPECT_EQ(list->Item(2)->Type(), olByReference);
  EXPECT_EQ(list->Item(2)->Position(), 3);
  EXPECT_EQ(list->Item(2)->PathName(), file);
  std::string copy = home_ + "/copy.txt";
  // For a reference, SaveAsFile reads the file at its path now, not as it was when it was
  // attached.
  list->Item(2)->SaveAsFile(copy);
  EXPECT_EQ(platform::ReadFile(copy).value_or(""), "changed");
  EXPECT_EQ(list->Item(3)->DisplayName(), "Ann Smith");
  EXPECT_NE(list->Item(3)->Data().find("ann@example.com"), std::string::npos);

  // Positions start at 1 and close up after a removal, so the reference that was second is first
  // when the item is read back.
  list->Remove(1);
  again->Save();
  EXPECT_EQ(ns_->GetItemFromID(mail->EntryID())->Attachments()->Count(), 2);
  EXPECT_EQ(ns_->GetItemFromID(mail->EntryID())->Attachments()->Item(1)->Type(), olByReference);
}

TEST_F(SendTest, SaveAsWritesTextVCardAndVCalendar) {
  ItemPtr ann = ns_->GetDefaultFolder(olFolderContacts)->Items()->Item(1);
  std::string vcf = home_ + "/ann.vcf";
  ann->SaveAs(vcf, olVCard);
  std::string card = platform::ReadFile(vcf).value_or("");
  // N holds the last name before the first name, although only the full name "Ann Smith" was set
  // in SetUp.
  EXPECT_EQ(card.rfind("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Smith;Ann\r\nFN:Ann Smith\r\n", 0), 0u);
  EXPECT_NE(card.find("EMAIL;PREF;INTERNET:ann@example.com\r\n"), std::string::npos);
  EXPECT_NE(card.find("END:VCARD\r\n"), std::string::npos);

  auto appt = std::dynamic_pointer_cast<AppointmentItem>(app_->CreateItem(olAppointmentItem));
  appt->SetSubject("Café");
  appt->SetLocation("Room 1");
  // ParseDate returns an optional; it is dereferenced unchecked because the literal is a valid
  // date.
  appt->SetStart(*ParseDate("12/24/2026 10:00 AM"));
  appt->Save();
  std::string vcs = home_ + "/appt.vcs";
  appt->SaveAs(vcs, olVCal);
  std::string cal = platform::ReadFile(vcs).value_or("");
  EXPECT_NE(cal.find("BEGIN:VCALENDAR\r\n"), std::string::npos);
  EXPECT_NE(cal.find("VERSION:1.0\r\n"), std::string::npos);
  EXPECT_NE(cal.find("DTSTART:20261224T100000Z\r\n"), std::string::npos);
  // No end was set: the default length of 30 minutes turns a 10:00 start into 10:30.
  EXPECT_NE(cal.find("DTEND:20261224T103000Z\r\n"), std::string::npos);
  // The accented letter is the two bytes C3 A9 in UTF-8, and quoted-printable writes them as
  // =C3=A9.
  EXPECT_NE(cal.find("SUMMARY;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Caf=C3=A9\r\n"),
            std::string::npos);

  std::string txt = home_ + "/mail.txt";
  MailItemPtr mail = DeliverMessage(*app_, Message("Text me", "The body."));
  mail->SaveAs(txt, olTXT);
  std::string text = platform::ReadFile(txt).value_or("");
  EXPECT_NE(text.find("Subject:\tText me\r\n"), std::string::npos);
  EXPECT_NE(text.find("The body."), std::string::npos);
  mail->SaveAs(home_ + "/mail.rtf", olRTF);
  EXPECT_EQ(platform::ReadFile(home_ + "/mail.rtf").value_or("").rfind("{\\rtf1", 0), 0u);

  // The message file is read back by another program's reader of the format.
  MailItemPtr report =
      DeliverMessage(*app_, platform::ReadFile(Corpus("nested_attachments.eml")).value_or(""));
  std::string msg = home_ + "/report.msg";
  report->SaveAs(msg, olMSG);
  // msgconvert need not be installed. Without it this test shows only that saving as olMSG does
  // not throw.
  if (!platform::FindProgram("msgconvert").empty()) {
    std::string eml = home_ + "/report.eml";
    EXPECT_EQ(platform::StartProgram("msgconvert", {"--outfile", eml, msg}, 1, true), 0);
    std::string back = platform::ReadFile(eml).value_or("");
    EXPECT_NE(back.find("Subject: Report with files"), std::string::npos) << back;
    EXPECT_NE(back.find("From: Dan <dan@example.com>"), std::string::npos);
    EXPECT_NE(back.find("See the attached report."), std::string::npos);
    EXPECT_NE(back.find("filename=report.csv"), std::string::npos);
    EXPECT_NE(back.find("YSxiCjEsMg=="), std::string::npos);  // the attachment's bytes, a,b 1,2
  }
  // The .msg and the text formats are both tried with a folder that does not exist, here and
  // below.
  EXPECT_THROW(mail->SaveAs(home_ + "/no/such/folder/x.msg", olMSG), Error);

  // The folder exists this time, so it is the pairing that fails: a mail cannot be a vCard, nor a
  // contact a vCalendar.
  EXPECT_THROW(mail->SaveAs(home_ + "/x.vcf", olVCard), Error);
  EXPECT_THROW(ann->SaveAs(home_ + "/x.vcs", olVCal), Error);
  EXPECT_THROW(mail->SaveAs(home_ + "/no/such/folder/x.txt", olTXT), Error);
  // 42 is not a known format number, and it throws rather than falling back to some default.
  EXPECT_THROW(mail->SaveAs(home_ + "/x", 42), Error);
}

}  // namespace
}  // namespace quillora::pim::testing
