// An IMAP server that answers oddly or with hostile names: taken without harm.
#include <chrono>
#include <thread>

#include <algorithm>

#include "common/text.h"
#include "pim/client.h"
#include "pim/credentials.h"
#include "pim/imap_sync.h"
#include "pim/pim_helpers.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/shell.h"
#include "support/files.h"

namespace quillora::pim::testing {
namespace {

// Runs the real IMAP sync against a scripted Python server and then looks at what reached the
// store and the disk. Test and server share files that begin with state_: the mode and message
// count are written here, and the port is read back from ".port". SetUp waits for that port before
// it builds the account, so a test picks its mode with Mode() and then calls Sync().
class ImapHostileTest : public PimTest {
 protected:
  void SetUp() override {
    PimTest::SetUp();
    state_ = home_ + "/hostile";
    // Written before the program starts, so both files are there whenever it first looks.
    Mode("ok", 1);
    auto pid = platform::StartProgram(
        "python3", {std::string(QUILLORA_SOURCE_DIR) + "/tests/pim/hostile_imap.py", state_}, 1,
        false);
    ASSERT_TRUE(pid);
    pid_ = *pid;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // An empty read means the port is not written yet. After 10 seconds the loop gives up and the
    // assertion on the port fails.
    while (support::ReadFile(state_ + ".port").empty() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string port = support::ReadFile(state_ + ".port");
    ASSERT_FALSE(port.empty());
    platform::SaveSetting("Quillora", "Client", "ServerTimeout", "2");
    account_.name = "Hostile";
    account_.user = "ann";
    account_.imap = "imap://127.0.0.1:" + port;
    SaveAccount(account_);
    StoreLogin(account_.imap, "ann", "secret");
  }
  void TearDown() override {
    // pid_ stays 0 when the start failed, and TearDown still runs then; "kill 0" would signal a
    // whole process group.
    if (pid_ > 0) platform::StartProgram("kill", {std::to_string(pid_)}, 1, true);
    PimTest::TearDown();
  }
  void Mode(const std::string& mode, int count) {
    support::WriteFile(state_ + ".mode", mode);
    support::WriteFile(state_ + ".count", std::to_string(count));
  }
  SyncReport Sync() { return ImapAccountKind().Sync("Outlook", account_); }
  long Inbox() { return ns_->GetDefaultFolder(olFolderInbox)->Items()->Count(); }

  std::string state_;
  int pid_ = 0;
  Account account_;
};

TEST_F(ImapHostileTest, AFloodOfExistsIsTakenWithoutHarm) {
  Mode("flood", 3);
  SyncReport r = Sync();
  EXPECT_EQ(r.fetched, 3);
  EXPECT_EQ(Inbox(), 3);
}

TEST_F(ImapHostileTest, FolderNamesFromTheServerStayNamesInTheStore) {
  Mode("names", 0);
  SyncReport r = Sync();
  // problems[0] is evaluated only when the check fails, so an empty list is never indexed.
  EXPECT_TRUE(r.problems.empty()) << r.problems[0];
  auto ns = ns_;
  auto today = ns->GetDefaultFolder(olFolderDeletedItems)->Parent();
  FolderIndex index = BuildFolderIndex(*ns, today->Name(), false);
  std::vector<std::string> keys;
  for (size_t i = 0; i < index.size(); ++i) keys.push_back(std::string(index.Key(i)));
  auto has = [&](const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  EXPECT_TRUE(has("&Jjo")) << "broken modified UTF-7 is kept as the server spelled it";
  // This one does decode, to a plain "a" (bytes 00 61), but modified UTF-7 wants printable ASCII
  // written as itself, so the name stays as it came.
  EXPECT_TRUE(has("&AGE-"));
  EXPECT_TRUE(has("&-dot&"));
  EXPECT_TRUE(has(".."));
  EXPECT_TRUE(has("...x"));
  EXPECT_TRUE(has("Inbox...")) << Join(keys, " | ");  // ".." below the Inbox
  // Nothing was made on the disk for them.
  EXPECT_FALSE(platform::FolderExists(home_ + "/etc"));
  EXPECT_FALSE(platform::FolderExists(home_ + "/x"));
  EXPECT_FALSE(platform::FolderExists(home_ + "/pim/x"));
}

}  // namespace
}  // namespace quillora::pim::testing
