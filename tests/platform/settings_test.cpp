// The settings store against the behaviour of the Windows settings store, and its lock between
// processes.
#include "platform/settings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/registry_hive.h"
#include "support/files.h"

namespace quillora::platform {
namespace {

namespace fs = std::filesystem;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Exercises the settings functions on a real store in a temporary folder. The fixture points
// QUILLORA_HOME at a new folder before each test, so no test sees another's values. Several tests
// go past the settings functions to the hive below, either to check the raw key and bytes a save
// left or to plant values of other shapes, which works because both reach the same store. The last
// two tests leave the ordinary path: one lets forked processes compete for a value, the other puts
// junk where the database belongs.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = support::MakeTempFolder("settings_test.");
    setenv("QUILLORA_HOME", dir_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }
  RegistryHive& Hive() { return *RegistryHive::Default(); }
  std::string dir_;
};

TEST_F(SettingsTest, ReadsSavesAndDeletesAsWindowsDoes) {
  // The rows run in order on one store and build on each other: the third does nothing and reads,
  // in another case, what the second saved. Moving or removing a row changes what later ones find.
  struct Row {
    const char* id;
    std::function<void()> act;
    const char* section;
    const char* key;
    const char* expected;  // GetSetting(..., "dflt")
  } rows[] = {
      {"missing key gives the default", [] {}, "General", "RootPath", "dflt"},
      {"saved text reads back", [] { SaveSetting("Quillora", "General", "RootPath", "C:\\Q"); },
       "General", "RootPath", "C:\\Q"},
      {"section and key compare without case", [] {}, "GENERAL", "rootpath", "C:\\Q"},
      {"an empty text is a value, not the default",
       [] { SaveSetting("Quillora", "General", "Busy", ""); }, "General", "Busy", ""},
      {"saving again replaces", [] { SaveSetting("Quillora", "general", "ROOTPATH", "D:\\Other"); },
       "General", "RootPath", "D:\\Other"},
      {"delete one key", [] { DeleteSetting("Quillora", "General", "RootPath"); }, "General",
       "RootPath", "dflt"},
      {"delete absent is silent", [] { DeleteSetting("Quillora", "Nowhere", "Nothing"); },
       "General", "Busy", ""},
      {"another application is apart", [] { SaveSetting("Other", "General", "Busy", "Yes"); },
       "General", "Busy", ""},
      {"delete a section deletes the key", [] { DeleteSetting("Quillora", "General"); }, "General",
       "Busy", "dflt"},
  };
  for (const auto& row : rows) {
    row.act();
    EXPECT_EQ(GetSetting("Quillora", row.section, row.key, "dflt"), row.expected) << row.id;
  }
  // Deleting a section removes the key itself, not just its values, while the same section name
  // under another application keeps its value.
  EXPECT_FALSE(Hive().KeyExists(RootKey::kCurrentUser, SettingsKey("Quillora", "General")));
  EXPECT_EQ(GetSetting("Other", "General", "Busy"), "Yes");
}

TEST_F(SettingsTest, StoredAsTextWithItsZeroUnderTheProgramSettingsKey) {
  SaveSetting("Quillora", "Outlook", "Version", "2.1");
  // The path is spelled out instead of built with SettingsKey, so a change in that function's
  // result would show here.
  auto v = Hive().GetValue(RootKey::kCurrentUser,
                           "Software\\VB and VBA Program Settings\\Quillora\\Outlook", "Version");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, kRegSz);
  // The length 4 is needed: without it the string would end before the zero, at three bytes.
  EXPECT_EQ(v->data, std::string("2.1\0", 4));
  // Written elsewhere: without the zero, as expandable text, as a number; binary is not text.
  std::string key = SettingsKey("Quillora", "Outlook");
  Hive().SetValue(RootKey::kCurrentUser, key, {"Bare", kRegSz, "abc"});
  Hive().SetValue(RootKey::kCurrentUser, key, {"Expand", kRegExpandSz, std::string("%T%\0", 4)});
  // The lowest byte comes first, so 0f 00 00 00 is 15 and reads back as decimal text.
  Hive().SetValue(RootKey::kCurrentUser, key, {"Ping", kRegDword, std::string("\x0f\0\0\0", 4)});
  Hive().SetValue(RootKey::kCurrentUser, key, {"Bin", kRegBinary, "xy"});
  EXPECT_EQ(GetSetting("Quillora", "Outlook", "Bare"), "abc");
  EXPECT_EQ(GetSetting("Quillora", "Outlook", "Expand"), "%T%");
  EXPECT_EQ(GetSetting("Quillora", "Outlook", "Ping"), "15");
  EXPECT_EQ(GetSetting("Quillora", "Outlook", "Bin", "none"), "none");
}

