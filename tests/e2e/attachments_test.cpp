// Attachments, documents and printing run whole: scripts through quilsa attach messages to the
// sender's and recipients' contact cards, attach and link files, copy attachments into a body's
// markers, remove them, make mail and documents from templates, and print through lp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/store_fixture.h"
#include "pim/client.h"
#include "platform/settings.h"

namespace quillora::e2e {
namespace {

namespace fs = std::filesystem;

class AttachmentsE2E : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    saved_path_ = getenv("PATH") ? getenv("PATH") : "";
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    StoreTest::TearDown();
  }
  std::vector<pim::ContactItemPtr> Contacts() {
    std::vector<pim::ContactItemPtr> contacts;
    auto items = Default(pim::olFolderContacts)->Items();
    for (long i = 1; i <= items->Count(); ++i) {
      contacts.push_back(std::dynamic_pointer_cast<pim::ContactItem>(items->Item(i)));
    }
    return contacts;
  }
  std::vector<std::string> AttachmentNames(const pim::ItemPtr& item) {
    std::vector<std::string> names;
    for (long i = 1; i <= item->Attachments()->Count(); ++i) {
      names.push_back(item->Attachments()->Item(i)->DisplayName());
    }
    return names;
  }
  // A print command on the PATH that notes each file it is given (its name and first bytes) in
  // the test folder's "printed" file, as a spooler has the file once the command ends.
  void FakePrinter(int status = 0) {
    std::string lp =
        Write("bin/lp",
              "#!/bin/sh\nfor f in \"$@\"; do printf '%s:%s\\n' \"$(basename \"$f\")\" "
              "\"$(head -c 8 \"$f\")\"; done >> '" +
                  dir_ + "/printed'\nexit " + std::to_string(status) + "\n");
    fs::permissions(lp, fs::perms::owner_all);
    setenv("PATH", (dir_ + "/bin:" + saved_path_).c_str(), 1);
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> messages;
    for (const auto& line : Transcript()) messages.push_back(Field(line, "message"));
    return messages;
  }
  std::string saved_path_;
};

TEST_F(AttachmentsE2E, MessagesGoOnTheContactCardsOfSenderAndRecipient) {
  auto ann = std::dynamic_pointer_cast<pim::ContactItem>(App().CreateItem(pim::olContactItem));
  ann->SetFullName("Ann Smith");
  ann->SetEmail1Address("ann@example.com");
  ann->Save();
  Deliver("Budget");
  // The sender has a card already: the message goes on it, and no card is made.
  ASSERT_EQ(RunSteps({"AttachItem LASTRECEIVED to SENDER", "DisplayItem LASTCONTACT",
                      "CloseItem LASTCONTACT"}),
            0)
      << Read("output");
  auto contacts = Contacts();
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(AttachmentNames(contacts[0]), std::vector<std::string>{"Budget"});

  // A sender and a recipient without cards get new ones, with name, address and address type.
  Deliver("Offer", "Bob Jones <bob@example.org>");
  auto sent = std::dynamic_pointer_cast<pim::MailItem>(App().CreateItem(pim::olMailItem));
  sent->SetSubject("Quote");
  sent->Recipients()->Add("Carol White <carol@example.net>");
  sent->Send();
  pim::RunTransport(App());
  ASSERT_EQ(RunSteps({"AttachItem LASTRECEIVED to sender", "CloseItem LASTCONTACT",
                      "AttachItem LASTSENT to RECIPIENT", "CloseItem LASTCONTACT"}),
            0);
  contacts = Contacts();
  ASSERT_EQ(contacts.size(), 3u);
  EXPECT_EQ(contacts[1]->FullName(), "Bob Jones");
  EXPECT_EQ(contacts[1]->Email1Address(), "bob@example.org");
  EXPECT_EQ(contacts[1]->Email1AddressType(), "SMTP");
  EXPECT_EQ(AttachmentNames(contacts[1]), std::vector<std::string>{"Offer"});
  EXPECT_EQ(contacts[2]->FullName(), "Carol White");
  EXPECT_EQ(contacts[2]->Email1Address(), "carol@example.net");
  EXPECT_EQ(AttachmentNames(contacts[2]), std::vector<std::string>{"Quote"});
}

