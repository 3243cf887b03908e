// The script-file and settings functions: picking, installing and scheduling scripts, the
// start-up entry, and settings, registry values and profile entries written for scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/script.h"
#include "platform/profile.h"
#include "platform/registry_hive.h"
#include "platform/settings.h"
#include "regedit_module/regedit.h"
#include "scripted_outlook_fixture.h"

namespace quillora::outlook {
namespace {

// Runs the script-file and settings commands against a root folder of the test's own and checks
// the files, settings, registry values and profile entries they leave. SetUp puts two scripts,
// Backup and Tidy, into the library folder Scripts; scheduling copies from there into Schedule,
// and installing copies into Outlook. Commands that ask for a time take over the window of the
// current step, so ScheduleStep prepares one before each such command. Transcript windows add up
// within a test, so later counts include earlier commands.
class ScriptFilesTest : public ScriptedOutlookTest {
 protected:
  void SetUp() override {
    ScriptedOutlookTest::SetUp();
    Write("root/Scripts/Backup.qls", "[Init]\r\nMessage=Backing up\r\n");
    Write("root/Scripts/Tidy.qls", "[Init]\r\nMessage=Tidying\r\n");
  }
  /// Names in a folder under the root path, sorted.
  std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    // The error code keeps a missing folder from throwing: the loop then has nothing to visit and
    // the result is empty, which the tests for "nothing was written" rely on.
    for (const auto& entry : std::filesystem::directory_iterator(root_ + "/" + folder, ignored)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted before they are compared with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
  /// The step's window as ScheduleScript finds it: a message and OK and Cancel.
  void ScheduleStep() {
    secretary_->SetMessage("When shall I do it?");
    secretary_->OkCancel();
  }
};

TEST_F(ScriptFilesTest, PickScriptQueuesTheChosenScriptOrEditsIt) {
  Answers({"choice=Tidy", "Cancel", "index=1", "input=Tidy.qls ; OK"});
  Run("PickScript Scripts to Run");
  EXPECT_EQ(program_.queued_script, root_ + "/Scripts/Tidy.qls");
  auto windows = Transcript();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(Field(windows[0], "kind"), "file");
  EXPECT_EQ(Field(windows[0], "title"), "Choose A Script To Run");
  EXPECT_EQ(Field(windows[0], "folder"), root_ + "/Scripts");

  program_.queued_script.clear();
  Run("PickScript Scripts to Launch");
  EXPECT_EQ(program_.queued_script, "") << "Cancel queues nothing";

  Run("PickScript Scripts to Open");
  EXPECT_EQ(program_.queued_script, root_ + "/Scripts/Backup.qls");

  program_.queued_script.clear();
  platform::SaveSetting("Quillora", "General", "Editor",
                        Write("editor.sh", "#!/bin/sh\necho \"$1\" > \"$0.log\"\n", true));
  Run("PickScript Scripts to Edit");
  EXPECT_EQ(program_.queued_script, "");
  for (int i = 0; i < 200 && Read("editor.sh.log") == "<missing>"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(Read("editor.sh.log"), root_ + "/Scripts/Tidy.qls\n") << "the editor of the settings";
}

TEST_F(ScriptFilesTest, InstallingAnEventScriptKeepsTheOldOneAsABackup) {
  Write("root/Outlook/Backup.qls", "[Init]\r\nMessage=old\r\n");
  // A backup already exists, so the install has to replace it: only the version directly before
  // the new one is kept, and the text "older" is lost.
  Write("root/Outlook/Backup.bak", "older");
  Run("ScheduleScript Backup to outlook");
  EXPECT_EQ(Read("root/Outlook/Backup.qls"), Read("root/Scripts/Backup.qls"));
  EXPECT_EQ(Read("root/Outlook/Backup.bak"), "[Init]\r\nMessage=old\r\n");

  // Not in the library: the event script is gone and only the backup remains.
  Write("root/Outlook/NewMail.qls", "mine");
  // The destination word works in capitals as well as in the small letters used above.
  Run("ScheduleScript NewMail to OUTLOOK");
  EXPECT_FALSE(Exists("root/Outlook/NewMail.qls"));
  EXPECT_EQ(Read("root/Outlook/NewMail.bak"), "mine");
}

TEST_F(ScriptFilesTest, ScheduledCopiesAreNamedByDayAndMinuteAndNeverReplaceAScript) {
  ScheduleStep();
  // Two windows need two answers: the prepared step window gives the time, and a second one asks
  // for the day.
  Answers({"choice=9:30 AM ; OK", "choice=Monday"});
  Run("ScheduleScript Backup to Monday 9:30 AM");
  EXPECT_EQ(Result(), "True");
  // The name is made of three letters of the day and the time as four digits, so Monday 9:30 AM
  // gives Mon0930.
  EXPECT_EQ(Names("Schedule"), std::vector<std::string>{"Mon0930.qls"});
  EXPECT_EQ(Read("root/Schedule/Mon0930.qls"), Read("root/Scripts/Backup.qls"));
  auto windows = Transcript();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(Field(windows[0], "message"), "When shall I do it?");
  EXPECT_EQ(Field(windows[0], "choice"), "9:30 AM");
  EXPECT_EQ(Field(windows[1], "message"),
            "On what day of the week would you like me to do this, " + engine::YourName() + "?");

  // The given time and day are preselected: OK alone takes them. The minute is taken, so the
  // copy moves on by one.
  ScheduleStep();
  Answers({"OK", "OK"});
  Run("ScheduleScript Tidy to Monday 9:30 AM");
  // Mon0930 is taken by Backup, so Tidy goes to 0931 and the earlier copy is not overwritten.
  EXPECT_EQ(Names("Schedule"), (std::vector<std::string>{"Mon0930.qls", "Mon0931.qls"}));
  EXPECT_EQ(Read("root/Schedule/Mon0930.qls"), Read("root/Scripts/Backup.qls")) << "kept";
  EXPECT_EQ(Read("root/Schedule/Mon0931.qls"), Read("root/Scripts/Tidy.qls"));

  // Without a day word it runs daily, and nobody is asked for the day; an hour carries over,
  // and a minute taken in other letter case counts as taken.
  Write("root/Schedule/DLY0955.QLS", "taken");
  // With 0955 to 0959 all taken, the next free minute is 10:00: the search carries into the hour
  // and does not try a minute 60.
  for (const char* taken : {"Dly0956.qls", "Dly0957.qls", "Dly0958.qls", "Dly0959.qls"}) {
    Write(std::string("root/Schedule/") + taken, "taken");
  }
  ScheduleStep();
  Answers({"OK"});
  Run("ScheduleScript Backup to 9:55 AM");
  EXPECT_EQ(Read("root/Schedule/Dly1000.qls"), Read("root/Scripts/Backup.qls"));
  EXPECT_EQ(Read("root/Schedule/DLY0955.QLS"), "taken");
  // Two windows for each Monday command and one for the daily one make five.
  EXPECT_EQ(Transcript().size(), 5u);
}

TEST_F(ScriptFilesTest, NothingIsScheduledWithoutALibraryScriptATimeOrAPlainName) {
  struct Case {
    const char* id;
    const char* command;
    const char* answer;
  };
  // Each case breaks one requirement. The second answer, "choice=Nonsense", is only reached when a
  // day is asked for, as in the Someday case, where neither the command nor the answer names a
  // real day.
  const Case cases[] = {
      {"not in the library", "ScheduleScript Missing to 9:30 AM", "OK"},
      {"time window cancelled", "ScheduleScript Backup to 9:30 AM", "Cancel"},
      {"no time picked", "ScheduleScript Backup to noon", "OK"},
      {"day not in the list", "ScheduleScript Backup to Someday 9:30 AM", "OK"},
      {"a path as the name", "ScheduleScript ..\\Scripts\\Backup to 9:30 AM", "OK"},
      {"a drive as the name", "ScheduleScript C:Backup to OUTLOOK", "OK"},
  };
  for (const auto& c : cases) {
    ScheduleStep();
    Answers({c.answer, "choice=Nonsense"});
    Run(c.command);
    EXPECT_EQ(Result(), "False") << c.id;
    // Both target folders are checked, so a copy that landed in the wrong one would also fail the
    // case.
    EXPECT_EQ(Names("Schedule"), std::vector<std::string>{}) << c.id;
    EXPECT_EQ(Names("Outlook"), std::vector<std::string>{}) << c.id;
  }
}

TEST_F(ScriptFilesTest, AFullDayOfCopiesStopsTheSearchForAFreeMinute) {
  // Fills all 1440 minutes of the daily schedule. The search has to give up after one round of the
  // day; without that end it would never return.
  for (int minute = 0; minute < 24 * 60; ++minute) {
    char name[32];
    std::snprintf(name, sizeof name, "root/Schedule/Dly%02d%02d.qls", minute / 60, minute % 60);
    Write(name, "x");
  }
  ScheduleStep();
  Answers({"OK"});
  Run("ScheduleScript Backup to 9:30 AM");
  EXPECT_EQ(Result(), "False");
  EXPECT_EQ(Names("Schedule").size(), 24u * 60) << "no copy and no staging file left behind";
}

TEST_F(ScriptFilesTest, WriteRegistryWritesSettingsAndExistingRegistryKeys) {
  Run("WriteRegistry Version=2.1 to Outlook");
  EXPECT_EQ(platform::GetSetting("Quillora", "Outlook", "Version", ""), "2.1");
  // The text is split at the equals sign after the name, and the rest, with its colon, backslashes
  // and semicolon, is stored as it stands.
  Run("WriteRegistry 0930=C:\\Scripts\\a.qls;Resume to Snooze");
  EXPECT_EQ(platform::GetSetting("Quillora", "Snooze", "0930", ""), "C:\\Scripts\\a.qls;Resume");

  // A destination that starts with a registry root goes to the registry; other words, such as
  // Snooze above, name a section of the settings.
  Run("WriteRegistry Flag=1 to HKEY_CURRENT_USER\\Software\\Test");
  EXPECT_FALSE(platform::RegistryHive::Default()->KeyExists(platform::RootKey::kCurrentUser,
                                                            "Software\\Test"))
      << "a missing key is not made";
  // The failed write is silent for the script but leaves a line in the trace.
  std::string trace = Read("trace");
  EXPECT_NE(trace.find("registry value \"Flag\" not written to HKEY_CURRENT_USER\\Software\\Test: "
                       "error "),
            std::string::npos)
      << trace;
  Regedit::CreateKey("Software\\Test", Regedit::HKEY_CURRENT_USER);
  Run("WriteRegistry Flag=1 to HKEY_CURRENT_USER\\Software\\Test");
  Run("WriteRegistry Odd=1 to hkey_current_user\\Software\\Test");
  // Text without an equals sign has no name, so the whole of it becomes the key's default value,
  // read back below under the empty name.
  Run("WriteRegistry Default to HKEY_CURRENT_USER\\Software\\Test");
  EXPECT_EQ(Regedit::ReadValue("Software\\Test", Regedit::HKEY_CURRENT_USER, "Flag"), "1");
  EXPECT_EQ(Regedit::ReadValue("Software\\Test", Regedit::HKEY_CURRENT_USER, "Odd"), "")
      << "root words are exact";
  EXPECT_EQ(Regedit::ReadValue("Software\\Test", Regedit::HKEY_CURRENT_USER, ""), "Default");
}

TEST_F(ScriptFilesTest, ValuesWithLineBreaksAreWrittenNowhere) {
  // Text from mail: a subject in the input field cannot add keys or sections.
  Regedit::CreateKey("Software\\Test", Regedit::HKEY_CURRENT_USER);
  secretary_->SetInputStyle(1);
  // Written line by line into a profile file, this would add an [Init] section with a command of
  // its own. All three kinds of destination have to refuse it.
  secretary_->SetInputText("Name=Ann\r\n[Init]\r\nCommand=GoHome");
  Run("WriteRegistry USERINPUT to General");
  Run("WriteRegistry USERINPUT to HKEY_CURRENT_USER\\Software\\Test");
  Run("WriteProfile USERINPUT to My.ini[User]");
  EXPECT_EQ(platform::GetSetting("Quillora", "General", "Name", "<none>"), "<none>");
  EXPECT_EQ(Regedit::ReadValue("Software\\Test", Regedit::HKEY_CURRENT_USER, "Name"), "");
  EXPECT_FALSE(Exists("root/My.ini"));
}

// The interview stores a typed name under a key of its own; text from a mail in the field stays
// one value.
TEST_F(ScriptFilesTest, TheWordUserInputAsAValueStandsForWhatWasTyped) {
  secretary_->SetInputStyle(1);
  secretary_->SetInputText("Dana");
  Run("WriteRegistry YourName=USERINPUT to General");
  EXPECT_EQ(platform::GetSetting("Quillora", "General", "YourName", ""), "Dana");
  Run("WriteProfile Name=USERINPUT to My.ini[User]");
  EXPECT_EQ(platform::GetProfileString(root_ + "/My.ini", "User", "Name", ""), "Dana");
  // The refused value leaves the earlier one in place, so the setting still reads "Dana" and is
  // neither emptied nor cut at the line break.
  secretary_->SetInputText("Ann\r\nCommand=GoHome");
  Run("WriteRegistry YourName=USERINPUT to General");
  EXPECT_EQ(platform::GetSetting("Quillora", "General", "YourName", ""), "Dana");
}

TEST_F(ScriptFilesTest, WriteProfileWritesUnderTheRootPathAndGivesNoScriptACommand) {
  Run("WriteProfile Name=Fred to My.ini[User]");
  EXPECT_EQ(platform::GetProfileString(root_ + "/My.ini", "User", "Name", ""), "Fred");
  std::filesystem::create_directories(root_ + "/Data");
  Run("WriteProfile Mood=good=very to Data\\Other.ini[Day One]");
  EXPECT_EQ(platform::GetProfileString(root_ + "/Data/Other.ini", "Day One", "Mood", ""),
            "good=very");

  Write("root/Scripts/Tidy.qls", "[Init]\r\nMessage=Tidying\r\n");
  for (const char* command :
       {"WriteProfile Command=GoHome to Scripts\\Tidy.qls[Init]",
        "WriteProfile Command=GoHome to Scripts\\Tidy.QLS [Init]",
        "WriteProfile  bkgcommand =GoHome to Scripts\\Tidy.qls[Init]",
        "WriteProfile Name=Fred to ..\\Outside.ini[User]",
        "WriteProfile Name=Fred to \\tmp\\Outside.ini[User]",
        "WriteProfile Name=Fred to C:\\Outside.ini[User]", "WriteProfile Name=Fred to My.ini"}) {
    Run(command);
    EXPECT_EQ(Read("root/Scripts/Tidy.qls"), "[Init]\r\nMessage=Tidying\r\n") << command;
  }
  // A script's steps may be switched (its branches and texts), never given a command.
  Run("WriteProfile Next=Quiet to Scripts\\Tidy.qls[Init]");
  EXPECT_EQ(platform::GetProfileString(root_ + "/Scripts/Tidy.qls", "Init", "Next", ""), "Quiet");
  EXPECT_FALSE(Exists("Outside.ini"));
  EXPECT_FALSE(Exists("home/Outside.ini"));
  EXPECT_EQ(platform::ProfileSections(root_ + "/My.ini"), std::vector<std::string>{"User"});
}

TEST_F(ScriptFilesTest, AddToStartupMenuWritesAnAutostartEntryThatValidates) {
  setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
  Run("AddToStartupMenu");
  unsetenv("XDG_CONFIG_HOME");
  std::string entry = "config/autostart/Quillora for Microsoft Outlook.desktop";
  ASSERT_TRUE(Exists(entry));
  EXPECT_NE(Read(entry).find("/quilsa\"\n"), std::string::npos) << Read(entry);
  std::string check =
      "desktop-file-validate '" + dir_ + "/" + entry + "' > '" + dir_ + "/validate.out' 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0) << Read("validate.out");
  EXPECT_EQ(Read("validate.out"), "");
}

TEST_F(ScriptFilesTest, AddToStartupMenuCopiesSetupsShortcutIntoTheStartupFolder) {
  Regedit::CreateKey("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                     Regedit::HKEY_CURRENT_USER);
  for (auto [name, folder] : {std::pair{"SendTo", "sendto"}, std::pair{"Startup", "startup"}}) {
    Regedit::SetValue("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                      Regedit::HKEY_CURRENT_USER, name,
                      Value(dir_ + "/" + folder + std::string(1, '\0')), Regedit::REG_SZ);
  }
  Write("sendto/Quillora.desktop",
        "[Desktop Entry]\nType=Application\nName=Quillora\nExec=quilsa\n");
  Run("AddToStartupMenu");
  EXPECT_EQ(Read("startup/Quillora for Microsoft Outlook.desktop"),
            Read("sendto/Quillora.desktop"));
}

}  // namespace
}  // namespace quillora::outlook
