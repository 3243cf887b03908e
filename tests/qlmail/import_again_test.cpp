// qlmail import run as the real program: several paths in one command, and a message the store
// holds in any folder not stored again unless asked.
#include <gtest/gtest.h>

#include <string>

#include "pim/pim_helpers.h"
#include "platform/files.h"
#include "support/files.h"
#include "support/programs.h"

namespace quillora::pim::testing {
namespace {

using support::ShellQuote;

class ImportCommandTest : public PimTest {
 protected:
  int Qlmail(const std::string& args) {
    int status =
        support::RunShell("cd " + ShellQuote(home_) + " && " + ShellQuote(PimTest::Qlmail()) + " " +
                          args + " >out 2>err </dev/null");
    out_ = platform::ReadFile(home_ + "/out").value_or("");
    err_ = platform::ReadFile(home_ + "/err").value_or("");
    return status;
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = home_ + "/" + name;
    EXPECT_TRUE(platform::WriteFileAtomic(path, text));
    return path;
  }
  static std::string Mail(const std::string& id, const std::string& subject) {
    return "From ann@example.com Thu Dec 24 09:42:00 1998\nFrom: Ann <ann@example.com>\n"
           "To: bob@example.com\nSubject: " +
           subject + "\nMessage-ID: <" + id +
           "@example.com>\nDate: Thu, 24 Dec 1998 09:42:00 "
           "-0500\n\nHello.\n\n";
  }
  long Count(const std::string& key) {
    Qlmail("folders");
    for (const auto& line : support::Lines(out_)) {
      if (line.rfind(key + "\t", 0) == 0) return std::stol(line.substr(key.size() + 1));
    }
    return -1;
  }
  std::string out_, err_;
};

TEST_F(ImportCommandTest, AMessageFiledAwayIsNotBroughtBackByAnotherImportUnlessAsked) {
  Write("box.mbox", Mail("one", "Budget") + Mail("two", "Lunch"));
  ASSERT_EQ(Qlmail("import box.mbox"), 0) << err_;
  EXPECT_EQ(out_, "2 delivered\n");
  // The user files one of them away.
  ASSERT_EQ(Qlmail("add-folder Inbox Kept"), 0) << err_;
  app_ = OpenApplication();
  ns_ = app_->GetNamespace("MAPI");
  FolderPtr kept = ns_->GetDefaultFolder(olFolderInbox)->Folders()->Item(std::string_view("Kept"));
  ns_->GetDefaultFolder(olFolderInbox)->Items()->Find("[Subject] = \"Budget\"")->Move(kept);
  // A message filed in any folder of the store is not brought back by a second import.
  ASSERT_EQ(Qlmail("import box.mbox"), 0) << err_;
  EXPECT_EQ(out_, "0 delivered, 2 already in the store, not stored again\n");
  EXPECT_EQ(Count("Inbox"), 1);
  EXPECT_EQ(Count("Inbox.Kept"), 1);
  // Asked, it stores the filed one again, and still not the one the folder holds.
  ASSERT_EQ(Qlmail("import --again box.mbox"), 0) << err_;
  EXPECT_EQ(out_, "1 delivered, 1 already in the store, not stored again\n");
  EXPECT_EQ(Count("Inbox"), 2);
}

TEST_F(ImportCommandTest, SeveralPathsAreImportedInOneCommand) {
  Write("calendar.ics",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:lunch-1\r\nSUMMARY:Lunch\r\n"
        "DTSTART:20261224T120000\r\nDTEND:20261224T130000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  Write("contacts.vcf",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-1\r\nFN:Ann Smith\r\nN:Smith;Ann;;;\r\n"
        "EMAIL:ann@example.com\r\nEND:VCARD\r\n");
  Write("box.mbox", Mail("one", "Budget"));
  // Every path named is imported.
  ASSERT_EQ(Qlmail("import calendar.ics contacts.vcf box.mbox"), 0) << err_;
  EXPECT_EQ(support::Lines(out_),
            (std::vector<std::string>{"calendar.ics: 1 stored, 0 updated, 0 unchanged, 0 refused",
                                      "contacts.vcf: 1 stored, 0 updated, 0 unchanged, 0 refused",
                                      "box.mbox: 1 delivered"}));
  EXPECT_EQ(Count("Calendar"), 1);
  EXPECT_EQ(Count("Contacts"), 1);
  EXPECT_EQ(Count("Inbox"), 1);
  // A path that cannot be read is named; the others are still taken.
  Write("more.mbox", Mail("two", "Lunch"));
  EXPECT_EQ(Qlmail("import missing.mbox more.mbox"), 1);
  EXPECT_NE(err_.find("qlmail: missing.mbox: "), std::string::npos) << err_;
  EXPECT_NE(out_.find("more.mbox: 1 delivered"), std::string::npos) << out_;
  EXPECT_EQ(Count("Inbox"), 2);
}

}  // namespace
}  // namespace quillora::pim::testing