TEST_F(AttachmentsE2E, FilesAreAttachedAndLinked) {
  auto mail = std::dynamic_pointer_cast<pim::MailItem>(App().CreateItem(pim::olMailItem));
  mail->SetSubject("Papers");
  mail->SetBody("Here they are.");
  mail->Save();
  std::string report = Write("files/Report.txt", "Figures");
  std::string plan = Write("files/Plan.txt", "Steps");
  ASSERT_EQ(RunSteps({"OpenItem " + mail->EntryID(), "AttachItem " + report + " to LASTMESSAGE",
                      "LinkItem " + plan + " to LASTMESSAGE",
                      "AttachItem " + dir_ + "/files/Missing.txt to LASTMESSAGE"}),
            0)
      << Read("output");
  auto again = Ns().GetItemFromID(mail->EntryID());
  ASSERT_EQ(again->Attachments()->Count(), 2);
  auto attached = again->Attachments()->Item(1);
  EXPECT_EQ(attached->Type(), pim::olByValue);
  EXPECT_EQ(attached->Data(), "Figures");
  auto linked = again->Attachments()->Item(2);
  EXPECT_EQ(linked->Type(), pim::olByReference);
  EXPECT_EQ(linked->DisplayName(), "Plan.txt");
  EXPECT_EQ(linked->PathName(), plan);
  EXPECT_EQ(linked->Position(), static_cast<long>(again->Body().size()) + 1) << "at the end";
}

TEST_F(AttachmentsE2E, AttachmentsAreCopiedIntoTheMarkersAndRemoved) {
  // Names from mail that would leave the folder, or replace a file there, stay harmless.
  auto from = DeliverWithAttachments(
      "Files", {{"first.txt", "one"}, {"../../second.txt", "two"}, {"Notes.txt", "three"}});
  Write("root/Notes.txt", "the user's own notes");
  auto to = std::dynamic_pointer_cast<pim::MailItem>(App().CreateItem(pim::olMailItem));
  to->SetSubject("Report");
  to->SetBody("Start <<first>> middle <<second>> end");
  to->Save();
  auto bare = std::dynamic_pointer_cast<pim::MailItem>(App().CreateItem(pim::olMailItem));
  bare->SetSubject("No files");
  bare->Save();
  std::string untouched_id = to->EntryID();
  ASSERT_EQ(RunSteps({"OpenItem " + to->EntryID(), "CopyAttachments LASTRECEIVED to LASTITEM",
                      "OpenItem " + bare->EntryID(), "CopyAttachments LASTITEM to LASTRECEIVED"}),
            0)
      << Read("output");
  auto copied = Ns().GetItemFromID(untouched_id);
  EXPECT_EQ(copied->Body(), "Start  middle  end");
  ASSERT_EQ(copied->Attachments()->Count(), 3);
  EXPECT_EQ(copied->Attachments()->Item(1)->FileName(), "first.txt");
  EXPECT_EQ(copied->Attachments()->Item(1)->Position(), 7);
  EXPECT_EQ(copied->Attachments()->Item(2)->FileName(), "second.txt");
  EXPECT_EQ(copied->Attachments()->Item(2)->Position(), 15);
  EXPECT_EQ(copied->Attachments()->Item(2)->Data(), "two");
  EXPECT_EQ(copied->Attachments()->Item(3)->Data(), "three");
  // The files went through a work folder of the program's own and are gone again.
  EXPECT_EQ(Read("root/Notes.txt"), "the user's own notes");
  EXPECT_FALSE(fs::exists(dir_ + "/second.txt"));
  EXPECT_FALSE(fs::exists(root_ + "/first.txt"));
  EXPECT_TRUE(FilesUnder(dir_ + "/home/work").empty());
  // A message without attachments copies nothing and is not saved.
  EXPECT_EQ(Ns().GetItemFromID(from->EntryID())->Attachments()->Count(), 3);

  ASSERT_EQ(RunSteps({"RemoveAttachments LASTRECEIVED", "RemoveAttachments " + untouched_id}), 0);
  EXPECT_EQ(Ns().GetItemFromID(from->EntryID())->Attachments()->Count(), 0);
  EXPECT_EQ(Ns().GetItemFromID(untouched_id)->Attachments()->Count(), 3)
      << "an entry ID is text: not an item to change";
}

