// A distribution folder installed into a fresh home and taken away again by the removal
// program: files, registry, desktop entries and shared counts as they were before, also after a
// setup killed while copying.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "common/text.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/shell.h"
#include "platform/system_folders.h"
#include "regedit_module/regedit.h"
#include "setup/install_log.h"
#include "setup/qlsetup.h"
#include "setup/setup_helpers.h"
#include "setup/setup_library.h"

namespace fs = std::filesystem;

namespace quillora::setup {
namespace {

using testing::Finished;

class InstallRemovalTest : public testing::SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    platform::SystemFolder();  // the machine's own folders exist before any setup
  }

  // The distribution: a program with a stamped version, a text file, a shared library, a
  // self-registering component, a file split over three lines, a help page, a shortcut; and
  // extra files of the given size for a copy that takes a while.
  void MakeDistribution(int extra_files = 0, size_t extra_size = 0) {
    fs::create_directories(dir_ + "/dist");
    fs::copy_file(QLREMOVE_PROGRAM, dir_ + "/dist/Quilsa.exe",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(SETUP_TEST_COMPONENT, dir_ + "/dist/component.dll",
                  fs::copy_options::overwrite_existing);
    Write("dist/readme.txt", "read me");
    Write("dist/QLShared.dll", "shared library bytes");
    Write("dist/big.1", "first part ");
    Write("dist/big.2", "second part ");
    Write("dist/big.3", "third part");
    Write("dist/Quilsa.htm", "<html></html>");
    std::vector<std::string> lines = {
        "1,,Quilsa.exe,Quilsa.exe,$(AppPath),,,1/1/2026,100000,,,\"Quillora for Microsoft "
        "Outlook\",",
        "1,,readme.txt,ReadMe.txt,$(AppPath),,,1/1/2026,7,,,,",
        "1,,QLShared.dll,QLShared.dll,$(CommonFiles)Quillora,,$(Shared),1/1/2026,20,2.0.0.0,,,",
        "1,,component.dll,QLComp.dll,$(AppPath),$(DLLSELFREGISTER),,1/1/2026,20000,,,,",
        "1,x,big.1,Big.dat,$(AppPath)Data,,,1/1/2026,33,,,,",
        "1,x,big.2,Big.dat",
        "1,,big.3,Big.dat",
        "1,,Quilsa.htm,Quilsa.htm,$(AppPath)Help,,,1/1/2026,13,,,,",
    };
    std::string block(extra_size, 'x');
    for (int i = 0; i < extra_files; ++i) {
      std::string name = "extra" + std::to_string(i) + ".bin";
      Write("dist/" + name, block);
      lines.push_back("1,," + name + "," + name + ",$(AppPath)Extra,,,1/1/2026," +
                      std::to_string(extra_size) + ",,,,");
    }
    MakeList(lines);
    SetupState& state = State();
    state.title = ReadSetupKey(state.setup_list, "Setup", "Title");
    state.app_exe = ReadSetupKey(state.setup_list, "Setup", "AppExe");
    state.silent = true;
    state.message_file = dir_ + "/messages.txt";
    state.temp_log = Win("tmp") + "\\setup.log";
    state.removal_program = QLREMOVE_PROGRAM;
    // As the setup flow saves it before anything is copied.
    platform::SaveSetting(platform::kApplication, "General", "RootPath", Win("root"));
  }

  // What the setup flow does with the pieces built here, in its order.
  void Install(bool place_log = true) {
    SetupState& state = State();
    EnableLoggingChecked(state.temp_log);
    ResetSpaceTables();
    MeasureSection("Files");
    ASSERT_TRUE(EnoughSpace());
    CreateFolder(state.root_folder, false);
    InstallSection("Files");
    for (const Registration& entry : state.registrations) {
      if (entry.registration != "$(DLLSELFREGISTER)") continue;
      NewActionChecked("DllSelfRegister", "\"" + entry.file + "\"");
      if (DLLSelfRegister(entry.file) == 0)
        CommitActionChecked();
      else
        AbortActionChecked();
    }
    NewActionChecked("ShellFolder", "\"Quillora\"");
    ASSERT_TRUE(fCreateShellFolder("Quillora"));
    CommitActionChecked();
    NewActionChecked("ShellLink", "\"Quillora\", \"Quillora for Microsoft Outlook\"");
    ASSERT_TRUE(fCreateShellLink("Quillora", "Quillora for Microsoft Outlook",
                                 state.root_folder + "Quilsa.exe", ""));
    CommitActionChecked();
    if (place_log) PlaceRemovalLog("Quillora");
    ASSERT_FALSE(fWithinAction());
    DisableLogging();
  }

  // The state a removal must bring back.
  std::string Snapshot() {
    std::string text;
    for (const auto& line : testing::Tree(dir_ + "/home")) text += "home/" + line + "\n";
    for (const auto& line : testing::Tree(dir_ + "/state", {"registry.db", "component"}))
      text += "state/" + line + "\n";
    text += fs::exists(dir_ + "/state/component-registered") ? "component registered\n" : "";
    // Before an installation root does not exist, so its mere presence, even empty, makes a later
    // snapshot differ.
    text += fs::exists(dir_ + "/root") ? "root exists\n" : "";
    for (const auto& line : testing::Tree(dir_ + "/tmp")) text += "tmp/" + line + "\n";
    return text + testing::RegistryExport();
  }

  // The removal program as the removal entry starts it, unattended.
  int RunUninstallString(const std::vector<std::string>& extra) {
    std::string command =
        Regedit::ReadValue("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ST5UNST #1",
                           Regedit::HKEY_LOCAL_MACHINE, "UninstallString");
    EXPECT_NE(command, "");
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (char c : command + " ") {
      if (c == '"')
        quoted = !quoted, any = true;
      else if (c == ' ' && !quoted) {
        if (any) words.push_back(word);
        word.clear();
        any = false;
      } else
        word.push_back(c), any = true;
    }
    std::string program = words.front();
    words.erase(words.begin());
    words.insert(words.end(), extra.begin(), extra.end());
    return testing::Run(program, words);
  }
};

TEST_F(InstallRemovalTest, TheRemovalProgramLeavesTheMachineAsItWas) {
  MakeDistribution();
  std::string before = Snapshot();
  Install();
  SetupState& state = State();
  const std::string root = dir_ + "/root/";
  // Installed: every file under its own name, the split file joined, the component registered.
  EXPECT_EQ(platform::ReadFile(root + "Data/Big.dat"), "first part second part third part");
  EXPECT_TRUE(fs::exists(root + "Help/Quilsa.htm"));
  EXPECT_TRUE(fs::exists(dir_ + "/state/component-registered"));
  EXPECT_TRUE(fs::exists(dir_ + "/home/.local/share/programs/Common Files/Quillora/QLShared.dll"));
  EXPECT_EQ(
      SharedReferenceCount(Win("home/.local/share/programs/Common Files/Quillora/QLShared.dll")),
      1);
  EXPECT_EQ(state.application_folder, state.root_folder);
  EXPECT_TRUE(fs::exists(root + "ST5UNST.LOG"));
  EXPECT_FALSE(fs::exists(dir_ + "/tmp/setup.log"));
  EXPECT_EQ(testing::Tree(dir_ + "/tmp"), std::vector<std::string>{});  // no join file left
  const std::string link = dir_ +
                           "/home/.local/share/applications/Quillora/"
                           "Quillora for Microsoft Outlook.desktop";
  ASSERT_TRUE(fs::exists(link));
  const std::string removal_entry = dir_ + "/home/.local/share/applications/st5unst-1.desktop";
  ASSERT_TRUE(fs::exists(removal_entry));
  EXPECT_NE(platform::ReadFile(removal_entry)->find("Name=Remove Quillora for Microsoft Outlook"),
            std::string::npos);
  for (const std::string& entry : {link, removal_entry})
    EXPECT_EQ(testing::Run("desktop-file-validate", {entry}), 0) << entry;
  EXPECT_EQ(
      Regedit::ReadValue("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ST5UNST #1",
                         Regedit::HKEY_LOCAL_MACHINE, "DisplayName"),
      "Quillora for Microsoft Outlook");

  ASSERT_EQ(RunUninstallString({"/s", dir_ + "/removal.txt", "-y"}), 0);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(InstallRemovalTest, AReinstallationCarriesOnTheLogAndItsRemovalLeavesNothing) {
  MakeDistribution();
  std::string before = Snapshot();
  Install();
  std::string error;
  size_t first_actions = ReadInstallationLog(dir_ + "/root/ST5UNST.LOG", &error)->actions.size();
  std::string shared = Win("home/.local/share/programs/Common Files/Quillora/QLShared.dll");
  ResetState();
  MakeDistribution();
  Install();
  EXPECT_EQ(SharedReferenceCount(shared), 2);
  // One product in one folder has one log and one removal entry: the second installation's
  // actions follow the first's in the same log.
  EXPECT_FALSE(fs::exists(dir_ + "/root/ST5UNST.000"));
  auto log = ReadInstallationLog(dir_ + "/root/ST5UNST.LOG", &error);
  ASSERT_TRUE(log) << error;
  ASSERT_GT(log->actions.size(), first_actions);
  int up_to_date = 0;
  for (size_t i = first_actions; i < log->actions.size(); ++i) {
    const LoggedAction& action = log->actions[i];
    if (action.key.ends_with("File")) {
      EXPECT_EQ(action.status, ActionStatus::kCommitted) << action.data;
      up_to_date += !action.notes.empty() && action.notes[0] == ResourceText(2000);
    }
  }
  // All but the shared library: its line names a version and the file on disk has none, which
  // makes the copy go ahead.
  EXPECT_EQ(up_to_date, 5);
  const std::string uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  EXPECT_EQ(
      Regedit::ReadValue(uninstall + "ST5UNST #1", Regedit::HKEY_LOCAL_MACHINE, "DisplayName"),
      "Quillora for Microsoft Outlook");
  EXPECT_FALSE(Regedit::OpenKey(uninstall + "ST5UNST #2", Regedit::HKEY_LOCAL_MACHINE).open);
  EXPECT_FALSE(fs::exists(dir_ + "/home/.local/share/applications/st5unst-2.desktop"));

  // The one entry takes both installations back: no log, folder, menu entry or key is left.
  ASSERT_EQ(RunUninstallString({"/s", dir_ + "/removal.txt", "-y"}), 0);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(InstallRemovalTest, ASetupKilledWhileCopyingIsCleanedUpByTheRemovalProgram) {
  // The extra files come to 150 times 256 KiB, about 37 MiB, which keeps the copy busy long enough
  // to be interrupted.
  MakeDistribution(/*extra_files=*/150, /*extra_size=*/256 * 1024);
  std::string before = Snapshot();
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 3; ++round) {
    // The child works on its own copy of State(), so the parent's stays as MakeDistribution left
    // it and each round starts alike.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        // The log must stay in tmp, where the parent hands it to the removal program. Exceptions
        // are swallowed and _exit follows, so the child never runs the rest of the test or its
        // teardown.
        Install(false);
      } catch (...) {
      }
      ::_exit(0);
    }
    // A random delay of 5 to 120 ms lets the kill strike at different points of the installation
    // from round to round.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 120)(random)));
    ::kill(child, SIGKILL);
    // Waiting makes sure the child is gone before the removal starts, so nothing is still being
    // written while it cleans up.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(testing::Run(QLREMOVE_PROGRAM, {"-n", dir_ + "/tmp/setup.log", "/s",
                                              dir_ + "/removal.txt", "-e", "2", "-f"}),
              0);
    // The snapshot is the one from before the first round, so anything a round leaves behind fails
    // at once.
    EXPECT_EQ(Snapshot(), before) << "round " << round;
  }
  // A fresh setup then goes through.
  ResetState();
  MakeDistribution(150, 256 * 1024);
  Install();
  // Names count from 0, so extra149 is the last of the 150 files and shows that the copy reached
  // the end of the list.
  EXPECT_TRUE(fs::exists(dir_ + "/root/Extra/extra149.bin"));
}

