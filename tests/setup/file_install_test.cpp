// File installation against real conditions: versions from PE resources and our own stamp,
// dates, shared counts, split files over two disks, read-only and held-open destinations and a
// full disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "common/dates.h"
#include "common/text.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "setup/install_log.h"
#include "setup/qlsetup.h"
#include "setup/setup_helpers.h"
#include "setup/setup_library.h"

namespace fs = std::filesystem;

namespace quillora::setup {
namespace {

using testing::Finished;

// Each test lays out sources under dist and existing files under root in the fixture's scratch
// directory, describes them as list lines through MakeList, runs InstallSection("Files") and then
// checks contents, versions, shared counts, messages and the log. Only the version test calls its
// reader directly. The tests steer the installer through State(), so fields such as silent,
// message_file and source_folder, and the log started by StartLog, must be set before the section
// runs. A run that ends early surfaces as a thrown Finished carrying the finish code. File systems
// mounted by MountTmpfs are remembered and detached before the base fixture tears down.
class FileInstallTest : public testing::SetupTest {
 protected:
  // The mounts go first so that the base class's teardown no longer meets them. MNT_DETACH takes a
  // mount out of the tree at once, even if something still has a file open on it.
  void TearDown() override {
    for (const std::string& mount : mounts_) ::umount2(mount.c_str(), MNT_DETACH);
    SetupTest::TearDown();
  }

  // A Windows program with a version resource, built by the mingw-w64 tools.
  std::string MakePe(const std::string& relative, const std::string& version) {
    std::string commas = ReplaceAll(version, ".", ",");
    std::string rc = Write("pe/" + relative + ".rc",
                           "1 VERSIONINFO\nFILEVERSION " + commas + "\nPRODUCTVERSION " + commas +
                               "\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n  BLOCK \"040904b0\"\n"
                               "  BEGIN\n   VALUE \"FileVersion\", \"" +
                               version +
                               "\\0\"\n  END\n"
                               " END\n BLOCK \"VarFileInfo\"\n BEGIN\n  VALUE \"Translation\", "
                               "0x409, 1200\n END\nEND\n");
    std::string c = Write("pe/" + relative + ".c", "int main(void) { return 0; }\n");
    // The script, C source and object stay under pe/ and only the program lands at the requested
    // path. For "dist/new.exe" the object is pe/dist/new.exe.rc.o, so dist and root hold no build
    // leftovers.
    std::string object = rc + ".o", exe = dir_ + "/" + relative;
    fs::create_directories(fs::path(exe).parent_path());
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The path is therefore returned even when a tool fails, with the failure
    // recorded.
    EXPECT_EQ(testing::Run("x86_64-w64-mingw32-windres", {"-O", "coff", "-i", rc, "-o", object}),
              0);
    EXPECT_EQ(testing::Run("x86_64-w64-mingw32-gcc", {"-o", exe, c, object}), 0);
    return exe;
  }

  // A small file system of its own (root may mount one); "" when mounting is not permitted.
  std::string MountTmpfs(const std::string& relative, const std::string& options) {
    std::string path = dir_ + "/" + relative;
    fs::create_directories(path);
    // The directory already exists at this point and stays as a plain folder when mounting fails.
    // The path is recorded only after success, so TearDown never detaches something that was not
    // mounted here.
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) return "";
    mounts_.push_back(path);
    return path;
  }

  std::string LogText() { return platform::ReadFile(dir_ + "/tmp/setup.log").value_or(""); }

  // Call this before InstallSection in a test that reads the log afterwards. A failed ASSERT here
  // returns from this helper only, not from the calling test.
  void StartLog() {
    State().temp_log = dir_ + "/tmp/setup.log";
    ASSERT_EQ(EnableLogging(State().temp_log), 0);
  }

