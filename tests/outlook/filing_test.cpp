// Filing messages against a real client store: the year and month folders, the subject, the
// item slots, bad input, and several programs filing the same mail at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "mail_fixture.h"
#include "platform/settings.h"
#include "platform/shell.h"
#include "support/files.h"

namespace quillora::outlook {
namespace {

class FilingTest : public MailFunctionTest {
 protected:
  pim::FolderPtr Root() { return Default(pim::olFolderInbox)->Parent(); }
  // The folder under the store's root at a path of names ("1999/March"), null when missing.
  pim::FolderPtr At(const std::string& path) {
    pim::FolderPtr folder = Root();
    for (const auto& name : Split(path, "/")) {
      folder = folder ? folder->Folders()->Item(name) : nullptr;
    }
    return folder;
  }
  // How many subfolders of the folder have that name, without regard to case.
  static int NamedCount(const pim::FolderPtr& parent, const std::string& name) {
    int n = 0;
    auto folders = parent->Folders();
    for (long i = 1; i <= folders->Count(); ++i) n += EqualsNoCase(folders->Item(i)->Name(), name);
    return n;
  }
};

TEST_F(FilingTest, AMailGoesIntoItsYearAndMonthWithoutItsPrefixes) {
  DeliverMail("Ann <ann@example.com>", "RE: FW: Budget", "Figures.",
              "Mon, 15 Mar 1999 10:00:00 +0000");
  Run("FileMessage LASTRECEIVED");

  ASSERT_TRUE(At("1999/March")) << "year and month made";
  EXPECT_EQ(Subjects(At("1999/March")), std::vector<std::string>{"Budget"});
  EXPECT_EQ(Default(pim::olFolderInbox)->Items()->Count(), 0);
  EXPECT_EQ(Slot("LASTITEM"), "Budget");
  EXPECT_EQ(program_.current_item->ClassName(), "MailItem");
  auto moved = std::dynamic_pointer_cast<pim::Item>(program_.current_item);
  EXPECT_EQ(moved->Parent()->Name(), "March");

  // A second mail of another month of the same year finds the year folder again, whatever
  // its letter case, and makes only the month.
  Root()->Folders()->Item("1999")->SetName("1999");
  At("1999/March")->SetName("MARCH");
  DeliverMail("Ann <ann@example.com>", "Again", "x", "Tue, 16 Mar 1999 10:00:00 +0000");
  DeliverMail("Ann <ann@example.com>", "Later", "x", "Wed, 14 Apr 1999 10:00:00 +0000");
  Run("FileMessage LASTRECEIVED");
  Value first{ObjectRef(Default(pim::olFolderInbox)->Items()->Item(1))};
  qlo_->FileMessage(first);
  EXPECT_EQ(NamedCount(Root(), "1999"), 1);
  EXPECT_EQ(NamedCount(At("1999"), "March"), 1);
  EXPECT_EQ(Subjects(At("1999/MARCH")), (std::vector<std::string>{"Budget", "Again"}));
  EXPECT_EQ(Subjects(At("1999/April")), std::vector<std::string>{"Later"});
}

TEST_F(FilingTest, TheSubjectRuleCutsAnyTwoCharactersAndAColon) {
  struct Case {
    const char* subject;
    const char* filed;
  };
  const Case cases[] = {{"Lunch", "Lunch"},           {"RE: RE: Lunch", "Lunch"},
                        {"Fwd: Lunch", "Fwd: Lunch"}, {"AW:Lunch", "unch"},
                        {"00: Photos", "Photos"},     {"", ""}};
  for (const Case& c : cases) {
    DeliverMail("Ann <ann@example.com>", c.subject, "x", "Fri, 01 Jan 2027 10:00:00 +0000");
    Run("FileMessage LASTRECEIVED");
    EXPECT_EQ(Subjects(At("2027/January")).back(), c.filed) << c.subject;
  }
}

TEST_F(FilingTest, AnythingButASentMailStaysWhereItWas) {
  auto draft = std::dynamic_pointer_cast<pim::MailItem>(App().CreateItem(pim::olMailItem));
  draft->SetSubject("RE: Never sent");
  draft->Save();
  Value value{ObjectRef(draft)};
  qlo_->FileMessage(value);
  EXPECT_EQ(Subjects(Default(pim::olFolderDrafts)), std::vector<std::string>{"RE: Never sent"})
      << "a mail without a sent date has no month; it is left as it was";

  auto note = App().CreateItem(pim::olNoteItem);
  note->SetBody("A note");
  note->Save();
  Run("FileMessage NEWESTNOTE");
  Run("FileMessage some text");
  EXPECT_EQ(Default(pim::olFolderNotes)->Items()->Count(), 1);
  EXPECT_EQ(Root()->Folders()->Count(), 10) << "no folder made";
}

// Several programs file the same mail at the same moment (a watching copy and copies started
// for a script): the mail ends in one folder, and each folder exists once.
TEST_F(FilingTest, CopiesFilingTheSameMailAtOnceMakeEachFolderOnce) {
  constexpr int kCopies = 4;
  for (int round = 0; round < 5; ++round) {
    // A year of its own each round, so that every round races to make both folders.
    std::string year = std::to_string(2010 + round);
    pim::MailItemPtr mail = DeliverMail("Ann <ann@example.com>", "RE: Round " + year, "x",
                                        "Mon, 01 Feb " + year + " 10:00:00 +0000");
    std::string go = dir_ + "/go" + year;
    std::vector<pid_t> children;
    for (int i = 0; i < kCopies; ++i) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        for (int wait = 0; wait < 5000 && !std::filesystem::exists(go); ++wait) usleep(1000);
        ProgramState state;
        auto copy = MakeQLOutlook(state);
        copy->ItemFromID(mail->EntryID());
        Value item{state.current_item};
        copy->FileMessage(item);
        _exit(0);
      }
      children.push_back(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::ofstream(go) << "go";
    for (pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status));
    }
    EXPECT_EQ(NamedCount(Root(), year), 1) << year;
    ASSERT_TRUE(At(year));
    EXPECT_EQ(NamedCount(At(year), "February"), 1) << year;
    EXPECT_EQ(Subjects(At(year + "/February")), std::vector<std::string>{"Round " + year});
  }
  EXPECT_EQ(Default(pim::olFolderInbox)->Items()->Count(), 0);
}

