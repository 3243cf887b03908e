// Reading mail and clearing prior messages against a real client store and the scripted engine:
// the excerpt shown, the texts read from every encoding, the questions asked, and the Inbox,
// Deleted Items and attachments afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail_fixture.h"

namespace quillora::outlook {
namespace {

// Delivers mails to a real store, runs ReadMessage or ClearPriorMessages, and compares the windows
// recorded in the transcript with the folders and attachments left behind. Answers has to come
// before the command, since it makes a fresh engine and Outlook object and restarts the answer
// list. The transcript is not cleared between commands, so a test looks at the newest window or at
// the running count. Delivery order matters too, because LASTRECEIVED names the mail that came in
// last.
class ReadingTest : public MailFunctionTest {
 protected:
  // The text the read-out window showed for a mail with that body.
  std::string Excerpt(const std::string& body) {
    // Each call adds one more mail to the Inbox and one more window to the transcript, which is
    // why the last window is the one read.
    DeliverMail("Ann Smith <ann@example.com>", "Excerpt", body);
    Run("ReadMessage LASTRECEIVED");
    auto windows = Windows();
    return windows.empty() ? "<no window>" : windows.back().input_text;
  }
  // Words of five letters and a blank, cut to length characters.
  static std::string Words(size_t length) {
    // The unit is six characters long, so the cut may fall inside a word: Words(2500) is 416
    // units, 2496 characters, followed by "word", while Words(2400) ends exactly on a blank.
    std::string text;
    while (text.size() < length) text += "words ";
    return text.substr(0, length);
  }
  // A message with attachments: a text part and one part per (file name, contents).
  std::string WithAttachments(const std::string& from, const std::string& subject,
                              const std::string& body,
                              const std::vector<std::pair<std::string, std::string>>& files) {
    // The boundary is the single letter b, so neither the body nor the file contents may hold a
    // line starting with --b; it would end the part early. File contents go in without any
    // transfer encoding, so the tests keep them to short plain text.
    std::string m = "From: " + from + "\r\nTo: me@example.com\r\nSubject: " + subject +
                    "\r\nDate: Mon, 15 Mar 1999 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                    "Content-Type: text/plain\r\n\r\n" +
                    body + "\r\n";
    for (const auto& [name, data] : files) {
      // The line end before a boundary belongs to the boundary, not to the part, so an attachment
      // made from "first" reads back as "first" with no line end added.
      m += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
           "filename=\"" +
           name + "\"\r\n\r\n" + data + "\r\n";
    }
    return m + "--b--\r\n";
  }
  static std::vector<std::string> AttachmentNames(const pim::ItemPtr& item) {
    std::vector<std::string> out;
    auto list = item->Attachments();
    // The client's lists count from 1, so the loop includes Count itself.
    for (long i = 1; i <= list->Count(); ++i) out.push_back(list->Item(i)->FileName());
    return out;
  }
  // Goes back to the store by entry ID instead of using the handle from delivery, which may still
  // show the mail as it was before the command.
  pim::ItemPtr Fresh(const pim::ItemPtr& item) { return Ns().GetItemFromID(item->EntryID()); }
};

TEST_F(ReadingTest, TheExcerptIsCutAsTheReadOutWindowShowsIt) {
  struct Case {
    const char* id;
    std::string body;
    std::string shown;
  };
  std::string exactly = Words(2500);
  std::string long_no_blank(3000, 'x');
  std::string accented;
  for (int i = 0; i < 2600; ++i) accented += "\xC3\xA9";  // é, two bytes each
  const Case cases[] = {
      {"short", "Hello there.", "Hello there."},
      {"2479 shown whole", Words(2479), Words(2479)},
      {"2500 ends after the last blank", exactly,
       exactly.substr(0, exactly.rfind(' ') + 1) + ". . ."},
      {"a separator cuts first", "Top line\r\n--------\r\n" + Words(5000), "Top line\r\n"},
      {"no blank from 2480 on", Words(2400) + long_no_blank,
       (Words(2400) + long_no_blank).substr(0, 2500)},
      {"characters, not bytes", accented, accented.substr(0, 5000)},
  };
  for (const Case& c : cases) EXPECT_EQ(Excerpt(c.body), c.shown) << c.id;
}

TEST_F(ReadingTest, TheWindowNamesSenderAndSubjectAndOpensTheMailOnYes) {
  Answers({"No", "Yes"});
  pim::MailItemPtr mail = DeliverMail("Ann Smith <ann@example.com>", "Budget", "Figures.\r\n");
  Run("ReadMessage LASTRECEIVED");
  EXPECT_EQ(pim::OpenApplication()->ActiveInspector(), nullptr) << "No opens nothing";
  Run("ReadMessage LASTRECEIVED");
  auto inspector = pim::OpenApplication()->ActiveInspector();
  ASSERT_TRUE(inspector) << "Yes opens the mail";
  EXPECT_EQ(inspector->CurrentItem()->EntryID(), mail->EntryID());

  auto windows = Windows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(
      windows[0].message.find("You have a new mail message concerning Budget from Ann Smith."), 0u)
      << windows[0].message;
  EXPECT_EQ(windows[0].input_text, "Figures.\r\n");
  EXPECT_EQ(windows[0].input_style, "9");
  EXPECT_EQ(windows[0].buttons, "YesNo");
  EXPECT_EQ(Slot("LASTMESSAGE"), "Budget");
  EXPECT_EQ(Slot("LASTITEM"), "Budget");
}

TEST_F(ReadingTest, EveryEncodingAndCharsetReadsAsText) {
  struct Case {
    const char* id;
    std::string headers;
    std::string body;
    std::string shown;
  };
  const Case cases[] = {
      {"quoted-printable latin-1",
       "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: "
       "quoted-printable\r\n",
       "Gr=FC=DFe aus K=F6ln, soft=\r\nbreak.",
       "Gr\xC3\xBC\xC3\x9F"
       "e aus K\xC3\xB6ln, softbreak."},
      {"base64 utf-8",
       "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n",
       "0J/RgNC40LLQtdGCLCDQvNC40YAh",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "
       "\xD0\xBC\xD0\xB8\xD1\x80!"},
      {"koi8-r", "Content-Type: text/plain; charset=koi8-r\r\n", "\xF0\xD2\xC9\xD7\xC5\xD4",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"iso-2022-jp", "Content-Type: text/plain; charset=iso-2022-jp\r\n", "\x1B$B$3$s$K$A$O\x1B(B",
       "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF"},
      {"windows-1252 quotes", "Content-Type: text/plain; charset=windows-1252\r\n",
       "\x93quoted\x94 \x96 dash", "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x93 dash"},
      {"html only", "Content-Type: text/html; charset=utf-8\r\n",
       "<html><head><style>p {color: red}</style><title>T</title></head><body>"
       "<p>Dear&nbsp;Ann,</p><p>The <b>figures</b> &amp; the   plan&#8230;</p>"
       "<script>alert(1)</script><ul><li>one</li><li>two</li></ul><!-- hidden --></body></html>",
       "Dear Ann,\r\n\r\nThe figures & the plan\xE2\x80\xA6\r\n\r\n* one\r\n* two"},
  };
  for (const Case& c : cases) {
    DeliverMail("Ann Smith <ann@example.com>", c.id, c.body + "\r\n",
                "Mon, 15 Mar 1999 10:00:00 +0000", "MIME-Version: 1.0\r\n" + c.headers);
    Run("ReadMessage LASTRECEIVED");
    auto windows = Windows();
    ASSERT_FALSE(windows.empty());
    // Text parts keep their last line end; the text of HTML and base64 text have none.
    std::string line_end =
        c.headers.find("html") == std::string::npos && c.headers.find("base64") == std::string::npos
            ? "\r\n"
            : "";
    EXPECT_EQ(windows.back().input_text, c.shown + line_end) << c.id;
  }
}

TEST_F(ReadingTest, BadInputShowsWhatThereIsAndAnythingButMailNothing) {
  // There is no From line and the subject is empty, so both gaps in the sentence stay blank:
  // "concerning" is followed by two blanks and "from" directly by the full stop.
  DeliverRaw("Subject: \r\nDate: Mon, 15 Mar 1999 10:00:00 +0000\r\n\r\n");
  Run("ReadMessage LASTRECEIVED");
  auto windows = Windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].message.find("You have a new mail message concerning  from ."), 0u)
      << windows[0].message;
  EXPECT_EQ(windows[0].input_text, "");