TEST_F(SettingsTest, GetAllSettingsListsKeysInTheOrderFirstSaved) {
  EXPECT_TRUE(GetAllSettings("Quillora", "Snooze").empty());
  SaveSetting("Quillora", "Snooze", "0930", "a.qls;Init");
  SaveSetting("Quillora", "Snooze", "0815", "b.qls;Next");
  SaveSetting("Quillora", "Snooze", "1200", "c.qls;X");
  SaveSetting("Quillora", "Snooze", "0930", "a.qls;Again");  // keeps its place
  DeleteSetting("Quillora", "Snooze", "0815");
  SaveSetting("Quillora", "Snooze", "0815", "b.qls;Back");  // now last
  // The saves gave 0930, 0815, 1200. Replacing 0930 left it first, and deleting 0815 before saving
  // it again moved it behind 1200. Sorting by name would put 0815 first.
  EXPECT_EQ(GetAllSettings("Quillora", "snooze"),
            (Pairs{{"0930", "a.qls;Again"}, {"1200", "c.qls;X"}, {"0815", "b.qls;Back"}}));
}

TEST_F(SettingsTest, TestAndSetIsALockBetweenProcesses) {
  EXPECT_EQ(TestAndSetSetting("Quillora", "General", "Busy", "Yes"), TestAndSetOutcome::kSet);
  // The same text is offered again and still reads as held: a value that exists is enough,
  // whatever it says.
  EXPECT_EQ(TestAndSetSetting("Quillora", "General", "Busy", "Yes"), TestAndSetOutcome::kHeld);
  // Deleting the value is what frees the lock, so the children start with it free.
  DeleteSetting("Quillora", "General", "Busy");

  constexpr int kChildren = 8;
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // The parent's hive is open before fork; each child must still use a connection of its own.
  ASSERT_TRUE(RegistryHive::Default());
  std::vector<pid_t> pids;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    if (pid == 0) {
      // With its own write end closed, a child sees end of file and exits with 3 if the parent
      // goes away without writing.
      close(pipe_fds[1]);
      char go;
      if (read(pipe_fds[0], &go, 1) != 1) _exit(3);  // start together
      // Every child also saves a key of its own, so concurrent writes that lose one another show
      // up in the count of Race below.
      SaveSetting("Quillora", "Race", "c" + std::to_string(c), "x");
      bool won = TestAndSetSetting("Quillora", "General", "Busy", "c" + std::to_string(c)) ==
                 TestAndSetOutcome::kSet;
      // _exit skips the exit handlers and the test's teardown, which belong to the parent; the
      // folder must outlive each child. The exit status carries the result, 1 for the winner.
      _exit(won ? 1 : 0);
    }
    pids.push_back(pid);
  }
  close(pipe_fds[0]);
  // One byte for each child, as each reads exactly one.
  std::string go(kChildren, 'g');
  ASSERT_EQ(write(pipe_fds[1], go.data(), go.size()), static_cast<ssize_t>(go.size()));
  close(pipe_fds[1]);
  int winners = 0;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // A status above 1 means a child never got its byte, and adding it to the winners would spoil
    // the count.
    ASSERT_LE(WEXITSTATUS(status), 1);
    winners += WEXITSTATUS(status);
  }
  EXPECT_EQ(winners, 1);
  EXPECT_EQ(GetAllSettings("Quillora", "Race").size(), size_t{kChildren});
  // Which child wins is not fixed, so only the letter that all their texts share is compared.
  EXPECT_EQ(GetSetting("Quillora", "General", "Busy").substr(0, 1), "c");
}

TEST_F(SettingsTest, AnUnusableStoreGivesDefaultsAndLosesOnlyTheWrite) {
  // The junk is in place before this test's first settings call, so opening the store meets it.
  std::string junk = dir_ + "/registry.db";
  FILE* f = fopen(junk.c_str(), "wb");
  fputs("this is not a database, and it is long enough to have a header......", f);
  fclose(f);
  EXPECT_EQ(GetSetting("Quillora", "General", "RootPath", "dflt"), "dflt");
  EXPECT_FALSE(SaveSetting("Quillora", "General", "RootPath", "x"));
  // Before, a test-and-set that could not write read as a held lock, and the caller waited.
  EXPECT_EQ(TestAndSetSetting("Quillora", "General", "Busy", "Yes"), TestAndSetOutcome::kFailed);
  EXPECT_NE(SettingsError(), "");
  EXPECT_TRUE(GetAllSettings("Quillora", "General").empty());
}

}  // namespace
}  // namespace quillora::platform
