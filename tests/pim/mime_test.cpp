// Delivery of real and malformed mail into the Inbox.
#include "pim/mime.h"

#include <fstream>
#include <sstream>

#include "common/dates.h"
#include "pim/pim_helpers.h"
#include "platform/files.h"

namespace quillora::pim::testing {
namespace {

using MimeTest = PimTest;

// Feeds raw message bytes to DeliverMessage and ImportMail, then checks the stored items,
// attachments and folder counts. Corpus gives a path, Read turns it into bytes, and the mail that
// comes back is compared with a table or looked up again through ns_. The malformed and oversized
// messages are built in memory rather than kept as files. The MimeTest cases start from the
// fixture's empty home, so absolute item counts hold. The two MessageReader tests at the end use
// no fixture and check the hand-over between a writer thread and its reader.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The collection counts from 1, so the loop runs from 1 up to and including Count(). The order is
// kept, since the corpus table compares whole lists.
std::vector<std::string> AttachmentNames(Item& item) {
  std::vector<std::string> names;
  for (long i = 1; i <= item.Attachments()->Count(); ++i)
    names.push_back(item.Attachments()->Item(i)->FileName());
  return names;
}

// Subject, sender and attachments must match exactly, while body_has and html_has need only occur
// somewhere in the text. An empty html_has is found at position 0 of any string, so such a row
// says nothing about the HTML body.
struct CorpusCase {
  const char* file;
  const char* subject;
  const char* sender;
  const char* body_has;
  const char* html_has;
  std::vector<std::string> attachments;
};

TEST_F(MimeTest, CorpusMessagesAreStoredAsWellAsTheyCanBe) {
  // The order and number of rows matter below: the folder count is tied to six deliveries, and the
  // first row is the one picked out again as Item(1).
  const CorpusCase cases[] = {
      {"encoded_headers.eml",
       "Café meeting on Friday",
       "Renée François",
       "Let\xE2\x80\x99s meet at the café",
       "",
       {}},
      {"alternative.eml", "Weekly digest", "News Desk", "Plain digest text.", "<b>digest</b>", {}},
      {"nested_attachments.eml",
       "Report with files",
       "Dan",
       "See the attached report.",
       "<i>report</i>",
       {"report.csv", "passwd", "notes.txt", "Earlier note.eml"}},
      {"eight_bit_header.eml", "Grüße aus Köln", "Müller", "ohne Zeichensatz: äöü", "", {}},
      {"missing_boundary.eml", "Broken multipart", "Eve", "This text must not be lost.", "", {}},
      {"no_blank_line.eml",
       "No blank line",
       "Frank",
       "This line follows the header directly.",
       "",
       {}},
  };
  for (const auto& c : cases) {
    MailItemPtr mail;
    // One refused message is reported under its file name and the remaining rows still run. The
    // continue is needed because mail is still null at that point.
    try {
      mail = DeliverMessage(*app_, Read(Corpus(c.file)));
    } catch (const Error& e) {
      ADD_FAILURE() << c.file << ": " << e.what();
      continue;
    }
    EXPECT_EQ(mail->Subject(), c.subject) << c.file;
    EXPECT_EQ(mail->SenderName(), c.sender) << c.file;
    EXPECT_NE(mail->Body().find(c.body_has), std::string::npos) << c.file << ": " << mail->Body();
    EXPECT_NE(mail->HTMLBody().find(c.html_has), std::string::npos) << c.file;
    EXPECT_EQ(AttachmentNames(*mail), c.attachments) << c.file;
    EXPECT_EQ(mail->Parent()->Name(), "Inbox");
    EXPECT_TRUE(mail->UnRead());
    EXPECT_FALSE(IsNoDate(mail->ReceivedTime()));
  }
  // One item for each row of the table: a lower count means a message was lost, a higher one that
  // it was stored twice.
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderInbox)->Items()->Count(), 6);

  MailItemPtr first =
      std::dynamic_pointer_cast<MailItem>(ns_->GetDefaultFolder(olFolderInbox)->Items()->Item(1));
  // A recipient with a display name is shown by that name, one without by the bare address, joined
  // with "; ".
  EXPECT_EQ(first->To(), "Bob Jones; carol@example.com");
  EXPECT_EQ(first->CC(), "Jürgen");
  EXPECT_EQ(first->SenderEmailAddress(), "renee@example.org");
  // 9:30 at -05:00 is 14:30 in this test's time zone (UTC).
  EXPECT_EQ(Value(first->SentOn()).ToText(), "12/15/2026 2:30:00 PM");
}