  auto note = App().CreateItem(pim::olNoteItem);
  note->SetBody("A note");
  note->Save();
  // The first command names an item that is no mail, the second gives plain text. Neither shows a
  // window, so the count stays at the 1 from the empty mail.
  Run("ReadMessage NEWESTNOTE");
  Run("ReadMessage some words");
  EXPECT_EQ(Windows().size(), 1u);
}

// A thread of ten: the first mail and nine replies, each quoting everything before it.
TEST_F(ReadingTest, ClearingAThreadOfTenLeavesTheNewestAfterTenQuestions) {
  std::vector<std::string> answers(9, "Yes");
  Answers(answers);
  std::string quoted;
  const char* people[] = {"Ann", "Bob", "Carol"};
  for (int i = 0; i < 10; ++i) {
    std::string own =
        "Message number " + std::to_string(i) + " of the lunch plans, from " + people[i % 3] + ".";
    quoted = own + "\r\n\r\n-----Original Message-----\r\n" + quoted;
    DeliverMail(std::string(people[i % 3]) + " <" + people[i % 3] + "@example.com>",
                i == 0 ? "Lunch" : "RE: Lunch", quoted);
  }
  pim::ItemPtr newest = Default(pim::olFolderInbox)->Items()->GetLast();
  Run("ClearPriorMessages LASTRECEIVED");

  EXPECT_EQ(Subjects(Default(pim::olFolderInbox)), std::vector<std::string>{"RE: Lunch"});
  EXPECT_EQ(Default(pim::olFolderInbox)->Items()->Item(1)->EntryID(), newest->EntryID());
  EXPECT_EQ(Default(pim::olFolderDeletedItems)->Items()->Count(), 9);
  auto windows = Windows();
  ASSERT_EQ(windows.size(), 9u);
  EXPECT_EQ(windows[0].title, "Previous Message Found");
  EXPECT_EQ(windows[0].icon, "Mail");
  EXPECT_EQ(windows[0].message.find("This message from Ann concerning RE: Lunch incorporates an "
                                    "earlier message from Ann, "),
            0u)
      << windows[0].message;
  EXPECT_NE(windows[1].message.find("earlier message from Bob"), std::string::npos);
}