class SaveFileTest : public FilingTest {
 protected:
  void SetUp() override {
    FilingTest::SetUp();
    // The last window stays up a second: the clock runs fast so that the tests do not wait.
    setenv("QUILLORA_CLOCK", "2026-12-21T09:30:00,100", 1);
    platform::ResetClock();
    support::WriteFile(dir_ + "/running.qls", "[Init]\r\nMessage=Running\r\n");
  }
  // Answers for the next SaveFile, with a script loaded so that the windows do not end it.
  void Given(const std::vector<std::string>& answers) {
    Answers(answers);
    secretary_->SetScriptFile(dir_ + "/running.qls");
  }
  pim::MailItemPtr Sent(const std::string& to, const std::string& subject = "RE: Budget",
                        const std::string& parts = "") {
    std::string headers = "From: Ann <ann@example.com>\r\nTo: " + to + "\r\nSubject: " + subject +
                          "\r\nDate: Mon, 15 Mar 1999 10:00:00 +0000\r\n";
    return DeliverRaw(parts.empty() ? headers + "\r\nThe figures.\r\n" : headers + parts);
  }
  std::string Saved(const std::string& name) { return dir_ + "/home/Documents/1999/March/" + name; }
  std::vector<std::string> SavedNames() {
    std::vector<std::string> out;
    std::error_code ignored;
    for (const auto& e :
         std::filesystem::directory_iterator(dir_ + "/home/Documents/1999/March", ignored)) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string WithAttachment() {
    return "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
           "Content-Type: text/plain\r\n\r\nThe figures.\r\n--b\r\nContent-Type: text/plain\r\n"
           "Content-Disposition: attachment; filename=\"figures.txt\"\r\n\r\n1 2 3\r\n--b--\r\n";
  }
};

TEST_F(SaveFileTest, AMailIsOfferedAndSavedUnderItsSubjectRecipientAndDate) {
  Given({"Yes"});
  Sent("\"Smith, John\" <john@example.com>");
  Run("SaveFile LASTRECEIVED");

  EXPECT_EQ(SavedNames(), std::vector<std::string>{"Budget (Smith 3-15-99).RTF"});
  std::string rtf = support::ReadFile(Saved("Budget (Smith 3-15-99).RTF"));
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
  EXPECT_NE(rtf.find("Budget"), std::string::npos);
  EXPECT_EQ(Slot("LASTFILE"), "<text c:\\Documents\\1999\\March\\Budget (Smith 3-15-99).RTF>");
  auto windows = Windows();
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0].message.find("Shall I file this message as|Budget (Smith 3-15-99)?"), 0u)
      << windows[0].message;
  EXPECT_EQ(windows[0].icon, "FileCabinet");
  EXPECT_EQ(windows[1].icon, "FileCabinetOpen");
  EXPECT_EQ(windows[2].message.find("I've filed this message as Budget (Smith 3-15-99), "), 0u)
      << windows[2].message;
}

TEST_F(SaveFileTest, TheRecipientWordFollowsTheNameItIsTakenFrom) {
  struct Case {
    const char* to;
    const char* file;
  };
  const Case cases[] = {
      {"\"Smith, John\" <john@example.com>", "Budget (Smith 3-15-99).RTF"},
      {"\"John Smith (Acme)\" <john@example.com>", "Budget (Smith 3-15-99).RTF"},
      {"\"/O=Acme/CN=Smith\" <john@example.com>", "Budget (3-15-99).RTF"},
      {"\"Dr. Ann Lee\" <ann@example.com>", "Budget (Ann 3-15-99).RTF"},
      {"\"John Smith\" <john@example.com>", "Budget (John Smith 3-15-99).RTF"},
      {"\"'Quoted' Name\" <q@example.com>", "Budget (Quoted' Name 3-15-99).RTF"},
      // A name from mail that would lead out of the folder is made plain.
      {"\"..\\\\..\\\\evil, x\" <e@example.com>", "Budget (.. - .. - evil 3-15-99).RTF"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_ + "/home/Documents");
    Given({"Yes"});
    Sent(c.to);
    Run("SaveFile LASTRECEIVED");
    EXPECT_EQ(SavedNames(), std::vector<std::string>{c.file}) << c.to;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/home/evil 3-15-99).RTF"));
}

