// The setup list: file lines and their validity rules, split files, remote lines, protocols,
// dates, versions and the folder macros.
#include <gtest/gtest.h>

#include "common/dates.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "regedit_module/regedit.h"
#include "setup/qlsetup.h"
#include "setup/setup_helpers.h"

namespace quillora::setup {
namespace {

using testing::Finished;

// Checks how lines of the setup list are parsed, how their macros expand and how a bad line ends
// the run. Some tests hand text straight to the parser, carrying the pending name of a split file
// from call to call; others write a list with MakeList and read it through State().setup_list. The
// root folder in the state has to be set before $(AppPath) can be expanded, so the parsing tests
// set it first. A fatal error reaches the test as a Finished exception.
class SetupListTest : public testing::SetupTest {};

// Ends right after the comma of the reserved field, so text appended to it starts with the icon
// title and goes on with the icon command.
constexpr const char* kLine =
    "1,,Quilsa.exe,Quilsa.exe,$(AppPath),,,7/15/97 12:00:00 AM,45056,1.2.3.4,,";

// Neighbouring rows mark where a rule ends: an "x" in the reserved field is refused while a quoted
// empty text passes, and "Title" without a comma after it is refused while an empty title with its
// comma passes.
TEST_F(SetupListTest, ValidAndInvalidFileLines) {
  State().root_folder = Win("root", true);
  struct Case {
    const char* id;
    std::string value;
    bool valid;
  } cases[] = {
      {"full line", std::string(kLine) + "\"Quillora, the assistant\",$(AppPath)Quilsa.exe", true},
      {"quoted names", "1,,\"My File.txt\" ,\"Your File.txt\",$(AppPath),,,1/2/98,10,,,,", true},
      {"too few fields", "1,,a.txt,a.txt,$(AppPath),,,1/2/98", false},
      {"disk 0", "0,,a.txt,a.txt,$(AppPath),,,1/2/98,10,,,,", false},
      {"disk not a number", "x,,a.txt,a.txt,$(AppPath),,,1/2/98,10,,,,", false},
      {"empty source", "1,, ,a.txt,$(AppPath),,,1/2/98,10,,,,", false},
      {"network source", "1,,\\\\server\\a.txt,a.txt,$(AppPath),,,1/2/98,10,,,,", false},
      {"text after quotes", "1,,\"a.txt\"x,a.txt,$(AppPath),,,1/2/98,10,,,,", false},
      {"bad date", "1,,a.txt,a.txt,$(AppPath),,,someday,10,,,,", false},
      {"bad size", "1,,a.txt,a.txt,$(AppPath),,,1/2/98,ten,,,,", false},
      {"bad version", "1,,a.txt,a.txt,$(AppPath),,,1/2/98,10,1.x,,,", false},
      {"five version parts", "1,,a.txt,a.txt,$(AppPath),,,1/2/98,10,1.2.3.4.5,,,", false},
      {"shared other text", "1,,a.txt,a.txt,$(AppPath),,shared,1/2/98,10,,,,", false},
      {"shared system file", "1,,a.dll,a.dll,$(WinSysPathSysFile),,$(Shared),1/2/98,10,,,,", false},
      {"reserved not empty", "1,,a.txt,a.txt,$(AppPath),,,1/2/98,10,,x,,", false},
      {"reserved quoted empty", "1,,a.txt,a.txt,$(AppPath),,,1/2/98,10,,\"\",,", true},
      {"no comma after icon title", "1,,a.txt,a.txt,$(AppPath),,,1/2/98,10,,,Title", false},
      {"manager stops early", "1,,RACMGR32.EXE,RACMGR32.EXE,$(AppPath),,,1/2/98,10,,", true},
      {"ends after name, nothing pending", "1,,a.txt,a.txt", false},
      // A destination is one name in its folder: nothing that climbs out of it or names a
      // folder below it (the source may lie in a subfolder of the distribution).
      {"destination climbs out", "1,,a.txt,..\\..\\.bashrc,$(AppPath),,,1/2/98,10,,,,", false},
      {"destination with a slash", "1,,a.txt,../a.txt,$(AppPath),,,1/2/98,10,,,,", false},
      {"destination in a subfolder", "1,,a.txt,Sub\\a.txt,$(AppPath),,,1/2/98,10,,,,", false},
      {"destination on a drive", "1,,a.txt,C:a.txt,$(AppPath),,,1/2/98,10,,,,", false},
      {"destination dot dot", "1,,a.txt,..,$(AppPath),,,1/2/98,10,,,,", false},
      {"source in a subfolder", "1,,Help\\a.htm,a.htm,$(AppPath)Help,,,1/2/98,10,,,,", true},
  };
  for (const auto& c : cases) {
    FileLine line;
    // Fresh for each case; a name left over from one row would make the next row look like a part
    // of a split file.
    std::string pending;
    std::string error = ParseFileLine(c.value, line, pending);
    // The parser returns its complaint as text, and empty text means the line is valid.
    EXPECT_EQ(error.empty(), c.valid) << c.id << ": " << error;
  }
}

TEST_F(SetupListTest, FieldsOfAFullLine) {
  State().root_folder = Win("root", true);
  FileLine line;
  std::string pending;
  // An assertion rather than an expectation, since the checks below mean nothing if the line was
  // not read.
  ASSERT_EQ(
      ParseFileLine(std::string(kLine) + "\"Quillora, the assistant\", $(AppPath)Quilsa.exe /x",
                    line, pending),
      "");
  EXPECT_EQ(line.disk, 1);
  EXPECT_EQ(line.dest_folder, Win("root", true));
  EXPECT_EQ(line.size, 45056u);
  // The extra brackets keep the macro from splitting the braces at their commas.
  EXPECT_EQ(line.version, (FileVersion{1, 2, 3, 4}));
  // Twelve o'clock with the morning marker reads as noon.
  EXPECT_EQ(SplitDate(line.date), (DateParts{1997, 7, 15, 12, 0, 0}));
  // The comma inside the quotes does not end the field, and the quotes stay in the title.
  EXPECT_EQ(line.icon_title, "\"Quillora, the assistant\"");
  // The command loses its leading blank but keeps its macro unexpanded, unlike the destination
  // folder above.
  EXPECT_EQ(line.icon_command, "$(AppPath)Quilsa.exe /x");
  // Version parts that are not given count as 0.
  EXPECT_EQ(ParseVersionText("5.1"), (FileVersion{5, 1, 0, 0}));
}

// An "x" in the second field says that more parts follow, and the destination name is kept in
// pending until a part without it comes. The order of the calls therefore matters.
TEST_F(SetupListTest, SplitFilesCarryTheirNameFromLineToLine) {
  State().root_folder = Win("root", true);
  std::string pending;
  FileLine line;
  EXPECT_EQ(ParseFileLine("1,x,big.1,big.dat,$(AppPath),,,1/2/98,10,,,,", line, pending), "");
  EXPECT_EQ(pending, "big.dat");
  // A later part may stop after its name, and the name is compared without regard to case.
  EXPECT_EQ(ParseFileLine("2,x,big.2,BIG.DAT", line, pending), "");
  // The same FileLine is used again, so nothing of the first part's folder may linger in it.
  EXPECT_FALSE(line.has_folder);
  // The empty second field marks the last part, which clears the pending name.
  EXPECT_EQ(ParseFileLine("2,,big.3,big.dat", line, pending), "");
  EXPECT_EQ(pending, "");
  // A part that names another destination than the pending one.
  ParseFileLine("1,x,a.1,a.dat,$(AppPath),,,1/2/98,10,,,,", line, pending);
  // The line would be valid by itself; it is refused because a.dat is still pending.
  EXPECT_NE(ParseFileLine("1,,b.1,b.dat,$(AppPath),,,1/2/98,10,,,,", line, pending), "");
}

TEST_F(SetupListTest, ReadingStopsAtTheFirstMissingNumber) {
  MakeList({"1,,a.txt,a.txt,$(AppPath),,,1/2/98,10,,,\"A\",",
            "1,,b.txt,b.txt,$(AppPath),,,1/2/98,10,,,,"});
  // File3 is left out on purpose. File1 has an icon title, File2 has none, and the title in File4
  // lies behind the gap, so the count is 1 and not 2.
  platform::WriteProfileString(State().setup_list, "Files", "File4",
                               std::string_view("1,,d.txt,d.txt,$(AppPath),,,1/2/98,10,,,\"D\","));
  EXPECT_EQ(CountIconLines("Files"), 1);
}

TEST_F(SetupListTest, AnInvalidLineNamesTheListAndTheLineAndEndsTheRun) {
  // Neither month 13 nor day 45 exists, whichever of the two is read first.
  MakeList({"1,,a.txt,a.txt,$(AppPath),,,13/45/98,10,,,,"});
  // In silent mode the message goes to the message file, where the test can read it back.
  State().silent = true;
  State().message_file = Write("messages.txt", "");
  FileLine line;
  try {
    ReadFileLine("Files", 1, line);
    // Reached only if ReadFileLine returns, which it must not do for an invalid line.
    FAIL() << "the run went on";
  } catch (const Finished& finished) {
    EXPECT_EQ(finished.code, kFinishFatal);
  }
  std::string messages = platform::ReadFile(State().message_file).value_or("");
  EXPECT_NE(messages.find(State().setup_list +
                          "\n\nInvalid line in setup information file!\n\n"
                          "Section:  Files\n1,,a.txt,a.txt,$(AppPath),,,13/45/98,10,,,,"),
            std::string::npos)
      << messages;
}

TEST_F(SetupListTest, ExpandDestination) {
  SetupState& state = State();
  // Has to come before the root folder is set in the next line.
  EXPECT_EQ(ExpandDestination("$(AppPath)"), "?");  // the root folder is not known yet
  state.root_folder = "C:\\Apps\\Quillora\\";
  // The expected folders are read from the environment and the registry, so the test does not
  // depend on where they lie.
  std::string windows = platform::WindowsPath(platform::GetEnv("windir")) + "\\";
  std::string programs = Regedit::ReadValue("SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                            Regedit::HKEY_LOCAL_MACHINE, "ProgramFilesDir");
  // With relative set, a plain name or an unknown macro is placed below the root folder; a leading
  // "\" or a drive keeps the text as it is. The root already ends in "\", so "$(AppPath)\Help"
  // must not come out with two.
  struct Case {
    const char* text;
    bool relative;
    std::string expected;
  } cases[] = {
      {"$(AppPath)", true, "C:\\Apps\\Quillora\\"},
      {"$(AppPath)\\Help", true, "C:\\Apps\\Quillora\\Help"},
      {"\"$(AppPath)Help\"", true, "\"C:\\Apps\\Quillora\\Help\""},
      {"$(WinPath)", true, windows},
      {"$(WinSysPath)", true, windows + "system32\\"},
      {"$(ProgramFiles)Quillora", true, programs + "\\Quillora"},
      {"$(CommonFilesSys)", true, programs + "\\Common Files\\System\\"},
      {"$(Unknown)\\Sub", true, "C:\\Apps\\Quillora\\$(Unknown)\\Sub"},
      {"$(Unknown)\\Sub", false, "$(Unknown)\\Sub"},
      {"Help", true, "C:\\Apps\\Quillora\\Help"},
      {"\\Help", true, "\\Help"},
      {"D:Help", true, "D:Help"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExpandDestination(c.text, c.relative), c.expected) << c.text;
  // Each part is expanded by itself and keeps its quotes, and the two blanks between the parts
  // become one.
  EXPECT_EQ(ExpandCommand("$(AppPath)Quilsa.exe  \"$(AppPath)a b.qls\" /s"),
            "C:\\Apps\\Quillora\\Quilsa.exe \"C:\\Apps\\Quillora\\a b.qls\" /s");
  EXPECT_EQ(ExpandCommand(" \"\" "), " \"\" ");
}

TEST_F(SetupListTest, TheDaoFolderIsRecordedWhenMissing) {
  std::string folder = DaoFolder();
  EXPECT_TRUE(folder.ends_with("\\Common Files\\Microsoft Shared\\DAO\\")) << folder;
  EXPECT_EQ(Regedit::ReadValue("SOFTWARE\\Microsoft\\Shared Tools\\DAO",
                               Regedit::HKEY_LOCAL_MACHINE, "Path"),
            folder + "DAO3032.DLL");
  // The second call finds the path the first one recorded and must give the same folder.
  EXPECT_EQ(DaoFolder(), folder);
}

TEST_F(SetupListTest, RemoteLinesAndProtocols) {
  RemoteEntry entry;
  EXPECT_TRUE(ParseRemoteLine("server,ncacn_ip_tcp,2", entry));
  EXPECT_EQ(entry.address, "server");
  EXPECT_EQ(entry.authentication, 2);
  EXPECT_FALSE(entry.dcom);
  // The entry still holds "server" from the line before, so the empty fields must overwrite it.
  // The blank before dcom is allowed.
  EXPECT_TRUE(ParseRemoteLine(",,1, dcom", entry));
  EXPECT_TRUE(entry.address.empty() && entry.protocol.empty() && entry.dcom);
  EXPECT_FALSE(ParseRemoteLine("server,tcp,7", entry));
  // Looking at the first digit alone would let 12 pass as 1, which is valid.
  EXPECT_FALSE(ParseRemoteLine("server,tcp,12", entry));
  MakeList({}, "Protocol1=ncacn_ip_tcp,TCP/IP\nProtocol2=ncacn_np,Named Pipes\n");
  EXPECT_TRUE(LoadProtocolList(State().setup_list, "Setup"));
  EXPECT_EQ(State().protocols.size(), 2u);
  // A protocol without a comma and a title makes the whole load fail.
  MakeList({}, "Protocol1=ncacn_ip_tcp\n");
  EXPECT_FALSE(LoadProtocolList(State().setup_list, "Setup"));
}

}  // namespace
}  // namespace quillora::setup