TEST_F(ReadingTest, AnUnquotedMailIsPassedOverAndTheRestOfTheThreadCleared) {
  Answers({"Yes", "Yes"});
  // The subject holds quotes and a bracket: it is looked up as a text, never read as a filter.
  const std::string topic = "The \"plan\" [draft] or [Subject] = \"x\"";
  DeliverMail("Ann <ann@example.com>", topic, "The first version of the plan, in full.");
  DeliverMail("Bob <bob@example.com>", "RE: " + topic, "A side remark nobody quotes later.");
  DeliverMail("Carol <carol@example.com>", "FW: " + topic, "Forwarding the plan with notes.");
  DeliverMail("Dan <dan@example.com>", "RE: " + topic,
              "Agreed.\r\n> Forwarding the plan with notes.\r\n> The first version of the plan, "
              "in full.");
  DeliverMail("Eve <eve@example.com>", "Unrelated", "The first version of the plan, in full.");
  // Dan's mail is passed as an object because Eve's arrived after it, and LASTRECEIVED would pick
  // hers.
  Value reply{ObjectRef(Default(pim::olFolderInbox)->Items()->Item(4))};
  qlo_->ClearPriorMessages(reply);

  // Bob's and Dan's mails remain, hence the same subject twice. Eve's stays although Dan quotes
  // the same words, because its subject belongs to no part of this thread.
  EXPECT_EQ(Subjects(Default(pim::olFolderInbox)),
            (std::vector<std::string>{"RE: " + topic, "RE: " + topic, "Unrelated"}));
  EXPECT_EQ(Subjects(Default(pim::olFolderDeletedItems)),
            (std::vector<std::string>{topic, "FW: " + topic}));
  // Bob's mail is passed over without a question, and the search goes on to Carol's behind it. The
  // quoting marks at the start of Dan's lines do not prevent the match.
  EXPECT_EQ(Windows().size(), 2u);
}