TEST_F(InstallRemovalTest, ASharedFileNoOneCountsIsKeptUnlessTheRemovalIsToldToTakeIt) {
  Write("dist/QLShared.dll", "shared library bytes");
  Write("dist/other.dll", "other");
  MakeList({"1,,QLShared.dll,QLShared.dll,$(AppPath),,$(Shared),1/1/2026,20,2.0,,,",
            "1,,other.dll,other.dll,$(AppPath),,$(Shared),1/1/2026,5,2.0,,,"});
  SetupState& state = State();
  state.silent = true;
  state.message_file = dir_ + "/messages.txt";
  state.temp_log = Win("tmp") + "\\setup.log";
  state.removal_program = QLREMOVE_PROGRAM;
  Install();
  // Another installation counts other.dll too.
  AddSharedReference(Win("root/other.dll"), true, false, true);
  ASSERT_EQ(SharedReferenceCount(Win("root/other.dll")), 2);
  ASSERT_EQ(testing::Run(QLREMOVE_PROGRAM,
                         {"-n", dir_ + "/root/ST5UNST.LOG", "/s", dir_ + "/removal.txt"}),
            0);
  // Nobody answers the question: the shared file stays, without a count.
  EXPECT_TRUE(fs::exists(dir_ + "/root/QLShared.dll"));
  EXPECT_EQ(SharedReferenceCount(Win("root/QLShared.dll")), 0);
  EXPECT_NE(platform::ReadFile(dir_ + "/removal.txt")->find(Win("root/QLShared.dll")),
            std::string::npos);
  // The one another installation still counts is not even asked about.
  EXPECT_TRUE(fs::exists(dir_ + "/root/other.dll"));
  EXPECT_EQ(SharedReferenceCount(Win("root/other.dll")), 1);
}

}  // namespace
}  // namespace quillora::setup
