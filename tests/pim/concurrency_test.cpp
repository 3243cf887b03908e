// Several processes on one store: deliveries that race, a reader that counts, a killed writer.
#include <atomic>
#include <thread>

#include "pim/pim_helpers.h"
#include "pim/store.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/shell.h"

namespace quillora::pim::testing {
namespace {

using ConcurrencyTest = PimTest;

TEST_F(ConcurrencyTest, FourDeliverersAndACounter) {
  constexpr int kProcesses = 4, kEach = 500;
  for (int p = 0; p < kProcesses; ++p) {
    std::string dir = home_ + "/in" + std::to_string(p);
    platform::CreateFolderPath(dir);
    for (int i = 0; i < kEach; ++i) {
      platform::WriteFileAtomic(dir + "/" + std::to_string(1000 + i) + ".eml",
                                Message("p" + std::to_string(p) + " m" + std::to_string(i)));
    }
  }
  std::atomic<int> running{kProcesses};
  std::vector<int> statuses(kProcesses, -1);
  std::vector<std::thread> deliverers;
  for (int p = 0; p < kProcesses; ++p) {
    deliverers.emplace_back([&, p] {
      // One qlmail process per message, as a mail system hands mail over.
      std::string script =
          "for f in \"$1\"/*.eml; do \"$2\" deliver \"$f\" >/dev/null || exit 1; done";
      statuses[p] =
          platform::StartProgram(
              "sh", {"-c", script, "sh", home_ + "/in" + std::to_string(p), Qlmail()}, 1, true)
              .value_or(-1);
      --running;
    });
  }
  ApplicationPtr reader = OpenApplication();
  ItemsPtr inbox = reader->GetNamespace("MAPI")->GetDefaultFolder(olFolderInbox)->Items();
  long last = 0, reads = 0, errors = 0;
  bool backwards = false;
  while (running > 0) {
    try {
      long count = inbox->Count();
      if (count < last) backwards = true;
      last = count;
      ++reads;
    } catch (const Error& e) {
      ++errors;
      ADD_FAILURE() << e.what();
    }
  }
  for (auto& t : deliverers) t.join();
  for (int p = 0; p < kProcesses; ++p) EXPECT_EQ(statuses[p], 0) << p;
  EXPECT_FALSE(backwards);
  EXPECT_EQ(errors, 0);
  EXPECT_GT(reads, 1);
  EXPECT_EQ(inbox->Count(), kProcesses * kEach);
  EXPECT_EQ(inbox->Restrict(R"([Subject] = "p3 m499")")->Count(), 1);
}

TEST_F(ConcurrencyTest, AKilledDeliveryLeavesNoHalfMessage) {
  std::string payload(30 * 1024 * 1024, 'q');
  std::string big =
      "From: a@example.com\nSubject: Big\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=\"x\"\n\n--x\nContent-Type: text/plain\n\nSee "
      "attachment.\n--x\nContent-Type: application/octet-stream\nContent-Disposition: attachment; "
      "filename=\"big.bin\"\n\n" +
      payload + "\n--x--\n";
  std::string file = home_ + "/big.eml";
  platform::WriteFileAtomic(file, big);
  long delivered = 0;
  for (double delay : {0.02, 0.1, 0.2, 0.35, 0.6}) {
    auto pid = platform::StartProgram(Qlmail(), {"deliver", file}, 1, false);
    ASSERT_TRUE(pid.has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(delay * 1000)));
    platform::StartProgram("kill", {"-9", std::to_string(*pid)}, 1, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ItemsPtr inbox = ns_->GetDefaultFolder(olFolderInbox)->Items();
    long count = inbox->Count();
    EXPECT_TRUE(count == delivered || count == delivered + 1) << delay;
    if (count > delivered) {
      // What is there is whole.
      ASSERT_EQ(inbox->GetLast()->Attachments()->Count(), 1);
      EXPECT_EQ(inbox->GetLast()->Attachments()->Item(1)->Data().size(), payload.size());
    }
    delivered = count;
  }
  Store store(home_ + "/pim/Outlook.db");  // with the collation its indexes use
  sql::Db& db = store.db();
  sql::Stmt check(db, "PRAGMA integrity_check");
  ASSERT_TRUE(check.Step());
  EXPECT_EQ(check.Text(0), "ok");
  sql::Stmt count(
      db, "SELECT count(*) FROM items WHERE folder_id = (SELECT id FROM folders WHERE role = 6)");
  ASSERT_TRUE(count.Step());
  EXPECT_EQ(count.Int(0), delivered);  // the kept count agrees with the rows
}

}  // namespace
}  // namespace quillora::pim::testing