  std::vector<std::string> mounts_;
};

TEST_F(FileInstallTest, VersionsOfPeFilesAndOurOwnPrograms) {
  FileVersion version;
  ASSERT_TRUE(ReadFileVersion(MakePe("v.exe", "1.2.3.4"), version, false));
  EXPECT_EQ(version, (FileVersion{1, 2, 3, 4}));
  ASSERT_TRUE(ReadFileVersion(QLREMOVE_PROGRAM, version, false));
  EXPECT_EQ(version, BuildVersion());
  // A Version= line is not enough by itself: this file is refused, while thing.dep below is read
  // with the same key and the same flag.
  EXPECT_FALSE(ReadFileVersion(Write("plain.txt", "Version=1.0"), version, false));
  EXPECT_TRUE(ReadFileVersion(Write("remote.VBR", "X=1\nversion=4.5.6\n"), version, true));
  EXPECT_EQ(version,
            (FileVersion{4, 5, 0, 6}));  // a remote component's third number is its revision
  // Numbers that are not given count as zero, so 7.8 reads as 7.8.0.0.
  EXPECT_TRUE(ReadFileVersion(Write("thing.dep", "Version=7.8\n"), version, false));
  EXPECT_EQ(version, (FileVersion{7, 8, 0, 0}));
}

TEST_F(FileInstallTest, VersionAndDateDecideWhatIsReplaced) {
  MakePe("dist/new.exe", "2.0.0.0");
  MakePe("dist/old.exe", "1.0.0.0");
  MakePe("root/a.exe", "1.5.0.0");  // older than the source: replaced
  MakePe("root/b.exe", "3.0.0.0");  // newer: stays
  MakePe("root/c.exe", "1.5.0.0");  // the line claims 9.0, the file itself is older: stays
  Write("dist/text.txt", "new text");
  Write("root/old.txt", "old text");    // older than the line's date: replaced
  // Just written, so its modification time is now, which is later than the 1/1/2020 in its line.
  Write("root/keep.txt", "kept text");  // newer than the line's date: stays
  // 24 * 3650 hours is about ten years. The result has to fall before the line's 1/1/2020, or the
  // file would count as newer and stay.
  fs::last_write_time(dir_ + "/root/old.txt",
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 3650));
  // In these lines the third and fourth fields are source and destination name, the eighth is the
  // date, the ninth the size and the tenth a version. The size of 100 is not the real size of the
  // programs, and they are installed all the same.
  MakeList({"1,,new.exe,a.exe,$(AppPath),,,1/1/2020,100,,,,",
            "1,,old.exe,b.exe,$(AppPath),,,1/1/2020,100,,,,",
            "1,,old.exe,c.exe,$(AppPath),,,1/1/2020,100,9.0,,,",
            "1,,text.txt,old.txt,$(AppPath),,,1/1/2020,8,,,,",
            "1,,text.txt,keep.txt,$(AppPath),,,1/1/2020,8,,,,"});
  State().silent = true;
  StartLog();
  auto size_of = [&](const std::string& name) { return fs::file_size(dir_ + "/root/" + name); };
  // Taken before the run, so that a replaced b.exe or c.exe can also show up as a changed size and
  // not only as a changed version.
  auto before_b = size_of("b.exe"), before_c = size_of("c.exe");
  InstallSection("Files");
  FileVersion version;
  ReadFileVersion(dir_ + "/root/a.exe", version, false);
  EXPECT_EQ(version.major, 2);
  ReadFileVersion(dir_ + "/root/b.exe", version, false);
  EXPECT_EQ(version.major, 3);
  EXPECT_EQ(size_of("b.exe"), before_b);
  ReadFileVersion(dir_ + "/root/c.exe", version, false);
  EXPECT_EQ(version.major, 1);
  EXPECT_EQ(size_of("c.exe"), before_c);
  EXPECT_EQ(platform::ReadFile(dir_ + "/root/old.txt"), "new text");
  EXPECT_EQ(platform::ReadFile(dir_ + "/root/keep.txt"), "kept text");
  auto log = ReadInstallationLog(dir_ + "/tmp/setup.log", nullptr);
  ASSERT_TRUE(log);
  std::vector<std::string> notes;
  // Each list line yields one action, in list order, and its first note tells the outcome: 2001
  // for the replaced a.exe and old.txt, 2000 for the three that stay. An action without notes adds
  // an empty string, which keeps the positions aligned.
  for (const auto& action : log->actions)
    notes.push_back(action.notes.empty() ? "" : action.notes[0]);
  EXPECT_EQ(notes,
            (std::vector<std::string>{ResourceText(2001), ResourceText(2000), ResourceText(2000),
                                      ResourceText(2001), ResourceText(2000)}));
}

TEST_F(FileInstallTest, ASharedFileThatWasThereWithoutACountGetsTwo) {
  Write("dist/lib.dll", "library");
  Write("root/lib.dll", "library");
  MakeList({"1,,lib.dll,lib.dll,$(AppPath),,$(Shared),1/1/2020,7,,,,",
            "1,,lib.dll,new.dll,$(AppPath),,$(Shared),1/1/2020,7,,,,"});
  State().silent = true;
  InstallSection("Files");
  // One reference stands for the copy that was already there and one for this installation, which
  // makes 2. Nothing preceded new.dll, so it starts at 1.
  EXPECT_EQ(SharedReferenceCount(Win("root/lib.dll")), 2);
  EXPECT_EQ(SharedReferenceCount(Win("root/new.dll")), 1);
  InstallSection("Files");  // again: up to date, and counted once more
  EXPECT_EQ(SharedReferenceCount(Win("root/lib.dll")), 3);
  EXPECT_EQ(SharedReferenceCount(Win("root/new.dll")), 2);
}

