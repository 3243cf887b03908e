// qlmail's subcommands, run in-process for their output and as the real program for exit codes.
#include "qlmail/qlmail.h"

#include <sstream>

#include "pim/pim_helpers.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/shell.h"

namespace quillora::pim::testing {
namespace {

using qlmail::RunQlmail;

// Runs qlmail's commands in-process and compares their output and status with what the client's
// own objects, app_ and ns_, show afterwards. A command gets its arguments and a text as standard
// input; its results are left in out_ and err_ until the next Run. Data made by one command is
// used by later ones in the same test, so their order matters. The last test starts the real
// program instead and checks that the status gets through as its exit code.
class QlmailTest : public PimTest {
 protected:
  int Run(std::vector<std::string> args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    int status = RunQlmail(args, in, out, err);
    out_ = out.str();
    err_ = err.str();
    return status;
  }
  std::string out_, err_;
};

TEST_F(QlmailTest, FillAndInspectTheClient) {
  ASSERT_EQ(Run({"deliver", "-"}, Message("From stdin")), 0) << err_;
  // deliver prints the entry ID of the new item on its first line; items and show are checked
  // against it below.
  std::string id = out_.substr(0, out_.find('\n'));
  ASSERT_EQ(Run({"deliver", Corpus("alternative.eml"), "--folder", "drafts"}), 0) << err_;
  ASSERT_EQ(Run({"add-folder", "Inbox", "Projects"}), 0) << err_;
  ASSERT_EQ(Run({"add-store", "Archive"}), 0) << err_;
  // Folder names match in lower case too, and a dot leads to a subfolder.
  ASSERT_EQ(Run({"deliver", Corpus("alternative.eml"), "--folder", "inbox.projects"}), 0) << err_;

  ASSERT_EQ(Run({"folders"}), 0);
  EXPECT_NE(out_.find("Personal Folders\t0\n"), std::string::npos) << out_;
  // The leading line break ties the name to the start of a line. Without it, "Inbox" would also
  // match inside "Archive.Inbox", which has a count of its own.
  EXPECT_NE(out_.find("\nInbox\t1\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("\nDrafts\t1\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("\nInbox.Projects\t1\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("\nArchive.Inbox\t0\n"), std::string::npos) << out_;

  ASSERT_EQ(Run({"items", "Inbox"}), 0);
  EXPECT_EQ(out_, id + "\tMailItem\tFrom stdin\n");
  ASSERT_EQ(Run({"show", id}), 0);
  EXPECT_NE(out_.find("Subject:\tFrom stdin"), std::string::npos);
  EXPECT_NE(out_.find("Folder:\tInbox"), std::string::npos);

  ASSERT_EQ(Run({"set-version", "8.0.4212"}), 0);
  EXPECT_EQ(OpenApplication()->Version(), "8.0.4212");
}

TEST_F(QlmailTest, DriveTheWindows) {
  ASSERT_EQ(Run({"explore"}), 0);
  // Run hands no application to the command, yet the window shows up through app_: both see the
  // same state of the client.
  EXPECT_EQ(app_->ActiveExplorer()->CurrentFolder()->Name(), "Inbox");
  ASSERT_EQ(Run({"explore", "Calendar"}), 0);
  EXPECT_EQ(app_->ActiveExplorer()->CurrentFolder()->Name(), "Calendar");

  ASSERT_EQ(Run({"new", "task"}), 0);
  ASSERT_NE(app_->ActiveInspector(), nullptr);
  EXPECT_EQ(app_->ActiveInspector()->CurrentItem()->ClassName(), "TaskItem");
  // A new item has no entry ID until it is saved. Closing without --save therefore leaves nothing
  // in Tasks, while the contact closed with --save below is stored.
  EXPECT_EQ(app_->ActiveInspector()->CurrentItem()->EntryID(), "");
  ASSERT_EQ(Run({"close"}), 0);
  EXPECT_EQ(app_->ActiveInspector(), nullptr);
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderTasks)->Items()->Count(), 0);

  ASSERT_EQ(Run({"new", "contact"}), 0);
  ASSERT_EQ(Run({"close", "--save"}), 0);
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderContacts)->Items()->Count(), 1);

  ItemPtr mail = DeliverMessage(*app_, Message("Open me"));
  ASSERT_EQ(Run({"open", mail->EntryID()}), 0);
  EXPECT_EQ(app_->ActiveInspector()->CurrentItem()->Subject(), "Open me");
  ASSERT_EQ(Run({"quit"}), 0);
  EXPECT_EQ(app_->ActiveInspector(), nullptr);
  EXPECT_EQ(app_->ActiveExplorer(), nullptr);
}

TEST_F(QlmailTest, SendRunsTheTransport) {
  auto mail = std::dynamic_pointer_cast<MailItem>(app_->CreateItem(olMailItem));
  mail->SetSubject("Queued");
  mail->Recipients()->Add("ann@example.com");
  // The message waits after this call; it is the send command that files it in Sent Items.
  mail->Send();
  ASSERT_EQ(Run({"send"}), 0) << err_;
  // Before, the transport "none" (the default) said "1 sent" though nothing left the machine.
  EXPECT_EQ(out_.rfind("1 filed in Sent Items, not sent: the transport is \"none\"", 0), 0u)
      << out_;
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderSentMail)->Items()->Count(), 1);
}