TEST_F(MimeTest, AttachmentContentsAndSafeNames) {
  MailItemPtr mail = DeliverMessage(*app_, Read(Corpus("nested_attachments.eml")));
  // The item is looked up by its EntryID instead of using the returned pointer, so the attachment
  // is reached the way a later caller would reach it.
  ItemPtr again = ns_->GetItemFromID(mail->EntryID());
  // Positions start at 1, so this is the second name in the corpus table's list for this message,
  // "passwd".
  auto attachment = again->Attachments()->Item(2);
  EXPECT_EQ(attachment->Data(), "hello");
  std::string target = home_ + "/saved.bin";
  attachment->SaveAsFile(target);
  // A file that could not be read becomes "", which fails the comparison instead of dereferencing
  // an empty result.
  EXPECT_EQ(platform::ReadFile(target).value_or(""), "hello");

  // Pairs of a name as the sender gave it and the name expected back. Folders are cut at either
  // kind of slash, leading dots go, and characters such as a colon or question mark are dropped,
  // so "re:port?.txt" becomes "report.txt". When nothing is left, as with "...", the result is
  // "attachment".
  const std::pair<const char*, const char*> names[] = {
      {"../x", "x"},
      {"a/b", "b"},
      {"..\\..\\win.ini", "win.ini"},
      {"...", "attachment"},
      {"", "attachment"},
      {".hidden", "hidden"},
      {"re:port?.txt", "report.txt"},
      {"plain.txt", "plain.txt"},
      {".. .e\"e?.", "ee"},  // dots behind a blank once kept a leading dot
  };
  for (const auto& [in, out] : names) EXPECT_EQ(SafeFileName(in), out) << in;
}

TEST_F(MimeTest, WhatIsNotMailIsRefusedAndNothingIsStored) {
  const char* refused[] = {"", "   \r\n", "just some words\nwithout any header\n"};
  for (const char* bytes : refused) EXPECT_THROW(DeliverMessage(*app_, bytes), Error) << bytes;
  // A throw alone would not show that the Inbox stayed untouched, so the count is checked after
  // the three refusals.
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderInbox)->Items()->Count(), 0);
}

TEST_F(MimeTest, DeeplyNestedPartsAndLargeAttachments) {
  std::string nested = "From: a@example.com\nSubject: Deep\nMIME-Version: 1.0\n";
  // Each round ends a header with a blank line and opens a part, whose own header is begun by the
  // next round. The first Content-Type continues the message header above, which is why that
  // string ends without a blank line.
  for (int i = 0; i < 200; ++i) {
    nested += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\n\n--b" +
              std::to_string(i) + "\n";
  }
  nested += "Content-Type: text/plain\n\nAt the bottom.\n";
  // Boundaries are closed from the innermost outwards, b199 first and b0 last, or the nesting
  // would not be well formed.
  for (int i = 199; i >= 0; --i) nested += "--b" + std::to_string(i) + "--\n";
  MailItemPtr deep = DeliverMessage(*app_, nested);
  EXPECT_EQ(deep->Subject(), "Deep");
  EXPECT_NE(deep->Body().find("At the bottom."), std::string::npos);

  std::string payload(50 * 1024 * 1024, 'x');
  // One byte in every 4096 is changed, so that a lost or swapped block shows up. The offsets 0,
  // 4096 and 8192 leave 0, 14 and 2 when divided by 26, giving 'a', 'o' and 'c'.
  for (size_t i = 0; i < payload.size(); i += 4096) payload[i] = static_cast<char>('a' + i % 26);
  std::string encoded;
  static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Three bytes form 24 bits, written as four characters of 6 bits. The payload has 52,428,800
  // bytes, which leaves two over after the last full group, so the text ends in a single '='.
  for (size_t i = 0; i < payload.size(); i += 3) {
    unsigned n = static_cast<unsigned char>(payload[i]) << 16;
    if (i + 1 < payload.size()) n |= static_cast<unsigned char>(payload[i + 1]) << 8;
    if (i + 2 < payload.size()) n |= static_cast<unsigned char>(payload[i + 2]);
    encoded += b64[(n >> 18) & 63];
    encoded += b64[(n >> 12) & 63];
    encoded += i + 1 < payload.size() ? b64[(n >> 6) & 63] : '=';
    encoded += i + 2 < payload.size() ? b64[n & 63] : '=';
    // The 19th group of a line has index 18, and 19 groups of 4 characters make 76, the longest
    // base64 line MIME allows.
    if ((i / 3) % 19 == 18) encoded += "\n";
  }
  std::string big =
      "From: a@example.com\nSubject: Big\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=\"x\"\n\n--x\nContent-Type: text/plain\n\nSee "
      "attachment.\n--x\nContent-Type: application/octet-stream\nContent-Disposition: attachment; "
      "filename=\"big.bin\"\nContent-Transfer-Encoding: base64\n\n" +
      encoded + "\n--x--\n";
  MailItemPtr mail = DeliverMessage(*app_, big);
  ItemPtr again = ns_->GetItemFromID(mail->EntryID());
  ASSERT_EQ(again->Attachments()->Count(), 1);
  EXPECT_EQ(again->Attachments()->Item(1)->FileName(), "big.bin");
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 50 MiB strings on a failure.
  EXPECT_TRUE(again->Attachments()->Item(1)->Data() == payload);
}

