// qlmail import and deliver run as the real program on folders a person has: Maildirs, folders
// of message files, mbox files, links and odd entries, messages over the size limit, and runs
// repeated after they were stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pim/objects.h"
#include "pim/pim_helpers.h"
#include "pim/store.h"
#include "pim/stored_message.h"
#include "platform/settings.h"
#include "platform/shell.h"
#include "support/files.h"
#include "support/programs.h"

namespace quillora::pim::testing {
namespace {

namespace fs = std::filesystem;
using support::ShellQuote;

class ImportTest : public PimTest {
 protected:
  /// Runs qlmail with these arguments (stopped after 20 s); its exit status, its standard output
  /// in out_ and its standard error in err_.
  int Qlmail(const std::vector<std::string>& args) {
    int status = support::RunShell("timeout 20 " + support::CommandLine(PimTest::Qlmail(), args) +
                                   " >" + ShellQuote(home_ + "/out") + " 2>" +
                                   ShellQuote(home_ + "/err") + " </dev/null");
    out_ = support::ReadFile(home_ + "/out");
    err_ = support::ReadFile(home_ + "/err");
    return status;
  }
  std::string Put(const std::string& relative, const std::string& text) {
    return support::WriteFile(home_ + "/" + relative, text);
  }
  long InboxCount() { return ns_->GetDefaultFolder(olFolderInbox)->Items()->Count(); }
  static std::string WithId(const std::string& subject) {
    return "Message-ID: <" + subject + "@example.com>\r\n" + Message(subject);
  }
  static std::string Mbox(const std::vector<std::string>& messages) {
    std::string text;
    for (const auto& m : messages)
      text += "From ann@example.com Mon Dec 21 08:00:00 2026\n" + m + "\n";
    return text;
  }
  std::string out_, err_;
};

// Before, a link named like a message was followed and what it pointed at stored as mail, and
// a pipe named like one made the import wait for ever.
TEST_F(ImportTest, LinksAndEntriesThatAreNoFilesAreSkippedAndNamed) {
  std::string secret = Put("outside/secret.txt", "From: root\r\nSubject: secret\r\n\r\nshh\r\n");
  std::string folder = home_ + "/mail";
  Put("mail/a.eml", Message("kept"));
  fs::create_symlink(secret, folder + "/x.eml");
  fs::create_directories(folder + "/sub.eml");
  ASSERT_EQ(support::RunShell("mkfifo " + ShellQuote(folder + "/pipe.eml")), 0);
  EXPECT_EQ(Qlmail({"import", folder}), 1) << "something was skipped";
  EXPECT_EQ(out_, "1 delivered\n");
  EXPECT_NE(err_.find(folder + "/x.eml: a link, not followed"), std::string::npos) << err_;
  EXPECT_NE(err_.find(folder + "/pipe.eml: not a regular file"), std::string::npos) << err_;
  EXPECT_NE(err_.find(folder + "/sub.eml: a folder"), std::string::npos) << err_;
  EXPECT_EQ(Subjects(ns_->GetDefaultFolder(olFolderInbox)->Items()),
            std::vector<std::string>{"kept"});
}

TEST_F(ImportTest, AFolderOfMessagesIsReadWhateverTheNamesAndAMaildirWithoutItsTmp) {
  Put("loose/1", Message("one"));
  Put("loose/note.txt", Message("two"));
  Put("Maildir/cur/1.host:2,S", Message("three"));
  Put("Maildir/new/2.host", Message("four"));
  Put("Maildir/tmp/3.host", Message("half written"));
  EXPECT_EQ(Qlmail({"import", home_ + "/loose"}), 0) << err_;
  EXPECT_EQ(Qlmail({"import", home_ + "/Maildir"}), 0) << err_;
  EXPECT_EQ(Subjects(ns_->GetDefaultFolder(olFolderInbox)->Items()),
            (std::vector<std::string>{"one", "two", "three", "four"}));
}

// Before, a 20 GB message was read whole and the import aborted, losing the messages after it.
TEST_F(ImportTest, AMessageOverTheSizeLimitIsSkippedWithItsFileNamed) {
  platform::SaveSetting(platform::kApplication, "Client", "MaxMessageSize", "0.01");  // 10 KB
  std::string big = Message("big", std::string(20000, 'x'));
  Put("mail/1.eml", Message("before"));
  Put("mail/2.eml", big);
  Put("mail/3.eml", Message("after"));
  Put("mail/box", Mbox({Message("boxed"), big}));
  EXPECT_EQ(Qlmail({"import", home_ + "/mail"}), 1);
  EXPECT_EQ(out_, "3 delivered\n");
  EXPECT_NE(err_.find(home_ + "/mail/2.eml: larger"), std::string::npos) << err_;
  EXPECT_NE(err_.find(home_ + "/mail/box: message 2: larger"), std::string::npos) << err_;
  EXPECT_NE(err_.find("\"MaxMessageSize\""), std::string::npos) << "names the setting";

  EXPECT_EQ(Qlmail({"deliver", home_ + "/mail/2.eml"}), 1);
  EXPECT_NE(err_.find(home_ + "/mail/2.eml: larger"), std::string::npos) << err_;
  // Before, this read without end and aborted.
  EXPECT_EQ(Qlmail({"deliver", "/dev/zero"}), 1);
  EXPECT_NE(err_.find("/dev/zero: larger"), std::string::npos) << err_;
  EXPECT_EQ(InboxCount(), 3);
}

// Before, an import run again after it was stopped stored every message a second time.
TEST_F(ImportTest, ImportAndDeliverStoreAMessageOncePerFolder) {
  Put("mail/1.eml", WithId("one"));
  Put("mail/2.eml", WithId("two"));
  Put("mail/3.eml", Message("no Message-ID"));
  ASSERT_EQ(Qlmail({"import", home_ + "/mail"}), 0) << err_;
  EXPECT_EQ(out_, "3 delivered\n");
  Put("mail/4.eml", WithId("four"));
  ASSERT_EQ(Qlmail({"import", home_ + "/mail"}), 0) << err_;
  EXPECT_EQ(out_, "1 delivered, 3 already in the store, not stored again\n");
  EXPECT_EQ(InboxCount(), 4);

  // The same Message-ID with other bytes (another copy of the same mail) is the same message.
  Put("again.eml", "Message-ID: <one@example.com>\r\n" + Message("one", "resent"));
  ASSERT_EQ(Qlmail({"deliver", home_ + "/again.eml"}), 0) << err_;
  std::string id = out_;
  EXPECT_NE(err_.find("already in the folder"), std::string::npos) << err_;
  EXPECT_EQ(InboxCount(), 4);
  ASSERT_EQ(Qlmail({"deliver", home_ + "/mail/3.eml"}), 0) << err_;
  EXPECT_EQ(InboxCount(), 4) << "the same bytes without a Message-ID";
  // Another folder is another place: the message is stored there.
  ASSERT_EQ(Qlmail({"deliver", home_ + "/again.eml", "--folder", "Drafts"}), 0) << err_;
  EXPECT_NE(out_, id);
  EXPECT_EQ(ns_->GetDefaultFolder(olFolderDrafts)->Items()->Count(), 1);
}

TEST_F(ImportTest, AnMboxIsReadMessageByMessageAndDeliveredWholeOrNotAtAll) {
  std::string box = Put(
      "box", Mbox({WithId("first"), Message("second", ">From the start\r\n"), WithId("third")}));
  ASSERT_EQ(Qlmail({"import", box}), 0) << err_;
  EXPECT_EQ(out_, "3 delivered\n");
  auto inbox = ns_->GetDefaultFolder(olFolderInbox)->Items();
  EXPECT_EQ(Subjects(inbox), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_NE(inbox->Item(2)->Body().find("From the start"), std::string::npos);
  EXPECT_EQ(inbox->Item(2)->Body().find(">From"), std::string::npos) << "unquoted";

  // Before, deliver stored the first message of an mbox and dropped the others.
  std::string other = Put("other", Mbox({WithId("fourth"), WithId("fifth")}));
  ASSERT_EQ(Qlmail({"deliver", other}), 0) << err_;
  EXPECT_EQ(support::Lines(out_).size(), 2u) << out_;
  EXPECT_EQ(InboxCount(), 5);
  std::string broken = Put("broken", Mbox({WithId("sixth"), "not mail at all"}));
  EXPECT_EQ(Qlmail({"deliver", broken}), 1);
  EXPECT_NE(err_.find(broken + ": message 2: "), std::string::npos) << err_;
  EXPECT_EQ(InboxCount(), 5) << "nothing of a refused mbox is stored";
}

// Before, a batch that filled the store was rolled back by SQLite, the import went on storing
// without a transaction, counted the lost messages as delivered and ended with "cannot commit -
// no transaction is active".
TEST_F(ImportTest, AStoreThatFillsStopsTheImportAndCountsOnlyTheCommittedBatches) {
  constexpr int kMessages = 2500;  // three batches
  for (int i = 0; i < kMessages; ++i)
    Put("Maildir/cur/" + std::to_string(i) + ".host:2,S",
        WithId("m" + std::to_string(i)) + std::string(300, 'a' + i % 26));
  fs::create_directories(home_ + "/Maildir/new");
  auto store = StoreOf(*app_);
  // A size limit of the database stands for the disk: room for more than one batch, not three.
  std::int64_t pages = *store->db().QueryInt("PRAGMA page_count");
  store->db().Exec("PRAGMA max_page_count=" + std::to_string(pages + 300));
  ImportResult result = ImportMail(*app_, home_ + "/Maildir");
  EXPECT_NE(result.stopped.find("the disk of the store is full"), std::string::npos)
      << result.stopped;
  EXPECT_TRUE(result.refused.empty()) << result.refused.front();
  EXPECT_GT(result.delivered, 0);
  EXPECT_LT(result.delivered, kMessages);
  EXPECT_EQ(result.delivered % 1000, 0) << "a rolled-back batch counts for nothing";
  EXPECT_EQ(InboxCount(), result.delivered);

  // With room again, a second run stores the rest and finds the first run's messages stored.
  store->db().Exec("PRAGMA max_page_count=1073741823");
  ImportResult again = ImportMail(*app_, home_ + "/Maildir");
  EXPECT_EQ(again.stopped, "");
  EXPECT_EQ(again.duplicates, result.delivered);
  EXPECT_EQ(again.delivered, kMessages - result.delivered);
  EXPECT_EQ(InboxCount(), kMessages);
}

// Large attachments are kept in files beside the database, written before the batch that refers
// to them commits. A kill at any moment keeps every committed message whole and leaves no row
// naming a file that is not there; what the killed run had not committed is imported again.
TEST_F(ImportTest, AKilledImportKeepsWhatItCommittedWholeAndRefersToNoMissingFile) {
  constexpr int kMessages = 1200;
  std::map<std::string, std::string> by_key;  // message key -> its bytes as in its file
  std::mt19937 random(7);
  for (int i = 0; i < kMessages; ++i) {
    std::string data(20000 + i, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    std::string id = std::to_string(i) + ".kill@example.com";
    std::string text =
        "Message-ID: <" + id + ">\nFrom: Ann <ann@example.com>\nSubject: photo " +
        std::to_string(i) +
        "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n"
        "--b\nContent-Type: text/plain\n\nThe photo.\n--b\nContent-Type: image/jpeg\n"
        "Content-Disposition: attachment; filename=\"p.jpg\"\n"
        "Content-Transfer-Encoding: base64\n\n" +
        EncodeBase64Lines(data, 76, "\n") + "\n--b--\n";
    Put("Maildir/cur/" + std::to_string(i) + ".host:2,S", text);
    by_key["id:<" + id + ">"] = text;
  }
  fs::create_directories(home_ + "/Maildir/new");
  std::string db = home_ + "/pim/Outlook.db";

  auto check = [&](const std::string& when) {
    Store store(db);  // as any process opening the store after the kill
    sql::Stmt integrity(store.db(), "PRAGMA integrity_check");
    ASSERT_TRUE(integrity.Step());
    EXPECT_EQ(integrity.Text(0), "ok") << when;
    sql::Stmt items(store.db(),
                    "SELECT items.id, message_keys.key FROM items JOIN message_keys ON "
                    "message_keys.item_id = items.id");
    long count = 0;
    while (items.Step()) {
      ++count;
      auto received = store.ReceivedMessage(items.Int(0));  // reads the attachment's file
      ASSERT_TRUE(received) << when;
      EXPECT_EQ(*received, by_key[items.Text(1)]) << when << ": " << items.Text(1);
    }
    EXPECT_EQ(store.db().QueryInt("SELECT item_count FROM folders WHERE role = 6"), count) << when;
    // Every file left is one a row refers to.
    long files = 0;
    for (const auto& entry : fs::directory_iterator(store.attachment_folder())) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(store.db().QueryInt("SELECT count(DISTINCT data_file) FROM attachments"), files)
        << when;
  };

  fs::create_directories(home_ + "/pim/Outlook.db-attachments");
  for (int delay_ms : {30, 120, 250, 400, 700}) {
    auto pid = platform::StartProgram(PimTest::Qlmail(), {"import", home_ + "/Maildir"}, 1, false);
    ASSERT_TRUE(pid.has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    platform::StartProgram("kill", {"-9", std::to_string(*pid)}, 1, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    check("killed after " + std::to_string(delay_ms) + " ms");
  }
  // Run again to its end, the import stores what the killed runs had not committed.
  ASSERT_EQ(Qlmail({"import", home_ + "/Maildir"}), 0) << err_;
  check("after the last run");
  EXPECT_EQ(InboxCount(), kMessages);
}

}  // namespace
}  // namespace quillora::pim::testing
