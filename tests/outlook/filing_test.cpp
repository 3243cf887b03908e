// Filing messages against a real client store: the year and month folders, the subject, the
// item slots, bad input, and several programs filing the same mail at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "mail_fixture.h"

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
  DeliverMail("Ann <ann@example.com>", "RE: FW: Budget", "Figures.", "Mon, 15 Mar 1999 10:00:00 +0000");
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
  const Case cases[] = {{"Lunch", "Lunch"},
                        {"RE: RE: Lunch", "Lunch"},
                        {"Fwd: Lunch", "Fwd: Lunch"},
                        {"AW:Lunch", "unch"},
                        {"00: Photos", "Photos"},
                        {"", ""}};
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

}  // namespace
}  // namespace quillora::outlook
