// The regedit program run whole: import, export, round trip, and its one-line errors.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/settings.h"
#include "support/files.h"
#include "support/programs.h"

namespace {

namespace support = quillora::support;

namespace fs = std::filesystem;

// Runs the built regedit program through a shell and checks its exit status, its two output
// streams and the files it leaves behind. The fixture gives each test a temporary folder with its
// own home, writes the .reg inputs there and collects a run's results into an Outcome.
// QUILLORA_HOME ties the two sides together: the child gets it on its command line, while the test
// process sets it for itself so that its direct settings reads look at the same home. Tests that
// need a filled store import kSettings first, then compare exports or raw file bytes.
struct Outcome {
  // Stays -1 until a run has stored its result, so an unfilled Outcome does not look like success.
  int status = -1;
  std::string out, err;
};

class RegeditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = support::MakeTempFolder("regedit_e2e.");
    home_ = dir_ + "/home";
    fs::create_directories(home_);
    fs::permissions(home_, fs::perms::owner_all);  // as the programs make it
    setenv("QUILLORA_HOME", home_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs regedit with the arguments (each quoted) under the QUILLORA_HOME given.
  Outcome Regedit(const std::vector<std::string>& args, const std::string& home = "") {
    // The variable is set for the child alone, so a run against another home leaves the test
    // process's own setting as it was. Both captures use fixed names that the next run truncates,
    // so they are read into the Outcome before returning.
    std::string cmd = "QUILLORA_HOME=" + support::ShellQuote(home.empty() ? home_ : home) + " " +
                      support::CommandLine(QUILLORA_BINARY_DIR "/regedit/regedit", args) + " >" +
                      support::ShellQuote(dir_ + "/out") + " 2>" +
                      support::ShellQuote(dir_ + "/err");
    Outcome r;
    r.status = support::RunShell(cmd);
    r.out = support::ReadFile(dir_ + "/out");
    r.err = support::ReadFile(dir_ + "/err");
    return r;
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a caller hands its path to regedit.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Counts newline characters, so an error message without a final newline gives 0 and fails a
  // check for one line.
  static int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  std::string dir_, home_;
};

// Eight lines long, which the bad-input test relies on for its line number. The path is escaped
// twice: four backslashes here are two in the .reg text and one in the stored value.
constexpr const char* kSettings =
    "REGEDIT4\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quillora\\General]\r\n"
    "\"RootPath\"=\"C:\\\\Quillora\"\r\n\"FullName\"=\"Ann Example\"\r\n"
    "[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quillora\\Outlook]\r\n"
    "\"Ping\"=dword:0000000f\r\n\"Blob\"=hex:00,01,02\r\n";

TEST_F(RegeditTest, ImportSetsTheSettingsStoreAndExportRoundTrips) {
  // The two spellings cover both switch characters and both letter cases, and the second pass
  // imports over values that already exist.
  for (const char* sw : {"/S", "-s"}) {
    Outcome r = Regedit({sw, Write("settings.reg", kSettings)});
    ASSERT_EQ(r.status, 0) << sw << ": " << r.err;
    EXPECT_EQ(r.err, "") << sw;
  }
  using quillora::platform::GetSetting;
  EXPECT_EQ(GetSetting("Quillora", "General", "RootPath"), "C:\\Quillora");
  // The dword 0000000f reads back as decimal text.
  EXPECT_EQ(GetSetting("Quillora", "Outlook", "Ping"), "15");

  Outcome whole = Regedit({"/E", "-"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_NE(whole.out.find("\"FullName\"=\"Ann Example\"\r\n"), std::string::npos) << whole.out;
  // Into an empty hive and out again: the same file.
  std::string other = dir_ + "/other";
  fs::create_directories(other);
  fs::permissions(other, fs::perms::owner_all);
  ASSERT_EQ(Regedit({"/s", Write("whole.reg", whole.out)}, other).status, 0);
  for (const char* sw : {"/e", "-E"}) {
    // Both passes name the same path, so the second one also has to replace an existing export.
    std::string path = dir_ + "/again.reg";
    Outcome again = Regedit({sw, path}, other);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(support::ReadFile(path), whole.out) << sw;
  }
  // One key only, and the UTF-16 form, which imports back to the same text.
  Outcome one = Regedit(
      {"/E", "/dev/stdout", "HKCU\\Software\\VB and VBA Program Settings\\Quillora\\Outlook"});
  ASSERT_EQ(one.status, 0) << one.err;
  // The whole text is compared so that a stray General section would fail. The key was asked for
  // as HKCU but is written with its full root name.
  EXPECT_EQ(one.out,
            "REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quillora\\Outlook]\r\n"
            "\"Ping\"=dword:0000000f\r\n\"Blob\"=hex:00,01,02\r\n\r\n");
  Outcome wide = Regedit({"/E", "/U", "-"});
  ASSERT_EQ(wide.status, 0) << wide.err;
  // FF FE is the byte order mark of little-endian UTF-16, and W with a zero byte is the first
  // letter. The explicit length of 4 keeps that zero, where a plain C string would end.
  EXPECT_EQ(wide.out.substr(0, 4), std::string("\xFF\xFEW\0", 4));
  std::string third = dir_ + "/third";
  fs::create_directories(third);
  fs::permissions(third, fs::perms::owner_all);
  ASSERT_EQ(Regedit({"/S", Write("wide.reg", wide.out)}, third).status, 0);
  EXPECT_EQ(Regedit({"/E", "-"}, third).out, whole.out);
}

TEST_F(RegeditTest, BadInputIsOneLineNamingItAndChangesNothing) {
  ASSERT_EQ(Regedit({"/S", Write("settings.reg", kSettings)}).status, 0);
  const std::string before = support::ReadFile(home_ + "/registry.db");
  const std::string bad = Write("bad.reg", std::string(kSettings) + "\"Ping\"=dword:123456789\r\n");
  struct Row {
    const char* id;
    std::vector<std::string> args;
    std::string names;  // the error line contains this
  } rows[] = {
      {"malformed line", {"/S", bad}, bad + ":9: "},
      {"several files: one bad refuses all",
       {"/S", Write("ok.reg", "REGEDIT4\n[HKCU\\New]\n"), bad},
       bad + ":9: "},
      {"missing file", {"/S", dir_ + "/nowhere.reg"}, dir_ + "/nowhere.reg"},
      {"no file", {"/S"}, "/S"},
      {"unknown switch", {"/X", "f.reg"}, "/X"},
      {"export of a missing key", {"/E", "-", "HKCU\\Nowhere"}, "HKCU\\Nowhere"},
      {"export to a folder that does not exist",
       {"/E", dir_ + "/no/such.reg"},
       dir_ + "/no/such.reg"},
      {"too many arguments", {"/E", "-", "HKCU", "extra"}, "extra"},
  };
  // Comparing the database byte for byte after each row also shows that ok.reg, listed ahead of
  // the bad file, was not applied on its own.
  for (const auto& row : rows) {
    Outcome r = Regedit(row.args);
    EXPECT_NE(r.status, 0) << row.id;
    EXPECT_EQ(Lines(r.err), 1) << row.id << ": " << r.err;
    EXPECT_NE(r.err.find(row.names), std::string::npos) << row.id << ": " << r.err;
    EXPECT_EQ(support::ReadFile(home_ + "/registry.db"), before) << row.id;
  }
  EXPECT_EQ(quillora::platform::GetSetting("Quillora", "General", "RootPath"), "C:\\Quillora");
  EXPECT_FALSE(quillora::platform::GetAllSettings("Quillora", "New").size());
}

// Before, /S read a device that never ends until memory ran out and the program aborted.
TEST_F(RegeditTest, AFileLargerThanAnyRegistryFileIsRefusedByName) {
  Outcome r = Regedit({"/S", "/dev/zero"});
  // Exactly 1 rather than any nonzero status, so that a crash does not pass for a refusal.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Lines(r.err), 1) << r.err;
  EXPECT_NE(r.err.find("/dev/zero: larger than 64 MB"), std::string::npos) << r.err;
}

// Before, /E wrote through the fixed name FILE.tmp-regedit, opened with truncation: a link
// another user planted there overwrote the file it pointed at.
TEST_F(RegeditTest, ExportWritesThroughNoPlantedLink) {
  ASSERT_EQ(Regedit({"/S", Write("settings.reg", kSettings)}).status, 0);
  const std::string victim = Write("victim", "precious");
  const std::string target = dir_ + "/export.reg";
  fs::create_symlink(victim, target + ".tmp-regedit");
  ASSERT_EQ(Regedit({"/E", target}).status, 0);
  EXPECT_EQ(support::ReadFile(victim), "precious");
  EXPECT_NE(support::ReadFile(target).find("RootPath"), std::string::npos);
  // No temporary file is left beside the target.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    // The search text starts with a dot, so it matches a hidden temporary such as .export.reg.x
    // but neither export.reg itself nor the planted export.reg.tmp-regedit.
    EXPECT_EQ(entry.path().filename().string().find(".export.reg"), std::string::npos)
        << entry.path();
  }
}

// In a folder everyone may write to, such as /tmp, a link another user planted is not followed to
// the user's own file, as the kernel's protected-links rule would not follow it; the user's own
// link there is, and stays a link.
TEST_F(RegeditTest, ExportFollowsNoLinkAnotherUserPlantedInASharedFolder) {
  // Finding setpriv is not enough: the last command tries the switch to nobody, which can fail
  // even for root in a restricted environment.
  if (::geteuid() != 0 || support::RunShell("command -v setpriv >/dev/null") != 0 ||
      support::RunShell("setpriv --reuid=nobody --regid=nogroup --clear-groups true") != 0) {
    GTEST_SKIP() << "acting as a second user needs root and setpriv (util-linux)";
  }
  ASSERT_EQ(Regedit({"/S", Write("settings.reg", kSettings)}).status, 0);
  const std::string victim = Write("victim", "precious");
  const std::string shared = dir_ + "/shared";
  fs::create_directories(shared);
  // Others get search permission only, enough for nobody to reach the shared folder by its path.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const std::string planted = shared + "/export.reg";
  ASSERT_EQ(support::RunShell("setpriv --reuid=nobody --regid=nogroup --clear-groups ln -s " +
                              support::ShellQuote(victim) + " " + support::ShellQuote(planted)),
            0);
  // Regedit runs as root here, so the victim's file permissions would not stop the write; the link
  // itself has to be refused.
  Outcome r = Regedit({"/E", planted});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(Lines(r.err), 1) << r.err;
  EXPECT_NE(r.err.find(planted), std::string::npos) << r.err;
  EXPECT_EQ(support::ReadFile(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(planted));

  const std::string mine = Write("mine.reg", "old");
  const std::string own_link = shared + "/own.reg";
  fs::create_symlink(mine, own_link);
  ASSERT_EQ(Regedit({"/E", own_link}).status, 0);
  EXPECT_TRUE(fs::is_symlink(own_link));
  // Had the export replaced the link instead of writing to its target, mine.reg would still hold
  // the old text.
  EXPECT_NE(support::ReadFile(mine).find("RootPath"), std::string::npos);
}

TEST_F(RegeditTest, ACorruptHiveIsNamedAndLeftAlone) {
  const std::string db = home_ + "/registry.db";
  // These 4100 bytes carry no valid database header, so the hive cannot be opened as one.
  std::ofstream(db, std::ios::binary) << std::string(4096, '\x7f') << "junk";
  const std::string before = support::ReadFile(db);
  // One import and one export, so both the writing and the reading use of the hive meet the
  // damaged file.
  for (auto args : {std::vector<std::string>{"/S", Write("s.reg", kSettings)},
                    std::vector<std::string>{"/E", "-"}}) {
    Outcome r = Regedit(args);
    EXPECT_NE(r.status, 0) << args[0];
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(db), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(support::ReadFile(db), before);
  // SQLite keeps its write-ahead log under this suffix, so its absence shows that the failed runs
  // left no log beside the file.
  EXPECT_FALSE(fs::exists(db + "-wal"));
}

}  // namespace
