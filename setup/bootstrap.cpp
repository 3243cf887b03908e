// The setup bootstrap: puts the removal program in the Windows folder, copies qlsetup into a
// private temporary folder and starts it there with the source folder, the temporary log and
// the removal program, as the installer expects to be started; then takes back what a setup
// that did not finish left, and the folder.
#include "setup/bootstrap.h"

#include <string>
#include <vector>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/private_files.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/shell.h"
#include "platform/system_folders.h"
#include "platform/terminal_modes.h"
#include "setup/qlsetup.h"
#include "setup/removal.h"
#include "setup/setup_library.h"

namespace quillora::setup {
namespace {

// Takes back what a setup that ended without placing its log began (its temporary log is
// still there): as its removal program would, and in case qlsetup was killed before it could
// start one.
void CleanUpAfter(const std::string& temp_log, int status) {
  if (!platform::FileExists(temp_log)) return;
  platform::FileLock lock(SetupLockPath(), 60);
  if (!lock.locked() || !platform::FileExists(temp_log)) return;
  RemovalOptions options;
  options.log_path = temp_log;
  options.silent = true;
  // Interrupted by Ctrl-C: as when the user quits; otherwise as after an error.
  options.mode = status == 128 + 2 || status == kFinishQuit ? 3 : 2;
  options.force = true;
  SetupState saved = State();
  RunRemovalLocked(options);
  State() = saved;
}

}  // namespace

int RunBootstrap(const std::vector<std::string>& switches, std::string* error) {
  std::string source = platform::ProgramFolder();
  if (!platform::FileExists(source + "/qlsetup") || !platform::FileExists(source + "/SETUP.LST")) {
    *error = "no qlsetup and SETUP.LST beside this program in " + source;
    return 2;
  }
  platform::EnsureSystemFolders();
  {
    // What setups killed before left behind goes first (each only once its bootstrap is gone).
    platform::FileLock lock(SetupLockPath(), 0);
    if (lock.locked()) ClearStaleSetups();
  }
  // The removal program stays where the removal entry can always find it.
  std::string removal = platform::HostPath(platform::WindowsFolder()) + "/qlremove";
  bool removal_was_there = platform::FileExists(removal);
  if (!platform::CopyFile(source + "/qlremove", removal)) {
    *error = "cannot copy the removal program to " + removal;
    return 2;
  }
  std::string parent = platform::HostPath(platform::GetEnv("TMP"));
  std::string temp = platform::MakePrivateFolder(parent, kTempFolderPrefix);
  if (temp.empty()) {
    *error = "cannot make a private temporary folder in " + parent;
    return 2;
  }
  const std::string temp_log = temp + "/" + std::string(kTempLogName);
  int status = 2;
  {
    // Held while this runs: a later setup knows by it that the folder is not a killed one's.
    platform::FileLock alive(temp + "/" + std::string(kAliveFileName), 0);
    // Whatever happens to qlsetup, the terminal is given back as it was.
    platform::TerminalModes terminal;
    std::vector<std::string> args = switches;
    args.push_back(platform::WindowsPath(source));
    args.push_back(platform::WindowsPath(temp_log));
    args.push_back(platform::WindowsPath(removal));
    // qlsetup's temporary files (the join of split files) go into the private folder too.
    std::string old_tmp = platform::GetEnv("TMP");
    ::setenv("TMP", temp.c_str(), 1);
    auto ran = platform::RunPrivateCopy(source + "/qlsetup", temp, "qlsetup", args, error);
    ::setenv("TMP", old_tmp.c_str(), 1);
    terminal.Restore();
    if (ran) {
      status = *ran;
      error->clear();
      CleanUpAfter(temp_log, status);
    }
  }
  platform::RemoveTreeBelow(temp, "");
  // A setup that did not finish installed nothing: the removal program copied for it goes too,
  // unless an installation was there before.
  if (status != 0 && !removal_was_there) platform::DeleteFile(removal);
  return status;
}

std::string InstalledRoot() {
  std::string root = platform::GetSetting(platform::kApplication, "General", "RootPath", "");
  if (root.empty()) return "";
  std::string host = platform::HostPath(root);
  return platform::FileExists(host + "/Quilsa.exe") ? host : "";
}

}  // namespace quillora::setup