TEST_F(MimeTest, ImportReadsMaildirsAndEmlFolders) {
  std::string maildir = home_ + "/Maildir";
  for (const char* sub : {"/cur", "/new", "/tmp"}) platform::CreateFolderPath(maildir + sub);
  // In a Maildir, the part after ":2," holds flags, and S marks a message as seen. The name must
  // still be accepted as a message file.
  platform::WriteFileAtomic(maildir + "/cur/1.host:2,S", Message("old one"));
  platform::WriteFileAtomic(maildir + "/new/2.host", Message("new one"));
  platform::WriteFileAtomic(maildir + "/new/3.host", "not mail at all");
  // A Maildir's tmp holds messages still being written, so this one must be neither delivered nor
  // listed as refused, although its text is valid.
  platform::WriteFileAtomic(maildir + "/tmp/4.host", Message("half written"));
  ImportResult result = ImportMail(*app_, maildir);
  EXPECT_EQ(result.delivered, 2);
  ASSERT_EQ(result.refused.size(), 1u);
  EXPECT_NE(result.refused[0].find("3.host"), std::string::npos);
  EXPECT_EQ(Subjects(ns_->GetDefaultFolder(olFolderInbox)->Items()),
            (std::vector<std::string>{"old one", "new one"}));

  // The second import names a target folder, and its six messages must arrive there and not in the
  // Inbox. The source is a plain folder of .eml files without cur or new.
  FolderPtr archive = ns_->GetDefaultFolder(olFolderInbox)->Folders()->Add("Archive");
  result = ImportMail(*app_, std::string(QUILLORA_SOURCE_DIR) + "/tests/corpora/mail", archive);
  EXPECT_EQ(result.delivered, 6);
  EXPECT_EQ(archive->Items()->Count(), 6);
  EXPECT_THROW(ImportMail(*app_, home_ + "/missing"), Error);
}

// A message written on its own thread while it is read: what was handed over is read in order,
// a writer's failure reaches the reader after it, and a reader that goes early never leaves the
// writer waiting for room.
TEST(MessageReaderTest, GivesWhatWasWrittenThenTheWritersError) {
  std::string written;
  // The callback runs on the writer's thread. It hands over about 630 KB, many times the 10,000
  // byte buffer, and then throws, so data and failure are both on their way while the reader is
  // reading.
  MessageReader reader([&written](const MessagePieces& take) {
    for (int i = 0; i < 3000; ++i) {
      std::string line = "line " + std::to_string(i) + std::string(200, '.') + "\r\n";
      written += line;  // only this thread touches it until the reader has seen the end
      if (!take(line)) return;
    }
    throw Error("the disk went away");
  });
  std::string read;
  char buffer[10000];
  try {
    while (size_t n = reader.Read(buffer, sizeof buffer)) read.append(buffer, n);
    // Reached only if Read returned 0, which would make the failed writer look like a normal end
    // of the message.
    ADD_FAILURE() << "the writer's failure was not reported";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "the disk went away");
  }
  // Whole pieces come before the failure; the piece the writer was filling is dropped with it.
  EXPECT_GT(read.size(), written.size() / 2);
  // What was read must be a prefix of what was written. Full equality cannot be asked for, since
  // the last unfinished piece is dropped.
  EXPECT_TRUE(written.compare(0, read.size(), read) == 0) << "read out of order or changed";
}

TEST(MessageReaderTest, AReaderThatGoesEarlyStopsTheWriter) {
  // Both variables are changed on the writer's thread without a lock. They are read only after the
  // inner block has destroyed the reader, which relies on its destructor waiting for the writer to
  // finish.
  size_t offered = 0;
  bool refused = false;
  {
    MessageReader reader([&](const MessagePieces& take) {
      std::string chunk(64 * 1024, 'x');
      // The 1 GiB cap ends the test even if take never returns false. The refused chunk is counted
      // too, since offered grows before the call.
      while (offered < (size_t{1} << 30)) {
        offered += chunk.size();
        if (!take(chunk)) {
          refused = true;
          return;
        }
      }
    });
    char byte;
    // Reading one byte proves that the writer has started and handed something over before the
    // reader goes away.
    ASSERT_EQ(reader.Read(&byte, 1), 1u);
  }
  EXPECT_TRUE(refused);
  // The limit of 64 MiB is 1024 chunks, which leaves room for buffering yet is far below the 1 GiB
  // cap.
  EXPECT_LT(offered, size_t{64} << 20) << "the writer ran on without a reader";
}

}  // namespace
}  // namespace quillora::pim::testing
