// Windows-style paths, name patterns and listings against the behaviour of Windows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "files_fixture.h"
#include "platform/files.h"
#include "platform/settings.h"

namespace quillora::platform {
namespace {

using Names = std::vector<std::string>;

// Test folders and files for the path tests. Put writes below the folder that drive C: names, and
// the spellings chosen here are the ones the tables expect back, so renaming a file means changing
// every row that looks for it.
class PathsTest : public FilesFixture {
 protected:
  void SetUp() override {
    // GoogleTest calls only the override, so the base step has to be called by hand, and first,
    // since the lines below write into the fixture's folders.
    FilesFixture::SetUp();
    Put("Letters/note.doc");
    Put("Scripts/Interview.qls");
    // Three names that differ only in case, which needs a case-sensitive file system. Asking for
    // ReadMe.txt must give that very file, while readme.TXT equals none of them exactly and gets
    // README.TXT.
    Put("Case/readme.txt");
    Put("Case/README.TXT");
    Put("Case/ReadMe.txt");
    // Calc exists only as a desktop entry, so Calc.lnk has to fall back to it. Real exists in both
    // forms, so Real.lnk must name the .lnk file itself.
    Put("Menu/Calc.desktop");
    Put("Menu/Real.lnk");
    Put("Menu/Real.desktop");
    std::filesystem::create_directories(drive_d_ + "/Reports");
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test body starts.
    std::ofstream(drive_d_ + "/Reports/q1.csv") << "1";
  }
  // "<home>" and "<data>" stand for the test's folders in inputs and expected paths.
  std::string Fill(std::string text) {
    // The tables hold literals, but the folders are known only at run time. Text without a
    // placeholder, such as "/" or "", comes back unchanged.
    text = ReplaceAll(text, "<home>", home_);
    return ReplaceAll(text, "<data>", drive_d_);
  }
};

// The drive or share is swapped for its host folder, then each part of the path is matched against
// what exists there. From the first part not found, the rest keeps its spelling: Lettres is
// missing, so Sub\A.txt becomes Sub/A.txt. An empty result means that no host folder belongs to
// the path.
TEST_F(PathsTest, HostPathResolvesAsWindowsFindsFiles) {
  // Maps a share to the same folder as D:. The row that uses it asks for \\FILESERVER\public, so
  // the look-up of share names must ignore case too.
  SaveSetting("Quillora", "Drives", "\\\\FileServer\\Public", drive_d_);
  struct Row {
    const char* id;
    const char* path;
    const char* host;
  } rows[] = {
      {"case differs", "C:\\Letters\\Note.DOC", "<home>/Letters/note.doc"},
      {"drive letter in lower case", "c:\\LETTERS\\NOTE.doc", "<home>/Letters/note.doc"},
      {"missing file kept as written", "C:\\letters\\New Letter.doc",
       "<home>/Letters/New Letter.doc"},
      {"missing folder: rest as written", "C:\\Lettres\\Sub\\A.txt", "<home>/Lettres/Sub/A.txt"},
      {"exact spelling wins", "C:\\Case\\ReadMe.txt", "<home>/Case/ReadMe.txt"},
      {"else first in listing order", "C:\\Case\\readme.TXT", "<home>/Case/README.TXT"},
      {"drive root", "C:\\", "<home>/"},
      {"drive alone", "C:", "<home>"},
      {"drive without separator", "C:Letters\\note.doc", "<home>/Letters/note.doc"},
      {"second drive from the table", "D:\\reports\\Q1.CSV", "<data>/Reports/q1.csv"},
      {"Z: is the host root", "Z:\\", "/"},
      {"drive not in the table", "Q:\\x.txt", ""},
      {"share not in the table", "\\\\server\\share\\x.txt", ""},
      {"share without a name", "\\\\server", ""},
      {"share from the table", "\\\\FILESERVER\\public\\Reports\\Q1.csv", "<data>/Reports/q1.csv"},
      {"long-path prefix", "\\\\?\\C:\\Letters\\NOTE.DOC", "<home>/Letters/note.doc"},
      {"long-path prefix alone", "\\\\?\\", ""},
      {"POSIX path resolved too", "<home>/LETTERS/Note.doc", "<home>/Letters/note.doc"},
      {"POSIX root with Windows tail", "<home>\\Scripts\\interview.QLS",
       "<home>/Scripts/Interview.qls"},
      {"dot-dot kept", "C:\\Letters\\..\\Scripts\\INTERVIEW.qls",
       "<home>/Letters/../Scripts/Interview.qls"},
      {"dot kept", "C:\\Letters\\.\\NOTE.doc", "<home>/Letters/./note.doc"},
      {"doubled separators", "C:\\\\Letters\\\\\\note.doc", "<home>/Letters/note.doc"},
      {"trailing separator kept", "C:\\LETTERS\\", "<home>/Letters/"},
      {"shortcut is its desktop entry", "C:\\Menu\\Calc.lnk", "<home>/Menu/Calc.desktop"},
      {"shortcut in other case", "C:\\menu\\calc.LNK", "<home>/Menu/Calc.desktop"},
      {"a real .lnk file wins", "C:\\Menu\\Real.lnk", "<home>/Menu/Real.lnk"},
      {"new shortcut kept as written", "C:\\Menu\\New.lnk", "<home>/Menu/New.lnk"},
      {"empty", "", ""},
  };
  // Both sides go through Fill, because the POSIX rows carry a placeholder in the input as well as
  // in the expected path.
  for (const auto& row : rows) EXPECT_EQ(HostPath(Fill(row.path)), Fill(row.host)) << row.id;
  // A folder taken from the environment and upper-cased, as setup does with TMP, still leads to
  // the folder itself, from the host root down.
  EXPECT_EQ(HostPath(UCase(home_ + "\\Letters\\note.doc")), home_ + "/Letters/note.doc");
}

// Case-blind look-ups keep a folder's listing between calls: entries made, renamed and removed
// after it was read are seen at once, both while the folder has just changed and once it has
// settled (its time stamps two seconds old).
TEST_F(PathsTest, CaseBlindLookUpsSeeEveryChangeToTheFolder) {
  Put("Busy/a.txt");
  EXPECT_EQ(HostPath("C:\\BUSY\\A.TXT"), home_ + "/Busy/a.txt");
  // The folder's time stamp may be the same before and after this write, so comparing stamps alone
  // could not reveal b.txt.
  Put("Busy/b.txt");  // in the same tick as the listing just read
  EXPECT_EQ(HostPath("C:\\BUSY\\B.TXT"), home_ + "/Busy/b.txt");

  // Waits past the two-second limit with about a second to spare, so the next look-up meets a
  // settled folder. A shorter wait would only repeat the case above.
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  EXPECT_EQ(HostPath("C:\\BUSY\\A.TXT"), home_ + "/Busy/a.txt");  // read and kept
  Put("Busy/c.txt");
  EXPECT_EQ(HostPath("C:\\BUSY\\C.TXT"), home_ + "/Busy/c.txt");
  std::filesystem::rename(home_ + "/Busy/a.txt", home_ + "/Busy/A2.txt");
  EXPECT_EQ(HostPath("C:\\BUSY\\a.txt"), home_ + "/Busy/a.txt");  // gone: kept as written
  // The asked spelling differs from A2.txt in case, so only a listing read after the rename can
  // supply this answer.
  EXPECT_EQ(HostPath("C:\\BUSY\\a2.TXT"), home_ + "/Busy/A2.txt");
}

TEST_F(PathsTest, RelativePathsStayRelative) {
  // The current folder is not part of the fixture's files, so it is remembered here and put back
  // at the end for whatever runs next.
  std::string before = CurrentFolder();
  ASSERT_TRUE(SetCurrentFolder("C:\\"));
  // With home as the current folder, parts are matched there, yet the result gains no root: it is
  // still relative, with "/" between its parts.
  EXPECT_EQ(HostPath("Scripts\\Interview.qls"), "Scripts/Interview.qls");
  EXPECT_EQ(HostPath("scripts\\INTERVIEW.QLS"), "Scripts/Interview.qls");
  EXPECT_EQ(HostPath("Scripts\\Missing\\x.qls"), "Scripts/Missing/x.qls");
  EXPECT_EQ(HostPath("."), ".");
  EXPECT_TRUE(FileExists("letters\\NOTE.DOC"));
  ASSERT_TRUE(SetCurrentFolder(before));
}

TEST_F(PathsTest, DriveTableOverridesDefaults) {
  SaveSetting("Quillora", "Drives", "c", drive_d_);  // "c" is read as "C:"
  // The final "/" must not be doubled when the rest is joined on: e:\NOTE.DOC gives one separator
  // between Letters and note.doc.
  SaveSetting("Quillora", "Drives", "E:", home_ + "/Letters/");
  SaveSetting("Quillora", "Drives", "F:", "relative/folder");  // ignored: not absolute
  EXPECT_EQ(HostPath("C:\\Reports\\Q1.csv"), drive_d_ + "/Reports/q1.csv");
  EXPECT_EQ(HostPath("e:\\NOTE.DOC"), home_ + "/Letters/note.doc");
  EXPECT_EQ(HostPath("F:\\x"), "");
  // Entries for other drives leave the built-in Z: in force.
  EXPECT_EQ(HostPath("Z:\\etc"), "/etc");
}

TEST_F(PathsTest, WindowsPathNamesTheDriveThatHoldsIt) {
  // E: lies inside the folder of C:, so note.doc could be named through either drive. The longer
  // root has to win, giving E:\note.doc and not C:\Letters\note.doc.
  SaveSetting("Quillora", "Drives", "E:", home_ + "/Letters");
  struct Row {
    const char* id;
    std::string host;
    std::string windows;
  } rows[] = {
      {"file on C:", home_ + "/Scripts/Interview.qls", "C:\\Scripts\\Interview.qls"},
      {"root of C:", home_ + "/", "C:\\"},
      {"second drive", drive_d_ + "/Reports/q1.csv", "D:\\Reports\\q1.csv"},
      {"the longest root wins", home_ + "/Letters/note.doc", "E:\\note.doc"},
      {"elsewhere on Z:", "/etc/hosts", "Z:\\etc\\hosts"},
      {"a name that only begins like a root", home_ + "x/y",
       "Z:" + ReplaceAll(home_, "/", "\\") + "x\\y"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(WindowsPath(row.host), row.windows) << row.id;
    // The way back must give the same host path. This holds for names that do not exist too, as
    // HostPath keeps those as written.
    EXPECT_EQ(HostPath(row.windows), row.host) << row.id << " (back)";
  }
}

// Works on the text alone, so the roots need not exist. A backslash in the root makes it a Windows
// path, and the tail keeps its backslashes; otherwise they turn into "/". The root's own text is
// not altered, as C:\Quil/lora shows.
TEST(RootedPathTest, JoinsWithOneSeparatorOfTheRootsKind) {
  const struct {
    const char* id;
    const char* root;
    const char* tail;
    const char* joined;
  } cases[] = {
      {"windows root", "C:\\Quillora", "\\Outlook\\NewMail.QLS",
       "C:\\Quillora\\Outlook\\NewMail.QLS"},
      {"windows root ending in a separator", "C:\\Quillora\\", "\\Scripts.log",
       "C:\\Quillora\\Scripts.log"},
      {"posix root takes / for \\", "/home/ann/Quillora", "\\Outlook\\StartUp.qls",
       "/home/ann/Quillora/Outlook/StartUp.qls"},
      {"posix root ending in a separator", "/home/ann/Quillora/", "\\Help",
       "/home/ann/Quillora/Help"},
      {"the host's root", "/", "\\Scripts\\a.qls", "/Scripts/a.qls"},
      {"a tail without its separator", "C:\\Quillora", "Templates\\letter.dot",
       "C:\\Quillora\\Templates\\letter.dot"},
      {"a mixed root is a Windows path", "C:\\Quil/lora", "\\x", "C:\\Quil/lora\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(RootedPath(c.root, c.tail), c.joined) << c.id;
}

TEST(MatchesPatternTest, FollowsWindowsNameRules) {
  struct Row {
    const char* pattern;
    const char* name;
    bool matches;
  } rows[] = {
      {"*.*", "Note.doc", true},
      {"*.*", "README", true},  // "*.*" lists every name
      {"*", "a.b.c", true},
      {"*.QLS", "a.qls", true},
      {"*.qls", "A.QLS", true},
      // Deliberate difference: Windows also matches "a.qlsx" through its short name A~1.QLS;
      // there are no short names here.
      {"*.qls", "a.qlsx", false},
      {"*.qls", "qls", false},
      {"Dly0930.qls", "DLY0930.QLS", true},
      {"Dly0930.qls", "Dly0931.qls", false},
      {"Dly????.qls", "Dly0930.qls", true},
      {"Dly????.qls", "Dly930.qls", false},
      {"name.*", "name.txt", true},
      {"name.*", "NAME", true},  // no extension at all
      {"name.*", "names.txt", false},
      {"*.", "README", true},  // names without an extension
      {"*.", "a.txt", false},
      {"note.", "note", true},
      {"?", "a", true},
      {"?", "ab", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcZ", false},
      {"*1", "10", false},
      {"", "a", false},
      {"*", "", false},
      {"ärger.*", "ÄRGER.txt", true},    // letters beyond ASCII fold too
      {"?rger.txt", "Ärger.txt", true},  // "?" is one character, not one byte
  };
  // Rows put the pattern first, while MatchesPattern takes the name first.
  for (const auto& row : rows)
    EXPECT_EQ(MatchesPattern(row.name, row.pattern), row.matches)
        << "\"" << row.name << "\" against \"" << row.pattern << "\"";
}

// Results are bare names in case-blind order, and the vectors are compared whole, so order counts
// as much as content.
TEST_F(PathsTest, ListFolderFiltersLikeDir) {
  for (const char* name : {"Dly0930.qls", "dly0931.QLS", "Mon0900.qls", "readme.txt", "README",
                           ".hidden.qls", "Calc.desktop", "Real.lnk"})
    Put(std::string("Sched/") + name);
  Folder("Sched/Sub");
  // A leading dot makes a folder hidden, so .git needs kDirectory and kHidden together; kDirectory
  // alone adds just Sub.
  Folder("Sched/.git");
  const Names files = {"Calc.desktop", "Dly0930.qls", "dly0931.QLS", "Mon0900.qls",
                       "README",       "readme.txt",  "Real.lnk"};
  Names with_sub = files;
  // Appending is enough because Sub sorts after Real.lnk. A new file that sorts later would need
  // its own place in the list.
  with_sub.push_back("Sub");
  struct Row {
    const char* id;
    const char* pattern;
    // Attributes add kinds of entries to the ordinary files and do not narrow the list: kHidden
    // still returns Dly0930.qls beside .hidden.qls.
    unsigned attributes;
    Names expected;
  } rows[] = {
      {"extension", "C:\\Sched\\*.qls", kNormal, {"Dly0930.qls", "dly0931.QLS", "Mon0900.qls"}},
      {"folder and pattern in other case",
       "c:\\SCHED\\*.QLS",
       kNormal,
       {"Dly0930.qls", "dly0931.QLS", "Mon0900.qls"}},
      {"one name", "C:\\Sched\\dly0930.QLS", kNormal, {"Dly0930.qls"}},
      {"prefix", "C:\\Sched\\Dly*.qls", kNormal, {"Dly0930.qls", "dly0931.QLS"}},
      {"hidden only when asked",
       "C:\\Sched\\*.qls",
       kHidden,
       {".hidden.qls", "Dly0930.qls", "dly0931.QLS", "Mon0900.qls"}},
      {"every file", "C:\\Sched\\*", kNormal, files},
      {"star dot star", "C:\\Sched\\*.*", kNormal, files},
      {"folder path alone", "C:\\Sched\\", kNormal, files},
      {"read-only files are listed anyway", "C:\\Sched\\*", kReadOnly, files},
      {"folders too", "C:\\Sched\\*", kDirectory, with_sub},
      {"hidden folders", "C:\\Sched\\.*", kDirectory | kHidden, {".git", ".hidden.qls"}},
      {"name with any extension", "C:\\Sched\\readme.*", kNormal, {"README", "readme.txt"}},
      {"desktop entries as shortcuts", "C:\\Sched\\*.lnk", kNormal, {"Calc.lnk", "Real.lnk"}},
      {"desktop entry by its own name", "C:\\Sched\\Calc.*", kNormal, {"Calc.desktop"}},
      {"one shortcut", "C:\\Sched\\calc.lnk", kNormal, {"Calc.lnk"}},
      {"a folder by name", "C:\\Sched\\sub", kDirectory, {"Sub"}},
      {"a folder without kDirectory", "C:\\Sched\\Sub", kNormal, {}},
      {"missing folder", "C:\\Nowhere\\*", kNormal, {}},
      {"below a file", "C:\\Sched\\README\\*", kNormal, {}},
      {"drive not in the table", "Q:\\*", kNormal, {}},
  };
  // Calc.desktop is reported as Calc.lnk when the pattern asks for .lnk, but under its own name
  // for Calc.*, and not twice. A missing folder, a file used as a folder and an unknown drive all
  // give an empty list.
  for (const auto& row : rows)
    EXPECT_EQ(ListFolder(row.pattern, row.attributes), row.expected) << row.id;
}

// At most one of the two tests holds for a path. Both fail for a missing name, for a path that
// goes on below a file, and for "" or an unmapped drive, which must not be taken for the current
// folder.
TEST_F(PathsTest, ExistsTestsTellFilesFromFolders) {
  struct Row {
    const char* path;
    bool file, folder;
  } rows[] = {
      {"C:\\Scripts\\INTERVIEW.QLS", true, false},
      {"C:\\scripts", false, true},
      {"c:\\SCRIPTS\\", false, true},
      {"C:\\Menu\\Calc.lnk", true, false},
      {"C:\\Scripts\\nothing.qls", false, false},
      {"C:\\Scripts\\Interview.qls\\x", false, false},
      {"", false, false},
      {"Q:\\", false, false},
      {"Z:\\", false, true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FileExists(row.path), row.file) << row.path;
    EXPECT_EQ(FolderExists(row.path), row.folder) << row.path;
  }
}

}  // namespace
}  // namespace quillora::platform