TEST_F(FileInstallTest, SplitPartsOnTwoDisksAreJoinedOnceAndCountedOnce) {
  Write("dist/DISK1/part.1", "AAAA");
  Write("dist/DISK1/part.2", "BBBB");
  Write("dist/DISK2/part.3", "CC");
  // An x in the second field says that another part follows, and the last part has none. Only the
  // first line carries folder, date and size, and that size is the whole file's: 4 + 4 + 2 = 10
  // bytes.
  MakeList({
      "1,x,part.1,whole.dat,$(AppPath),,,1/1/2020,10,,,,",
      "1,x,part.2,whole.dat",
      "2,,part.3,whole.dat",
  });
  SetupState& state = State();
  // The run starts in the first disk's folder. Part 3 is on disk 2, and the check of source_folder
  // at the end shows that the installer moved to the sibling DISK2 by itself.
  state.source_folder = Win("dist/DISK1", true);
  state.silent = true;
  ResetSpaceTables();
  MeasureSection("Files");
  state.total_bytes = state.total_bytes;  // one file of 10 bytes, rounded to one unit
  // Rounding a single byte up gives the size of one allocation unit. Ten bytes fill the same one
  // unit, whereas counting the three parts separately would give three.
  double unit = RoundToUnit(1, state.root_folder);
  EXPECT_EQ(state.total_bytes, unit);
  EXPECT_EQ(state.largest_split, unit);
  InstallSection("Files");
  EXPECT_EQ(platform::ReadFile(dir_ + "/root/whole.dat"), "AAAABBBBCC");
  // Installed bytes must add up to exactly what was measured, so a split file is counted once here
  // too.
  EXPECT_EQ(state.installed_bytes, unit);
  EXPECT_EQ(state.source_folder, Win("dist/DISK2", true));
  EXPECT_FALSE(fs::exists(dir_ + "/tmp/JOINTEMP.CCT"));
}

TEST_F(FileInstallTest, AFileHeldOpenAsksAndIgnoringTwiceSkipsWithoutAsking) {
  Write("dist/a.txt", "new");
  Write("dist/b.txt", "new");
  Write("root/a.txt", "old");
  Write("root/b.txt", "old");
  // Both destinations must look older than their lines, otherwise they would be kept as up to date
  // and the open files would never matter.
  fs::last_write_time(dir_ + "/root/a.txt",
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 3650));
  fs::last_write_time(dir_ + "/root/b.txt",
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 3650));
  // A running process that holds both files open.
  auto holder = platform::StartProgram("bash", {"-c", "exec 3<\"$1\" 4<\"$2\"; exec sleep 60", "_",
                                                dir_ + "/root/a.txt", dir_ + "/root/b.txt"});
  // The exec makes sleep take over the shell's process together with descriptors 3 and 4, so the
  // pid in holder is the one holding both files, and killing it releases them.
  ASSERT_TRUE(holder);
  // Waits up to 100 * 20 ms = 2 seconds for the shell to get there. It opens b.txt second, so once
  // that one is held a.txt is held as well.
  for (int i = 0; i < 100 && !platform::FileHeldOpen(dir_ + "/root/b.txt"); ++i) ::usleep(20000);
  ASSERT_TRUE(platform::FileHeldOpen(dir_ + "/root/a.txt"));
  MakeList(
      {"1,,a.txt,a.txt,$(AppPath),,,1/1/2020,3,,,,", "1,,b.txt,b.txt,$(AppPath),,,1/1/2020,3,,,,"});
  // Used in order: Ignore for a.txt, Yes to the confirmation that follows, Ignore for b.txt. The
  // second Ignore brings no confirmation, hence three boxes and not four.
  answers_ = {kIgnore, kYes, kIgnore};
  StartLog();
  InstallSection("Files");
  ::kill(*holder, SIGKILL);
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_NE(boxes_[0].find(Win("root/a.txt") + "\n\n" + ResourceText(433)), std::string::npos);
  EXPECT_NE(boxes_[1].find(ResourceText(446)), std::string::npos);
  EXPECT_NE(boxes_[2].find(Win("root/b.txt")), std::string::npos);
  EXPECT_EQ(platform::ReadFile(dir_ + "/root/a.txt"), "old");
  EXPECT_EQ(platform::ReadFile(dir_ + "/root/b.txt"), "old");
  // The tree lists names with sizes, so a temporary file left beside the destinations would show
  // up here.
  EXPECT_EQ(testing::Tree(dir_ + "/root"), (std::vector<std::string>{"a.txt 3", "b.txt 3"}));
  auto log = ReadInstallationLog(dir_ + "/tmp/setup.log", nullptr);
  ASSERT_TRUE(log);
  for (const auto& action : log->actions) EXPECT_EQ(action.status, ActionStatus::kAborted);
}

