// Copies, renames, whole-file writes, appends and the queries of files, folders and environment.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files_fixture.h"
#include "support/files.h"

namespace quillora::platform {
namespace {

namespace fs = std::filesystem;

// Reads by host path, so a check of the disk does not pass through the path mapping under test.
// ReadFile in the tests below is the platform's own, which takes Windows paths and returns an
// optional.
constexpr auto Slurp = &support::ReadFile;

// Names in a host folder, temporary files included.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory iterator gives names in no set order. Sorted by byte value, "." comes before
  // letters and capitals before small letters, so expected lists must be written in that order.
  std::sort(names.begin(), names.end());
  return names;
}

using FilesTest = FilesFixture;

// Mode 0750 and a time 48 hours back are values a newly made file would hardly get by itself, so
// finding them on the target shows that they were carried over from the source.
TEST_F(FilesTest, CopyReplacesTargetKeepingModeAndTime) {
  Put("src/Tool.sh", "new contents");
  Put("dst/tool.sh", "old contents that are longer");
  fs::permissions(home_ + "/src/Tool.sh", fs::perms(0750));
  auto when = fs::last_write_time(home_ + "/src/Tool.sh") - std::chrono::hours(48);
  fs::last_write_time(home_ + "/src/Tool.sh", when);

  // Both paths differ in case from the names on disk. The host may tell case apart, so each must
  // first be matched to the existing spelling; otherwise the source is not found, or a second file
  // TOOL.SH appears and the listing below fails.
  ASSERT_TRUE(CopyFile("C:\\SRC\\tool.sh", "C:\\dst\\TOOL.SH"));
  EXPECT_EQ(Slurp(home_ + "/dst/tool.sh"), "new contents");
  EXPECT_EQ(fs::status(home_ + "/dst/tool.sh").permissions(), fs::perms(0750));
  EXPECT_EQ(fs::last_write_time(home_ + "/dst/tool.sh"), when);
  EXPECT_EQ(Entries(home_ + "/dst"), std::vector<std::string>{"tool.sh"}) << "no file left beside";

  ASSERT_TRUE(CopyFile("C:\\src\\Tool.sh", "C:\\dst\\Copy.sh")) << "a new target";
  EXPECT_EQ(Slurp(home_ + "/dst/Copy.sh"), "new contents");
  // Onto itself the contents stay (a copy that truncated its target first would empty it).
  ASSERT_TRUE(CopyFile("C:\\dst\\Copy.sh", "C:\\DST\\copy.SH"));
  EXPECT_EQ(Slurp(home_ + "/dst/Copy.sh"), "new contents");
}

// Each refusal has its own cause, and the listing at the end covers them all: neither an "x" nor a
// half-made copy may remain in dst, and the existing target keeps its contents when the source is
// missing.
TEST_F(FilesTest, FailedCopyLeavesNothingBehind) {
  Put("src/a.txt", "a");
  Put("blocker", "a file where a folder is wanted");
  Put("dst/kept.txt", "kept");
  Folder("dst/folder");
  EXPECT_FALSE(CopyFile("C:\\src\\missing.txt", "C:\\dst\\kept.txt"));
  EXPECT_EQ(Slurp(home_ + "/dst/kept.txt"), "kept");
  EXPECT_FALSE(CopyFile("C:\\src\\a.txt", "C:\\blocker\\a.txt")) << "parent is a file";
  EXPECT_FALSE(CopyFile("C:\\src\\a.txt", "C:\\dst\\folder")) << "target is a folder";
  EXPECT_FALSE(CopyFile("C:\\src", "C:\\dst\\x")) << "source is a folder";
  EXPECT_FALSE(CopyFile("C:\\src\\a.txt", "Q:\\a.txt")) << "drive not in the table";
  EXPECT_EQ(Entries(home_ + "/dst"), (std::vector<std::string>{"folder", "kept.txt"}));
  EXPECT_TRUE(fs::is_empty(home_ + "/dst/folder"));
}

// A name ending in .lnk on the Windows side is a .desktop file on the host. Copy, existence test,
// listing, rename and delete must all map it the same way, or a shortcut made by one call could
// not be found by the next.
TEST_F(FilesTest, ShortcutsCopyAsDesktopEntries) {
  Put("SendTo/Quillora.desktop", "[Desktop Entry]\nName=Quillora\n");
  Folder("Startup");
  ASSERT_TRUE(
      CopyFile("C:\\SendTo\\Quillora.lnk", "C:\\Startup\\Quillora for Microsoft Outlook.lnk"));
  EXPECT_EQ(Entries(home_ + "/Startup"),
            std::vector<std::string>{"Quillora for Microsoft Outlook.desktop"});
  EXPECT_TRUE(FileExists("C:\\Startup\\Quillora for Microsoft Outlook.lnk"));
  // The pattern is matched against the Windows name, and the result is given as .lnk again,
  // although the host folder holds a .desktop file.
  EXPECT_EQ(ListFolder("C:\\Startup\\*.lnk"),
            std::vector<std::string>{"Quillora for Microsoft Outlook.lnk"});
  ASSERT_TRUE(RenameFile("C:\\Startup\\Quillora for Microsoft Outlook.lnk", "C:\\Startup\\Q.lnk"));
  EXPECT_EQ(Entries(home_ + "/Startup"), std::vector<std::string>{"Q.desktop"});
  EXPECT_TRUE(DeleteFile("C:\\Startup\\Q.lnk"));
  EXPECT_TRUE(fs::is_empty(home_ + "/Startup"));
}

TEST_F(FilesTest, RenameRefusesToReplaceAndAllowsCaseChanges) {
  Put("a/note.doc", "note");
  Put("a/other.doc", "other");
  // On a host that tells case apart, a plain rename would succeed here and leave both OTHER.doc
  // and other.doc. The check for an existing target therefore has to ignore case.
  EXPECT_FALSE(RenameFile("C:\\a\\note.doc", "C:\\a\\OTHER.doc")) << "target exists";
  EXPECT_EQ(Slurp(home_ + "/a/other.doc"), "other");
  EXPECT_FALSE(RenameFile("C:\\a\\missing.doc", "C:\\a\\new.doc"));
  // Without regard to case the target exists here too, but it is the source itself, so the refusal
  // above must make an exception for it.
  ASSERT_TRUE(RenameFile("C:\\a\\note.doc", "C:\\a\\Note.DOC")) << "only the case changes";
  EXPECT_EQ(Entries(home_ + "/a"), (std::vector<std::string>{"Note.DOC", "other.doc"}));
  // The earlier spelling still finds the file now stored as Note.DOC, and the rename moves it to
  // another folder.
  ASSERT_TRUE(RenameFile("C:\\a\\note.doc", "C:\\b.doc"));
  EXPECT_EQ(Slurp(home_ + "/b.doc"), "note");
  Folder("dir");
  EXPECT_TRUE(RenameFile("C:\\DIR", "C:\\dir2")) << "folders rename too";
  EXPECT_TRUE(fs::is_directory(home_ + "/dir2"));
}

TEST_F(FilesTest, DeleteAndRemoveFolder) {
  Put("f/a.txt");
  EXPECT_FALSE(DeleteFile("C:\\f")) << "a folder is not deleted as a file";
  EXPECT_FALSE(RemoveFolder("C:\\F")) << "not empty";
  EXPECT_TRUE(DeleteFile("C:\\F\\A.TXT"));
  EXPECT_FALSE(DeleteFile("C:\\f\\a.txt")) << "already gone";
  EXPECT_TRUE(RemoveFolder("C:\\F\\"));
  EXPECT_FALSE(fs::exists(home_ + "/f"));
}

TEST_F(FilesTest, StaleTemporariesGoOnlyWhenTheirWriterHasEnded) {
  // A writer that has ended but that nobody has reaped yet (a zombie) writes nothing more.
  pid_t zombie = ::fork();
  if (zombie == 0) ::_exit(0);
  ASSERT_GT(zombie, 0);
  // Gives the child time to exit. It is not waited for until the end of the test, so its pid stays
  // in the process table; a mere test that the pid exists would take the writer for a live one.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // For pid 4242 this gives ".Data.LOG.4242.1.0a1b2c3d.tmp": a dot, the target's name, the
  // writer's pid, a count and a tag. Removal depends on the pid field being read back from the
  // name.
  auto temporary = [](int pid) { return ".Data.LOG." + std::to_string(pid) + ".1.0a1b2c3d.tmp"; };
  Put("f/" + temporary(::getpid()));  // this process is still writing it
  Put("f/" + temporary(zombie));
  // This is 67108863, above the 4194304 that Linux allows as its highest pid limit, so it cannot
  // belong to a running process.
  Put("f/" + temporary(0x3ffffff));  // no such process
  Put("f/.hidden.1.2.tmp");          // not one of ours: no pid, count and tag
  Put("f/notes.txt");
  RemoveStaleTemporaries("C:\\f");
  EXPECT_EQ(Entries(home_ + "/f"),
            (std::vector<std::string>{temporary(::getpid()), ".hidden.1.2.tmp", "notes.txt"}));
  ::waitpid(zombie, nullptr, 0);
}

TEST_F(FilesTest, LengthAndModificationTime) {
  Put("f/five.txt", "12345");
  EXPECT_EQ(FileLength("C:\\F\\FIVE.TXT"), 5u);
  // A folder has no length, and neither has a missing file: both give nullopt, which keeps them
  // apart from an empty file's 0.
  EXPECT_EQ(FileLength("C:\\f"), std::nullopt);
  EXPECT_EQ(FileLength("C:\\f\\none.txt"), std::nullopt);

  // 2026-12-21 14:29:50 UTC is 09:29:50 in a zone five hours behind.
  std::string saved_tz = getenv("TZ") ? getenv("TZ") : "";
  // In this POSIX form the number counts hours west of UTC, and no daylight saving rule follows,
  // so the offset is the same on every date.
  setenv("TZ", "EST5", 1);
  auto moment = std::chrono::sys_days{std::chrono::year{2026} / 12 / 21} + std::chrono::hours(14) +
                std::chrono::minutes(29) + std::chrono::seconds(50);
  fs::last_write_time(home_ + "/f/five.txt", std::chrono::file_clock::from_sys(moment));
  auto modified = FileModified("C:\\f\\five.txt");
  ASSERT_TRUE(modified);
  // The serial counts days from 30 December 1899, with the local time of day as the fraction. 21
  // December 2026 is day 46377, and 09:29:50 is 34190 seconds, or about 0.39572 of a day. The
  // tolerance of 1e-9 day is under a tenth of a millisecond.
  EXPECT_NEAR(modified->serial, 46377 + (9 * 3600 + 29 * 60 + 50) / 86400.0, 1e-9);
  EXPECT_EQ(FileModified("C:\\f\\none.txt"), std::nullopt);
  // A TZ that was not set has to be removed, because an empty TZ means UTC and not the system's
  // own zone.
  if (saved_tz.empty())
    unsetenv("TZ");
  else
    setenv("TZ", saved_tz.c_str(), 1);
}

TEST_F(FilesTest, CreateFolderPathUsesExistingSpellings) {
  Folder("Letters");
  Put("blocker");
  // The part that exists is matched to its spelling on disk, "Letters", and the missing parts are
  // made as asked. Without that match a second folder "letters" would appear beside it.
  EXPECT_TRUE(CreateFolderPath("C:\\letters\\New\\Deeper\\"));
  EXPECT_TRUE(fs::is_directory(home_ + "/Letters/New/Deeper"));
  EXPECT_FALSE(fs::exists(home_ + "/letters"));
  EXPECT_TRUE(CreateFolderPath("C:\\Letters\\New")) << "existing is fine";
  EXPECT_FALSE(CreateFolderPath("C:\\blocker\\sub")) << "a file stands in the way";
  EXPECT_FALSE(CreateFolderPath("Q:\\x"));
}

TEST_F(FilesTest, CurrentFolderFollowsWindowsPaths) {
  Folder("Letters");
  // The current folder belongs to the whole process. It is put back at the end so that later tests
  // do not run inside a folder that TearDown has removed.
  std::string before = CurrentFolder();
  ASSERT_TRUE(SetCurrentFolder("C:\\LETTERS"));
  EXPECT_EQ(CurrentFolder(), home_ + "/Letters");
  EXPECT_FALSE(SetCurrentFolder("C:\\nowhere"));
  EXPECT_EQ(CurrentFolder(), home_ + "/Letters");
  ASSERT_TRUE(SetCurrentFolder(before));
}

TEST_F(FilesTest, WholeFileWritesReplaceAtomically) {
  // A missing file reads as nullopt, while the empty file at the end of this test reads as "".
  // Callers can tell the two apart.
  EXPECT_EQ(ReadFile("C:\\none.txt"), std::nullopt);
  ASSERT_TRUE(WriteFileAtomic("C:\\out.txt", "first"));
  EXPECT_EQ(ReadFile("C:\\OUT.TXT"), "first");
  fs::permissions(home_ + "/out.txt", fs::perms(0640));
  // The length is 6 + 1 + 6 = 13. Without it the string would end at the zero byte, and the test
  // would not show that binary contents survive.
  ASSERT_TRUE(WriteFileAtomic("C:\\Out.txt", std::string("second\0binary", 13)));
  EXPECT_EQ(ReadFile("C:\\out.txt"), std::string("second\0binary", 13));
  EXPECT_EQ(fs::status(home_ + "/out.txt").permissions(), fs::perms(0640)) << "mode kept";
  EXPECT_EQ(Entries(home_), (std::vector<std::string>{"out.txt"}));

  // Through a link the file it leads to is written and the link stays.
  fs::create_symlink(home_ + "/out.txt", home_ + "/link.txt");
  // Renaming a finished file onto the link's own name would replace the link and leave out.txt
  // with its old contents, so the link must be followed before the new file is put in place.
  ASSERT_TRUE(WriteFileAtomic("C:\\link.txt", "third"));
  EXPECT_TRUE(fs::is_symlink(home_ + "/link.txt"));
  EXPECT_EQ(Slurp(home_ + "/out.txt"), "third");

  ASSERT_TRUE(WriteFileAtomic("C:\\empty.txt", ""));
  EXPECT_EQ(ReadFile("C:\\empty.txt"), "");
}

TEST_F(FilesTest, AFileALibraryWritesByNameIsPutInPlaceWholeOrNotAtAll) {
  Put("report.msg", "old");
  fs::permissions(home_ + "/report.msg", fs::perms(0640));
  // The writer gets a fresh file beside the target; it may replace that file by its own.
  std::string given;
  // The callback's result decides the outcome: true puts the file at that name in place of the
  // target, false discards it. The name is kept in "given" so that its folder can be checked
  // afterwards.
  ASSERT_TRUE(WriteFileAtomicBy("C:\\report.msg", [&](const std::string& temp) {
    given = temp;
    EXPECT_EQ(Slurp(temp), "");
    // Removing the file also loses any mode it was given beforehand. The 0640 expected below must
    // therefore reach whatever file stands at this name once the writer has returned.
    fs::remove(temp);
    std::ofstream(temp) << "new";
    return true;
  }));
  // A file in the target's own folder is on the same file system, which a rename into place needs.
  EXPECT_EQ(fs::path(given).parent_path(), fs::path(home_));
  EXPECT_EQ(Slurp(home_ + "/report.msg"), "new");
  EXPECT_EQ(fs::status(home_ + "/report.msg").permissions(), fs::perms(0640)) << "mode kept";

  // A writer that fails or throws leaves the old file and nothing beside it.
  EXPECT_FALSE(WriteFileAtomicBy("C:\\report.msg", [](const std::string& temp) {
    std::ofstream(temp) << "half";
    return false;
  }));
  // The exception must reach the caller unchanged, yet the temporary file still has to be cleaned
  // up on the way out.
  EXPECT_THROW(WriteFileAtomicBy("C:\\report.msg",
                                 [](const std::string&) -> bool { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_EQ(Slurp(home_ + "/report.msg"), "new");
  EXPECT_EQ(Entries(home_), (std::vector<std::string>{"report.msg"}));
}

TEST_F(FilesTest, BatchedWritesAreInPlaceAsEachReturns) {
  // Only the folders' flush waits for the end of the batch: a reader (a printing program, the
  // next step of the command) finds every file whole as soon as its write has returned.
  Folder("a");
  Folder("b");
  {
    FileWriteBatch batch;
    for (int i = 0; i < 3; ++i) {
      // Each inner batch ends with its turn of the loop while the outer one is still open, so its
      // end must not close the outer batch.
      FileWriteBatch inner;  // joins the open one
      // The files hold "x", "xx" and "xxx", so contents that landed under the wrong name would
      // show.
      ASSERT_TRUE(WriteFileAtomic("C:\\a\\" + std::to_string(i) + ".txt", std::string(i + 1, 'x')));
      EXPECT_EQ(Slurp(home_ + "/a/" + std::to_string(i) + ".txt"), std::string(i + 1, 'x'));
    }
    ASSERT_TRUE(WriteFileAtomic("C:\\b\\one.txt", "one"));
    EXPECT_FALSE(WriteFileAtomic("C:\\b", "x")) << "a failed write in a batch changes nothing";
    EXPECT_EQ(Slurp(home_ + "/b/one.txt"), "one");
  }
  EXPECT_EQ(Entries(home_ + "/a"), (std::vector<std::string>{"0.txt", "1.txt", "2.txt"}));
  EXPECT_EQ(Entries(home_ + "/b"), (std::vector<std::string>{"one.txt"}));
}

TEST_F(FilesTest, FailedWritesChangeNothing) {
  Put("blocker", "stays");
  Folder("folder");
  EXPECT_FALSE(WriteFileAtomic("C:\\blocker\\x.txt", "x")) << "parent is a file";
  EXPECT_FALSE(AppendFile("C:\\blocker\\x.txt", "x"));
  EXPECT_FALSE(WriteFileAtomic("C:\\folder", "x")) << "a folder is not replaced";
  EXPECT_FALSE(AppendFile("C:\\folder", "x"));
  EXPECT_FALSE(WriteFileAtomic("Q:\\x.txt", "x"));
  // A folder reads as nullopt and not as an empty string, though the path exists.
  EXPECT_EQ(ReadFile("C:\\folder"), std::nullopt);
  EXPECT_EQ(Slurp(home_ + "/blocker"), "stays");
  EXPECT_TRUE(fs::is_empty(home_ + "/folder"));
}

TEST_F(FilesTest, ConcurrentAppendsNeverInterleave) {
  // This makes 8 * 400 = 3200 lines of 300 bytes, all appended to one file that does not exist at
  // the start, so the threads also compete to create it.
  constexpr int kThreads = 8, kLines = 400, kWidth = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // Each thread has a letter of its own, 'a' to 'h', repeated 299 times before the line end. A
      // torn line then shows as a wrong length or as two letters in one line.
      std::string line(kWidth, static_cast<char>('a' + t));
      line.back() = '\n';
      // A failed ASSERT in a thread leaves just this lambda, not the test. The thread's remaining
      // lines are then missing from the counts below.
      for (int i = 0; i < kLines; ++i) ASSERT_TRUE(AppendFile("C:\\Scripts.log", line));
    });
  for (auto& thread : threads) thread.join();
  std::ifstream in(home_ + "/Scripts.log");
  std::map<char, int> counts;
  std::string line;
  while (std::getline(in, line)) {
    // getline drops the line end, which leaves 299 of the 300 bytes.
    ASSERT_EQ(line.size(), kWidth - 1u);
    ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "mixed line";
    ++counts[line[0]];
  }
  ASSERT_EQ(counts.size(), static_cast<size_t>(kThreads));
  // Whole lines are not enough: an append that overwrote another thread's line would leave fewer
  // than 400 for some letter.
  for (auto [c, n] : counts) EXPECT_EQ(n, kLines) << c;
}

TEST_F(FilesTest, EnvironmentAsWindowsNamesIt) {
  std::string saved_tmpdir = getenv("TMPDIR") ? getenv("TMPDIR") : "";
  unsetenv("TEMP");
  unsetenv("TMP");
  // With TEMP and TMP unset, both names are answered from TMPDIR, without its trailing slash. Once
  // TMPDIR is gone too, the answer is /tmp.
  setenv("TMPDIR", (root_ + "/tmp/").c_str(), 1);
  EXPECT_EQ(GetEnv("TEMP"), root_ + "/tmp");
  EXPECT_EQ(GetEnv("TMP"), root_ + "/tmp");
  unsetenv("TMPDIR");
  EXPECT_EQ(GetEnv("Temp"), "/tmp");
  setenv("TMP", "/var/tmp", 1);
  EXPECT_EQ(GetEnv("tmp"), "/var/tmp") << "names compare without case";
  unsetenv("TMP");
  setenv("QUILLORA_SOME_NAME", "value", 1);
  EXPECT_EQ(GetEnv("Quillora_Some_Name"), "value");
  unsetenv("QUILLORA_SOME_NAME");
  // A variable that is not set gives an empty string, so callers cannot tell it from one set to
  // nothing.
  EXPECT_EQ(GetEnv("QUILLORA_SOME_NAME"), "");
  // This value comes from QUILLORA_HOME, which the fixture points at the state folder, and the
  // folder it names is made as well.
  EXPECT_EQ(GetEnv("windir"), root_ + "/state/windows");
  EXPECT_TRUE(fs::is_directory(root_ + "/state/windows"));
  if (!saved_tmpdir.empty()) setenv("TMPDIR", saved_tmpdir.c_str(), 1);
}

TEST_F(FilesTest, DiskSpaceOfTheDriveThatHoldsAPath) {
  auto drive = GetDiskSpace("C:\\");
  ASSERT_TRUE(drive);
  EXPECT_GT(drive->free_bytes, 0u);
  EXPECT_GE(drive->allocation_unit, 512u);
  // n & (n - 1) clears the lowest set bit: 4096 & 4095 is 0, but 4608 & 4607 is 4096. Zero would
  // pass too, which the lower bound above rules out.
  EXPECT_EQ(drive->allocation_unit & (drive->allocation_unit - 1), 0u) << "a power of two";
  // None of these folders exists, so the lookup has to climb to one that does before it can ask
  // the file system.
  auto below = GetDiskSpace("C:\\Not\\Made\\Yet\\file.bin");
  ASSERT_TRUE(below) << "a path yet to be made is on its nearest folder's drive";
  EXPECT_EQ(below->allocation_unit, drive->allocation_unit);
  EXPECT_EQ(GetDiskSpace("Q:\\"), std::nullopt);
}

TEST_F(FilesTest, HomeFoldersAndProgram) {
  // Neither "given" nor "state" exists yet, so both levels have to be made.
  std::string explicit_home = root_ + "/given/state";
  setenv("QUILLORA_HOME", explicit_home.c_str(), 1);
  EXPECT_EQ(QuilloraHome(), explicit_home);
  EXPECT_TRUE(fs::is_directory(explicit_home)) << "created";
  // The steps that follow take away one source at a time: without QUILLORA_HOME the folder is
  // "quillora" below XDG_DATA_HOME, and without that it is below .local/share in the home folder.
  unsetenv("QUILLORA_HOME");
  setenv("XDG_DATA_HOME", (root_ + "/xdg").c_str(), 1);
  EXPECT_EQ(QuilloraHome(), root_ + "/xdg/quillora");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(QuilloraHome(), home_ + "/.local/share/quillora");
  EXPECT_EQ(HomeFolder(), home_);
  EXPECT_FALSE(LoginName().empty());
  EXPECT_TRUE(std::string(ProgramFolder()).starts_with(QUILLORA_BINARY_DIR)) << ProgramFolder();
  EXPECT_TRUE(FolderExists(ProgramFolder()));
}

// Before, the state folder was 0755 and the databases 0644: every local user could read the
// mail and the settings.
TEST_F(FilesTest, TheStateFolderAndWhatIsWrittenThereAreTheUsersAlone) {
  namespace fs = std::filesystem;
  // Fixing the umask makes the modes predictable: new files would get 0666 less 022, or 0644, and
  // new folders 0755. The 0600 and 0700 expected below therefore cannot come from the umask.
  mode_t old_umask = ::umask(022);
  auto mode = [](const std::string& path) {
    return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
  };
  const std::string state = root_ + "/state";
  // The fixture has saved a setting already: the folder and the database are made.
  ASSERT_TRUE(SaveSetting("Quillora", "General", "FullName", "Ann"));
  EXPECT_EQ(mode(state), 0700u);
  // SQLite keeps recent commits in the -wal file and its index in -shm, so narrowing the database
  // file alone would leave newly written data readable.
  for (const char* file : {"/registry.db", "/registry.db-wal", "/registry.db-shm"}) {
    ASSERT_TRUE(fs::exists(state + file)) << file;
    EXPECT_EQ(mode(state + file), 0600u) << file;
  }
  Put("outside.txt", "x");
  fs::permissions(home_ + "/outside.txt", fs::perms(0644));
  ASSERT_TRUE(WriteFileAtomic(state + "/written", "x"));
  ASSERT_TRUE(AppendFile(state + "/appended", "x"));
  // The source is 0644 and the copy must be 0600: inside the state folder the narrow mode takes
  // precedence over keeping the source's mode.
  ASSERT_TRUE(CopyFile(home_ + "/outside.txt", state + "/copied"));
  ASSERT_TRUE(CreateFolderPath(state + "/sub/deeper"));
  ASSERT_TRUE(WriteFileAtomic(home_ + "/elsewhere", "x"));
  EXPECT_EQ(mode(state + "/written"), 0600u);
  EXPECT_EQ(mode(state + "/appended"), 0600u);
  EXPECT_EQ(mode(state + "/copied"), 0600u);
  EXPECT_EQ(mode(state + "/sub"), 0700u);
  EXPECT_EQ(mode(state + "/sub/deeper"), 0700u);
  EXPECT_EQ(mode(home_ + "/elsewhere"), 0644u) << "outside the state folder the umask rules";

  // A folder and database left wide by an older copy are narrowed once, with a line.
  const std::string wide = root_ + "/wide";
  fs::create_directories(wide);
  // The modes are set outright, so this part does not depend on the umask in force when the folder
  // and files were made.
  fs::permissions(wide, fs::perms(0755));
  for (const char* file : {"/registry.db", "/registry.db-wal"}) {
    std::ofstream(wide + file) << "";
    fs::permissions(wide + file, fs::perms(0644));
  }
  setenv("QUILLORA_HOME", wide.c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(QuilloraHome(), wide);
  // The second call finds the folder already narrowed and must print nothing; the comparison with
  // the whole captured text below would fail on a repeated line.
  QuilloraHome();
  // Given the database's path, this also narrows the -wal file beside it, and it adds no line of
  // its own to the captured text.
  PrepareDatabaseFile(wide + "/registry.db");
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "quillora: " + wide + " was open to other users (mode 0755); it is now 0700\n");
  EXPECT_EQ(mode(wide), 0700u);
  EXPECT_EQ(mode(wide + "/registry.db"), 0600u);
  EXPECT_EQ(mode(wide + "/registry.db-wal"), 0600u);
  ::umask(old_umask);
}

}  // namespace
}  // namespace quillora::platform
