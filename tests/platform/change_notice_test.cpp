// Change notices: what counts as a change of a watched entry, and the cases in which a notice
// must say "changed" because it can no longer know (a lost event, a folder gone, a fork).
#include "platform/change_notice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/files.h"

namespace quillora::platform {
namespace {

namespace fs = std::filesystem;

class ChangeNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = support::MakeTempFolder("change_notice_test.");
    UseChangeNotices(true);
  }
  void TearDown() override {
    UseChangeNotices(false);
    support::RemoveFolder(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // A notice on the database pair of the folder, already asked once.
  std::unique_ptr<ChangeNotice> WatchPair() {
    auto notice = ChangeNotice::Watch(dir_, {"a.db", "a.db-wal"});
    EXPECT_TRUE(notice);
    if (notice) {
      EXPECT_TRUE(notice->Changed()) << "the first call always tells of a change";
    }
    return notice;
  }

  std::string dir_;
};

TEST_F(ChangeNoticeTest, EveryKindOfChangeToAWatchedEntryIsNoticedOnce) {
  support::WriteFile(Path("a.db"), "x");
  support::WriteFile(Path("a.db-wal"), "x");
  struct Row {
    const char* id;
    std::function<void()> change;
  } rows[] = {
      {"written", [&] { std::ofstream(Path("a.db"), std::ios::app) << "y"; }},
      {"written by another process",
       [&] { ASSERT_EQ(std::system(("printf y >> '" + Path("a.db-wal") + "'").c_str()), 0); }},
      {"truncated", [&] { ASSERT_EQ(::truncate(Path("a.db-wal").c_str(), 0), 0); }},
      {"removed", [&] { fs::remove(Path("a.db-wal")); }},
      {"made anew", [&] { support::WriteFile(Path("a.db-wal"), "new"); }},
      {"replaced by a rename",
       [&] {
         support::WriteFile(Path("tmp"), "z");
         fs::rename(Path("tmp"), Path("a.db"));
       }},
      {"touched", [&] { ASSERT_EQ(::utimensat(AT_FDCWD, Path("a.db").c_str(), nullptr, 0), 0); }},
  };
  auto notice = WatchPair();
  ASSERT_TRUE(notice);
  EXPECT_FALSE(notice->Changed()) << "nothing happened";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    row.change();
    EXPECT_TRUE(notice->Changed());
    EXPECT_FALSE(notice->Changed()) << "a change is told once";
  }
  // Other entries of the folder do not count.
  support::WriteFile(Path("other.txt"), "x");
  fs::create_directory(Path("sub"));
  EXPECT_FALSE(notice->Changed());
}

TEST_F(ChangeNoticeTest, LostEventsCountAsAChange) {
  std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
  long limit = 0;
  limit_file >> limit;
  if (limit <= 0 || limit > 1'000'000) GTEST_SKIP() << "queue limit " << limit;
  auto notice = WatchPair();
  ASSERT_TRUE(notice);
  // Writes to two other files in turn (the kernel folds repeats of one event), more than the
  // queue holds: the events that would have told of a.db may be among those lost.
  int fds[2] = {::open(Path("x1").c_str(), O_WRONLY | O_CREAT, 0600),
                ::open(Path("x2").c_str(), O_WRONLY | O_CREAT, 0600)};
  ASSERT_GE(fds[0], 0);
  ASSERT_GE(fds[1], 0);
  for (long i = 0; i < limit + 100; ++i) ASSERT_EQ(::write(fds[i % 2], "x", 1), 1);
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_TRUE(notice->Changed());
  EXPECT_FALSE(notice->Changed()) << "the queue works again once read";
}

TEST_F(ChangeNoticeTest, AFolderGoneOrMovedOnItsPathChangesForGood) {
  struct Row {
    const char* id;
    ChangeNotice::Reach reach;
    std::function<void(const std::string& top)> change;
  } rows[] = {
      {"folder removed", ChangeNotice::Reach::kEntries,
       [](const std::string& top) { fs::remove_all(top + "/mid/watched"); }},
      {"folder renamed", ChangeNotice::Reach::kEntries,
       [](const std::string& top) { fs::rename(top + "/mid/watched", top + "/mid/away"); }},
      {"folder on its path renamed", ChangeNotice::Reach::kEntriesByPath,
       [](const std::string& top) { fs::rename(top + "/mid", top + "/away"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const std::string top = Path(row.id);
    fs::create_directories(top + "/mid/watched");
    auto notice = ChangeNotice::Watch(top + "/mid/watched", {}, row.reach);
    ASSERT_TRUE(notice);
    notice->Changed();
    EXPECT_FALSE(notice->Changed());
    row.change(top);
    EXPECT_TRUE(notice->Changed());
    EXPECT_TRUE(notice->Changed()) << "a notice that lost its folder cannot tell any more";
  }
  // A path through a symbolic link can be pointed elsewhere without any folder changing.
  fs::create_directories(Path("real"));
  fs::create_directory_symlink(Path("real"), Path("link"));
  EXPECT_FALSE(ChangeNotice::Watch(Path("link"), {}, ChangeNotice::Reach::kEntriesByPath));
}

// A child made by fork shares the kernel's queue with its parent: were it to read it, it would
// take the parent's events away.
TEST_F(ChangeNoticeTest, AForkedChildLeavesTheParentsEventsAlone) {
  auto notice = WatchPair();
  ASSERT_TRUE(notice);
  support::WriteFile(Path("a.db"), "before the fork");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool says_changed = notice->Changed() && notice->Changed() && !ChangeNoticesInUse();
    notice.reset();
    ::_exit(says_changed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child must not trust it";
  EXPECT_TRUE(notice->Changed()) << "the write before the fork is still the parent's to read";
  EXPECT_FALSE(notice->Changed());
  support::WriteFile(Path("a.db-wal"), "after");
  EXPECT_TRUE(notice->Changed()) << "the child took the watch away";
}

TEST_F(ChangeNoticeTest, NoNoticeWhileTheyAreOffOrForAMissingFolder) {
  EXPECT_FALSE(ChangeNotice::Watch(Path("missing"), {}));
  auto notice = WatchPair();
  ASSERT_TRUE(notice);
  UseChangeNotices(false);
  EXPECT_FALSE(ChangeNotice::Watch(dir_, {}));
  EXPECT_TRUE(notice->Changed()) << "a notice kept from before cannot be trusted while off";
}

}  // namespace
}  // namespace quillora::platform