TEST_F(SaveFileTest, TheUserRenamesTheFileAndAnswersTheReplaceQuestion) {
  Given({"No", "input=Plans: 1999", "input=Jones"});
  Sent("\"Smith, John\" <john@example.com>");
  Run("SaveFile LASTRECEIVED");
  // What the user types is made plain where a file name cannot hold it.
  EXPECT_EQ(SavedNames(), std::vector<std::string>{"Plans -  1999 (Jones 3-15-99).RTF"});

  // A name that exists: No and a name that exists too asks once more; Yes replaces.
  std::filesystem::remove_all(dir_ + "/home/Documents");
  support::WriteFile(Saved("Budget (Smith 3-15-99).RTF"), "old");
  support::WriteFile(Saved("Taken.RTF"), "old");
  Given({"Yes", "No", "input=Taken", "Yes"});
  Run("SaveFile LASTRECEIVED");
  EXPECT_EQ(SavedNames(), (std::vector<std::string>{"Budget (Smith 3-15-99).RTF", "Taken.RTF"}));
  EXPECT_EQ(support::ReadFile(Saved("Budget (Smith 3-15-99).RTF")), "old");
  EXPECT_NE(support::ReadFile(Saved("Taken.RTF")), "old");
  int asked = 0;
  for (const auto& w : Windows()) asked += w.message.find("That file already exists") == 0;
  EXPECT_EQ(asked, 2);
}

TEST_F(SaveFileTest, KeptAttachmentsMakeADocumentUnlessTheFormatIsAMessageFile) {
  Given({"Yes", "No"});
  Sent("\"Smith, John\" <john@example.com>", "Budget", WithAttachment());
  Run("SaveFile LASTRECEIVED");
  EXPECT_EQ(SavedNames(), std::vector<std::string>{"Budget (Smith 3-15-99).DOC"});
  auto windows = Windows();
  ASSERT_GE(windows.size(), 2u);
  EXPECT_EQ(windows[1].title, "Remove Attachments?");
  EXPECT_EQ(windows[1].message.find("This item has 1 attachments, "), 0u) << windows[1].message;

  // Yes removes them, and the format stays the one configured.
  std::filesystem::remove_all(dir_ + "/home/Documents");
  pim::MailItemPtr other = Sent("\"Smith, John\" <john@example.com>", "Figures", WithAttachment());
  Given({"Yes", "Yes"});
  Run("SaveFile LASTRECEIVED");
  EXPECT_EQ(SavedNames(), std::vector<std::string>{"Figures (Smith 3-15-99).RTF"});
  EXPECT_EQ(Ns().GetItemFromID(other->EntryID())->Attachments()->Count(), 0);

  std::filesystem::remove_all(dir_ + "/home/Documents");
  Value first{ObjectRef(Default(pim::olFolderInbox)->Items()->Item(1))};
  qlo_->SetItemProperties(first);
  platform::SaveSetting(platform::kApplication, "Outlook", "SaveFileFormat", "msg");
  Given({"Yes", "No"});
  Run("SaveFile LASTITEM");
  EXPECT_EQ(SavedNames(), std::vector<std::string>{"Budget (Smith 3-15-99).MSG"});
  if (!platform::FindProgram("msgconvert").empty()) {
    // Another program reads the message file back.
    std::string eml = dir_ + "/back.eml";
    EXPECT_EQ(platform::StartProgram(
                  "msgconvert", {"--outfile", eml, Saved("Budget (Smith 3-15-99).MSG")}, 1, true),
              0);
    std::string back = support::ReadFile(eml);
    EXPECT_NE(back.find("Subject: Budget"), std::string::npos) << back;
    EXPECT_NE(back.find("figures.txt"), std::string::npos) << "the attachment was kept";
  }
}

TEST_F(SaveFileTest, EndingTheScriptInAnyWindowWritesNothing) {
  for (const std::vector<std::string>& answers :
       {std::vector<std::string>{"End"}, {"No", "End"}, {"No", "input=x", "End"}}) {
    Given(answers);
    Sent("\"Smith, John\" <john@example.com>");
    Run("SaveFile LASTRECEIVED");
    EXPECT_TRUE(SavedNames().empty()) << answers.size();
  }
  // A save folder that cannot be written to: nothing is claimed as filed.
  platform::SaveSetting(platform::kApplication, "Outlook", "SaveFilePath", "/proc/none");
  Given({"Yes"});
  Run("SaveFile LASTRECEIVED");
  for (const auto& w : Windows()) EXPECT_EQ(w.message.find("I've filed"), std::string::npos);
}

}  // namespace
}  // namespace quillora::outlook
