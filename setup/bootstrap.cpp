// The setup bootstrap: puts the removal program in the Windows folder, copies qlsetup to a
// temporary folder and starts it there with the source folder, the temporary log and the
// removal program, as the installer expects to be started.
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/system_folders.h"
#include "setup/bootstrap.h"

namespace quillora::setup {

int RunBootstrap(const std::vector<std::string>& switches, std::string* error) {
  std::string source = platform::ProgramFolder();
  if (!platform::FileExists(source + "/qlsetup") || !platform::FileExists(source + "/SETUP.LST")) {
    *error = "no qlsetup and SETUP.LST beside this program in " + source;
    return 2;
  }
  platform::EnsureSystemFolders();
  // The removal program stays where the removal entry can always find it.
  std::string removal = platform::HostPath(platform::WindowsFolder()) + "/qlremove";
  if (!platform::CopyFile(source + "/qlremove", removal)) {
    *error = "cannot copy the removal program to " + removal;
    return 2;
  }
  std::string temp = platform::GetEnv("TMP") + "/qlsetup-" +
                     std::to_string(platform::CurrentProcessId());
  if (!platform::CreateFolderPath(temp) || !platform::CopyFile(source + "/qlsetup", temp + "/qlsetup")) {
    *error = "cannot copy qlsetup to " + temp;
    return 2;
  }
  std::vector<std::string> args = switches;
  args.push_back(platform::WindowsPath(source));
  args.push_back(platform::WindowsPath(temp) + "\\setup.log");
  args.push_back(platform::WindowsPath(removal));
  auto status = platform::StartProgram(temp + "/qlsetup", args, platform::kNormalWindow, true);
  platform::DeleteFile(temp + "/qlsetup");
  platform::RemoveFolder(temp);
  if (!status) {
    *error = "cannot start qlsetup";
    return 2;
  }
  return *status;
}

}  // namespace quillora::setup