TEST_F(QlmailTest, ComposePutsANewMailInTheOutboxOrInDrafts) {
  std::string body = home_ + "/body.txt";
  platform::WriteFileAtomic(body, "Dear Ann,\r\nsee the agenda.\r\n");
  std::string agenda = home_ + "/agenda.txt";
  platform::WriteFileAtomic(agenda, "1. Budget\n");
  ASSERT_EQ(Run({"compose", "--to", "Ann <ann@example.com>", "--cc", "bob@example.com", "--subject",
                 "Agenda", "--body-file", body, "--attach", agenda}),
            0)
      << err_;
  std::string id = out_.substr(0, out_.find('\n'));
  // This collection is kept for the whole test and counted again after later commands, so it has
  // to show what they change.
  auto outbox = ns_->GetDefaultFolder(olFolderOutbox)->Items();
  ASSERT_EQ(outbox->Count(), 1);
  auto mail = std::dynamic_pointer_cast<MailItem>(ns_->GetItemFromID(id));
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(mail->Subject(), "Agenda");
  // To shows the display name when the address has one; CC was given a bare address and shows
  // that.
  EXPECT_EQ(mail->To(), "Ann");
  EXPECT_EQ(mail->CC(), "bob@example.com");
  EXPECT_EQ(mail->Body(), "Dear Ann,\r\nsee the agenda.\r\n");
  ASSERT_EQ(mail->Attachments()->Count(), 1);
  EXPECT_EQ(mail->Attachments()->Item(1)->FileName(), "agenda.txt");

  ASSERT_EQ(Run({"compose", "--subject", "Notes", "--body", "later", "--draft"}), 0) << err_;
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderDrafts)->Items()->Count(), 1);
  // A draft may lack a recipient and does not go to the Outbox, so the count there stays at 1.
  EXPECT_EQ(outbox->Count(), 1);
  // Errors say what is wrong and store nothing.
  EXPECT_EQ(Run({"compose", "--subject", "Nobody"}), 1);
  EXPECT_NE(err_.find("needs --to"), std::string::npos) << err_;
  EXPECT_EQ(Run({"compose", "--to", "ann@example.com", "--attach", home_ + "/none.txt"}), 1);
  EXPECT_NE(err_.find("none.txt"), std::string::npos) << err_;
  // Neither failure left a message behind, not even the one whose recipient was valid and whose
  // attachment was missing.
  EXPECT_EQ(outbox->Count(), 1);
}

TEST_F(QlmailTest, BadInputGetsOneLineAndAFailingStatus) {
  // These commands are well formed but can't be carried out, which gives status 1. An unknown
  // command or a missing argument, checked further down, gives 2.
  const std::vector<std::vector<std::string>> bad = {
      {"items", "Nowhere"},
      {"show", "0000DEAD"},
      {"open", "0000DEAD"},
      {"close"},
      {"new", "letter"},
      {"deliver", "/no/such/file.eml"},
      {"deliver", Corpus("alternative.eml"), "--folder", "Nowhere"},
      {"add-folder", "Inbox", ""},
      {"add-store", "Personal Folders"},
      {"import", "/no/such/dir"},
  };
  for (const auto& args : bad) {
    EXPECT_EQ(Run(args), 1) << args[0];
    // rfind with position 0 looks only at the start of the text, so 0 means that err_ begins with
    // "qlmail: ".
    EXPECT_EQ(err_.rfind("qlmail: ", 0), 0u) << args[0] << ": " << err_;
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << args[0] << ": " << err_;
  }
  // With "-" there is no file name to report, so the message names standard input instead.
  EXPECT_EQ(Run({"deliver", "-"}, "no header here\n"), 1);
  EXPECT_NE(err_.find("standard input"), std::string::npos);
  EXPECT_EQ(Run({"frobnicate"}), 2);
  EXPECT_EQ(err_, "qlmail: unknown command \"frobnicate\" (see qlmail --help)\n");
  EXPECT_EQ(Run({"items"}), 2);
  // Help is no error: status 0, and its text goes to standard output. The loop below reads that
  // text from out_, so no other Run may come between.
  EXPECT_EQ(Run({"--help"}), 0);
  for (const char* command :
       {"deliver", "import", "folders", "items", "show", "new", "open", "close", "explore", "quit",
        "send", "add-folder", "add-store", "set-version"})
    EXPECT_NE(out_.find(command), std::string::npos) << command;
  // The failed deliveries stored nothing, not even the valid message whose target folder does not
  // exist.
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderInbox)->Items()->Count(), 0);
}

TEST_F(QlmailTest, TheProgramExitsWithTheStatus) {
  EXPECT_EQ(platform::StartProgram(Qlmail(), {"folders"}, 1, true), 0);
  EXPECT_EQ(platform::StartProgram(Qlmail(), {"items", "Nowhere"}, 1, true), 1);
  EXPECT_EQ(platform::StartProgram(Qlmail(), {"deliver", Corpus("encoded_headers.eml")}, 1, true),
            0);
  // The message was delivered by another process and is seen here through ns_, so the two share
  // their data.
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderInbox)->Items()->Count(), 1);
}

}  // namespace
}  // namespace quillora::pim::testing