TEST_F(ReadingTest, NoAndUnquotedMessagesStayWithTheirAttachments) {
  Answers({"No"});
  DeliverRaw(WithAttachments("Ann <ann@example.com>", "Plans", "The first plans, in full.",
                             {{"plan.txt", "plan"}}));
  DeliverMail("Bob <bob@example.com>", "RE: Plans", "Fine.\r\n> The first plans, in full.");
  Run("ClearPriorMessages LASTRECEIVED");
  EXPECT_EQ(Subjects(Default(pim::olFolderInbox)),
            (std::vector<std::string>{"Plans", "RE: Plans"}));
  EXPECT_EQ(AttachmentNames(Default(pim::olFolderInbox)->Items()->Item(1)),
            std::vector<std::string>{"plan.txt"});
  EXPECT_EQ(Windows().size(), 1u);

  // A reply that does not quote the earlier mail is not asked about at all.
  DeliverMail("Carol <carol@example.com>", "RE: Plans", "Something else entirely.");
  Run("ClearPriorMessages LASTRECEIVED");
  EXPECT_EQ(Windows().size(), 1u);
  EXPECT_EQ(Default(pim::olFolderInbox)->Items()->Count(), 3);
}

TEST_F(ReadingTest, AnEarlierMailsAttachmentsMoveToTheMarkersPlace) {
  Answers({"Yes"});
  DeliverRaw(WithAttachments("Ann <ann@example.com>", "Report", "Here is the report.",
                             {{"one.txt", "first"}, {"two.txt", "second"}}));
  pim::MailItemPtr reply = DeliverMail("Bob <bob@example.com>", "RE: Report",
                                       "Thanks.\r\n<<one.txt>>\r\n> Here is the report.\r\n");
  Run("ClearPriorMessages LASTRECEIVED");

  pim::ItemPtr kept = Fresh(reply);
  EXPECT_EQ(AttachmentNames(kept), (std::vector<std::string>{"one.txt", "two.txt"}));
  EXPECT_EQ(kept->Body().find("<<"), std::string::npos) << kept->Body();
  EXPECT_EQ(kept->Attachments()->Item(1)->Position(), 10) << "where the marker stood";
  EXPECT_EQ(kept->Attachments()->Item(1)->Data(), "first");
  EXPECT_EQ(kept->Attachments()->Item(2)->Data(), "second");
  EXPECT_EQ(Subjects(Default(pim::olFolderInbox)), std::vector<std::string>{"RE: Report"});
}

TEST_F(ReadingTest, ACompanionsAttachmentsAreKeptInTheMailBeforeItGoes) {
  pim::MailItemPtr mail = DeliverMail("Ann <ann@example.com>", "Photos",
                                      "The photos: [[photo]] and an unclosed << marker.");
  DeliverRaw(WithAttachments("Ann <ann@example.com>", "00: Photos", "", {{"a.jpg", "jpeg"}}));
  Value taken{ObjectRef(mail)};
  qlo_->SetItemProperties(taken);
  Run("ClearPriorMessages LASTMESSAGE");

  pim::ItemPtr kept = Fresh(mail);
  EXPECT_EQ(AttachmentNames(kept), std::vector<std::string>{"a.jpg"})
      << "stored, not only in memory";
  EXPECT_EQ(kept->Body(), "The photos:  and an unclosed << marker.");
  EXPECT_EQ(Subjects(Default(pim::olFolderInbox)), std::vector<std::string>{"Photos"});
  EXPECT_EQ(Subjects(Default(pim::olFolderDeletedItems)), std::vector<std::string>{"00: Photos"});
  EXPECT_TRUE(Windows().empty()) << "nothing earlier is quoted";
}

TEST_F(ReadingTest, AnEarlierBodyTooShortForASampleIsAlwaysAskedAbout) {
  Answers({"Yes"});
  DeliverMail("Ann <ann@example.com>", "Hi", "Hi");
  // Bob's text does not quote "Hi", yet a window appears: with too little text to compare, the
  // decision goes to the user, and the Yes here clears the mail.
  DeliverMail("Bob <bob@example.com>", "RE: Hi", "Unrelated text.");
  Run("ClearPriorMessages LASTRECEIVED");
  EXPECT_EQ(Windows().size(), 1u);
  EXPECT_EQ(Subjects(Default(pim::olFolderInbox)), std::vector<std::string>{"RE: Hi"});
}

}  // namespace
}  // namespace quillora::outlook