TEST_F(AttachmentsE2E, DocumentsAreMadeFromEveryKindOfTemplate) {
  Write("root/Templates/Letter.txt", "ann@example.com\r\nDear Ann,\r\nthank you.\r\n");
  Write("root/Templates/Letter.htm", "<TITLE>Not used</TITLE>");
  Write("root/Templates/Invite.htm",
        "<HTML><HEAD><TITLE>Party on Friday</TITLE><META RECIPIENT=\"bob@example.org\"></HEAD>"
        "<BODY>Come!</BODY></HTML>");
  Write("root/Templates/Lower.htm", "<title>lower</title><BODY>x</BODY>");
  Write("root/Templates/Memo.oft", "item template");
  Write("root/Templates/Fax.dot", "word-processor template");
  std::string own = Write("elsewhere/Offer.txt", "carol@example.net\nOur offer.");
  ASSERT_EQ(RunSteps({"CreateDocument Letter", "CreateDocument Invite", "CreateDocument Lower",
                      "CreateDocument Memo", "CreateDocument Fax",
                      "CreateDocument " + dir_ + "/elsewhere/Offer", "CreateDocument Missing"}),
            0)
      << Read("output");
  // Each new mail is open in its window (kept in the client's hidden drafts while open).
  std::vector<pim::MailItemPtr> mails;
  for (auto inspector = App().ActiveInspector(); inspector;) {
    mails.insert(mails.begin(), std::dynamic_pointer_cast<pim::MailItem>(inspector->CurrentItem()));
    inspector->Close(pim::olDiscard);
    inspector = App().ActiveInspector();
  }
  ASSERT_EQ(mails.size(), 4u);
  EXPECT_EQ(mails[0]->Subject(), "Letter") << "the .txt template wins";
  EXPECT_EQ(mails[0]->To(), "ann@example.com");
  EXPECT_EQ(mails[0]->Body(), "Dear Ann,\r\nthank you.\r\n");
  EXPECT_EQ(mails[1]->Subject(), "Party on Friday");
  EXPECT_EQ(mails[1]->To(), "bob@example.org");
  EXPECT_NE(mails[1]->HTMLBody().find("Come!"), std::string::npos);
  EXPECT_EQ(mails[2]->Subject(), "") << "the title tag in small letters is not read";
  EXPECT_EQ(mails[3]->Subject(), dir_ + "/elsewhere/Offer");
  EXPECT_EQ(mails[3]->To(), "carol@example.net");
  EXPECT_EQ(mails[3]->Body(), "Our offer.");
  // Item and document templates go to the program the desktop associates with them.
  // The openers run on their own, so either may record first.
  std::vector<std::string> opened;
  for (const std::string& line : WaitForOpened(2)) opened.push_back(line.substr(0, line.find('|')));
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{root_ + "/Templates/Fax.dot",
                                              root_ + "/Templates/Memo.oft"}));
}

TEST_F(AttachmentsE2E, PrintingAsksBeforeAttachmentsAndGoesThroughLp) {
  FakePrinter();
  DeliverWithAttachments("Three files", {{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}});
  std::string letter = Write("files/Letter.txt", "Dear Ann");
  Write("answers", "No\nYes\n");
  ASSERT_EQ(
      RunSteps({"PrintItem LASTRECEIVED", "PrintItem LASTRECEIVED", "PrintItem " + letter}, true),
      0)
      << Read("output");
  auto printed = Lines(Read("printed"));
  // First the item alone (No), then the item and its three attachments (Yes), then the file.
  ASSERT_EQ(printed.size(), 6u) << Read("printed");
  EXPECT_EQ(printed[0].substr(0, printed[0].find(':')), "Three files.txt");
  EXPECT_EQ(printed[2], "a.txt:A");
  EXPECT_EQ(printed[3], "b.txt:B");
  EXPECT_EQ(printed[4], "c.txt:C");
  EXPECT_EQ(printed[5], "Letter.txt:Dear Ann");
  auto messages = Messages();
  int asked = 0;
  for (const auto& m : messages) {
    if (m.find("This item has 3 attachments") != std::string::npos) ++asked;
  }
  EXPECT_EQ(asked, 2);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "I'm printing b.txt, root."),
            messages.end());
  EXPECT_TRUE(FilesUnder(dir_ + "/home/work").empty()) << "the printed copies are gone";
}

TEST_F(AttachmentsE2E, WithoutAPrinterPrintingSaysSo) {
  std::string letter = Write("files/Letter.txt", "Dear Ann");
  auto told = [&](const std::string& words) {
    for (const auto& m : Messages()) {
      if (m.find(words) != std::string::npos) return true;
    }
    return false;
  };
  // No print command at all.
  fs::create_directories(dir_ + "/noprint");
  fs::create_symlink("/usr/bin/timeout", dir_ + "/noprint/timeout");
  setenv("PATH", (dir_ + "/noprint").c_str(), 1);
  ASSERT_EQ(RunSteps({"PrintItem " + letter}), 0) << Read("output");
  EXPECT_TRUE(told("printing is not available")) << Read("transcript.jsonl");

  // The print system's own lp with no printer set up refuses the file at once.
  setenv("PATH", saved_path_.c_str(), 1);
  std::string destination;
  Shell("lpstat -d", &destination);
  if (destination.find("system default destination:") != std::string::npos) {
    GTEST_SKIP() << "a printer is set up on this machine: " << destination;
  }
  ASSERT_TRUE(fs::exists("/usr/bin/lp")) << "scripts/install-deps.sh installs cups-client";
  Write("transcript.jsonl", "");
  ASSERT_EQ(RunSteps({"PrintItem " + letter}), 0) << Read("output");
  EXPECT_TRUE(told("the printer did not take that")) << Read("transcript.jsonl");
  EXPECT_TRUE(fs::exists(letter));
}

}  // namespace
}  // namespace quillora::e2e
