// Program start: the root path, the engine, and the four modes the command line chooses.
#include <string>

#include "common/text.h"
#include "host/outlook_quillora.h"
#include "host/state.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace quillora::host {
namespace {

// Releases the engine at the end of a run; a watching copy first leaves its resident state.
int EndRun(bool resident) {
  HostState& state = State();
  if (engine::Secretary* secretary = Secretary()) {
    if (resident && !state.ending) {
      secretary->SetResident(false);
      secretary->Hide();
    }
  }
  state.outlook.reset();
  state.secretary.reset();
  return 0;
}

}  // namespace

std::string RootFile(std::string_view tail) {
  std::string root = State().root_path;
  std::string rest(tail);
  bool posix = root.find('/') != std::string::npos && root.find('\\') == std::string::npos;
  if (posix) {
    rest = ReplaceAll(rest, "\\", "/");
    while (root.size() > 1 && root.back() == '/') root.pop_back();
  } else {
    while (!root.empty() && root.back() == '\\') root.pop_back();
  }
  return root + rest;
}

int Main(std::string_view command_line) {
  HostState& state = State();
  state.root_path = platform::GetSetting(platform::kApplication, "General", "RootPath",
                                         platform::ProgramFolder());
  state.secretary = engine::CreateEngine();

  const std::string upper = UCase(command_line);
  if (InStr(upper, "INTERVIEW.QLS") > 0) YieldBusy();
  if (engine::Secretary* secretary = Secretary()) {
    secretary->SetHelpFile(RootFile("\\Help\\Quilsa.htm"));
  }

  // Script mode: the whole command line is the path, so a quoted path or one followed by more
  // words is not found and nothing runs.
  if (InStr(upper, ".QLS") > 0) {
    if (platform::FileExists(command_line)) ProcessScript(command_line, "Init");
    return EndRun(false);
  }

  // File mode: any full path that is not a script goes to the engine.
  if (InStr(command_line, ":\\") > 0) {
    if (engine::Secretary* secretary = Secretary()) secretary->HandleFile(command_line);
    return EndRun(false);
  }

  platform::InstallTerminationFlag();

  // Bare watch mode: no Outlook object, none of the start-up steps.
  if (!command_line.empty()) {
    state.outlook_valid = false;
    Trace("bare watch mode");
    WatchLoop();
    return EndRun(false);
  }

  // Full watch mode.
  YieldBusy();
  state.outlook = outlook::MakeQLOutlook(state);
  state.outlook_valid = state.outlook && state.outlook->Valid();
  if (state.outlook_valid) state.outlook->SetSecretary(Secretary());
  if (engine::Secretary* secretary = Secretary()) secretary->SetResident(true);
  Trace("full watch mode");
  const std::string startup = RootFile("\\Outlook\\StartUp.qls");
  if (platform::FileExists(startup)) ProcessScript(startup, "Init");
  WatchLoop();
  return EndRun(true);
}

}  // namespace quillora::host