TEST_F(FileInstallTest, AReadOnlyDestinationIsWriteProtected) {
  Write("dist/a.txt", "new");
  std::string folder;
  if (::geteuid() == 0) {
    // root writes anything a mode forbids: a file system mounted read-only stops it.
    folder = MountTmpfs("root", "size=1m");
    // Without a mount, root could write the file whatever its mode, so the condition cannot be set
    // up and the test is skipped.
    if (folder.empty()) GTEST_SKIP() << "no tmpfs can be mounted here";
    Write("root/a.txt", "old");
    fs::last_write_time(dir_ + "/root/a.txt",
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 3650));
    // The old file has to be written and dated before this remount, since nothing can be changed
    // on the file system afterwards.
    ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  } else {
    Write("root/a.txt", "old");
    fs::last_write_time(dir_ + "/root/a.txt",
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 3650));
    fs::permissions(dir_ + "/root/a.txt", fs::perms::owner_read);
  }
  MakeList({"1,,a.txt,a.txt,$(AppPath),,,1/1/2020,3,,,,"});
  State().silent = true;
  State().message_file = dir_ + "/messages.txt";
  try {
    InstallSection("Files");
    FAIL() << "the run went on";
  } catch (const Finished& finished) {
    EXPECT_EQ(finished.code, kFinishAbort);  // no one answers: Abort
  }
  // Text 432 is the write-protected message. A file held open gives 433 in the test above, so this
  // also checks that the two causes are told apart.
  EXPECT_NE(platform::ReadFile(State().message_file)
                ->find(Win("root/a.txt") + "\n\n" + ResourceText(432)),
            std::string::npos);
  EXPECT_EQ(platform::ReadFile(dir_ + "/root/a.txt"), "old");
}

TEST_F(FileInstallTest, AFullDiskLeavesNoHalfCopiedFile) {
  std::string folder = MountTmpfs("root", "size=256k");
  // The limit of 256 * 1024 bytes equals the size of the tmpfs, so the 1 MiB file fails to copy on
  // either path while the 5-byte one fits.
  if (folder.empty()) platform::SetCopyByteLimitForTesting(256 * 1024);  // no mount: fail the copy
  Write("dist/big.bin", std::string(1024 * 1024, 'x'));
  Write("dist/small.txt", "small");
  // The small file comes first so that it is complete before the disk fills. It must survive the
  // abort, while nothing of big.bin may remain.
  MakeList({"1,,small.txt,small.txt,$(AppPath),,,1/1/2020,5,,,,",
            "1,,big.bin,big.bin,$(AppPath),,,1/1/2020,1048576,,,,"});
  State().silent = true;
  State().message_file = dir_ + "/messages.txt";
  StartLog();
  try {
    InstallSection("Files");
    FAIL() << "the run went on";
  } catch (const Finished& finished) {
    EXPECT_EQ(finished.code, kFinishAbort);
  }
  EXPECT_NE(platform::ReadFile(State().message_file)
                ->find(ResourceText(434) + Left(State().root_folder, 2)),
            std::string::npos);
  EXPECT_EQ(testing::Tree(dir_ + "/root"), std::vector<std::string>{"small.txt 5"});
}

TEST_F(FileInstallTest, AMissingSourceEndsTheRunNamingTheFile) {
  MakeList({"1,,gone.txt,gone.txt,$(AppPath),,,1/1/2020,5,,,,"});
  State().silent = true;
  State().message_file = dir_ + "/messages.txt";
  EXPECT_THROW(InstallSection("Files"), Finished);
  EXPECT_NE(platform::ReadFile(State().message_file)
                ->find(ResourceText(2211, {{"|1", Win("dist") + "\\gone.txt"}})),
            std::string::npos);
  // The missing source is noticed before the destination folder is created, so the failed run
  // leaves no empty root behind.
  EXPECT_FALSE(fs::exists(dir_ + "/root"));
}

}  // namespace
}  // namespace quillora::setup
