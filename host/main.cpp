// Program start: the root path, the engine, and the four modes the command line chooses.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/text.h"
#include "host/outlook_quillora.h"
#include "host/state.h"
#include "host/watch.h"
#include "pim/outlook_model.h"
#include "platform/file_lock.h"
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

// A script that cannot be run is said on standard error, with exit status 1, when someone
// reads it there: a terminal, or a caller that asked with QUILLORA_STRICT. The desktop's file
// type and the scripts' own commands get the quiet end they have always had.
bool ReportsErrors() {
  const char* strict = std::getenv("QUILLORA_STRICT");
  return platform::StandardErrorIsTerminal() || (strict && *strict);
}

// What a watching copy lacks to be of use, for its idle screen; "" when nothing is missing.
std::string FirstRunNote() {
  std::vector<std::string> notes;
  const std::string root = State().root_path;
  if (platform::GetSetting(platform::kApplication, "General", "RootPath").empty()) {
    notes.push_back("No root path is set, so the scripts are looked for in " + root +
                    ". Set \"General\"/\"RootPath\" to your script folder with regedit /S "
                    "(see the README).");
  }
  if (!platform::FileExists(RootFile("\\Outlook\\StartUp.qls"))) {
    notes.push_back("There is no " + RootFile("\\Outlook\\StartUp.qls") +
                    ", the script that greets you at the start.");
  }
  if (platform::ListFolder(RootFile("\\Outlook\\*.qls")).empty()) {
    notes.push_back("The folder " + RootFile("\\Outlook") +
                    " has no event scripts (NewMail.QLS, ...), so nothing is announced.");
  }
  return Join(notes, "|");
}

// The mail store opened once before the Outlook object is made: a store that cannot be opened
// stops the program with the file named, as a registry database that cannot be opened does.
bool MailStoreOpens() {
  try {
    pim::OpenApplication();
    return true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quilsa: the mail store %s cannot be opened: %s\n",
                 (platform::QuilloraHome() + "/pim/Outlook.db").c_str(), error.what());
    return false;
  }
}

// One watching copy per state folder: a second would announce every mail and run every
// scheduled script again. The lock is the kernel's, so a copy that dies frees it at once.
std::unique_ptr<platform::FileLock>& WatchingLock() {
  static auto* lock = new std::unique_ptr<platform::FileLock>;
  return *lock;
}

bool TakeWatchingLock() {
  const std::string file = platform::QuilloraHome() + "/watching.lock";
  auto lock = std::make_unique<platform::FileLock>(file, platform::FileLock::Wait::kNever);
  if (lock->held_elsewhere()) {
    std::string holder;
    if (auto text = platform::ReadFile(file)) holder = Trim(ReplaceAll(*text, "\n", ""));
    std::fprintf(stderr,
                 "quilsa: another copy (process %s) is already watching the state folder %s; "
                 "this one ends\n",
                 holder.empty() ? "?" : holder.c_str(), platform::QuilloraHome().c_str());
    return false;
  }
  // A lock that cannot be had for another reason (a read-only folder) does not keep the
  // assistant from watching.
  if (lock->locked()) lock->Write(std::to_string(platform::CurrentProcessId()) + "\n");
  WatchingLock() = std::move(lock);
  return true;
}

// Whether a right click on the idle persona does something with these scripts.
bool RightClickAnswered() {
  for (const char* tail :
       {"\\Outlook\\RightClick.qls", "\\Outlook\\LeftClick.qls", "\\Outlook\\ShutDown.qls"}) {
    if (platform::FileExists(RootFile(tail))) return true;
  }
  return false;
}

}  // namespace

std::string RootFile(std::string_view tail) {
  return platform::RootedPath(State().root_path, tail);
}

int Main(std::string_view command_line) {
  HostState& state = State();
  state.root_path = platform::GetSetting(platform::kApplication, "General", "RootPath",
                                         platform::ProgramFolder());
  const std::string upper = UCase(command_line);

  // A script that cannot be run is told before the engine takes the terminal, so that
  // releasing the screen cannot wipe the line out.
  const bool script_mode = InStr(upper, ".QLS") > 0;
  if (script_mode && ReportsErrors()) {
    std::string problem = ScriptProblem(command_line);
    if (!problem.empty()) {
      std::fprintf(stderr, "quilsa: %s: %s\n", std::string(command_line).c_str(), problem.c_str());
      return 1;
    }
  }
  const bool file_mode =
      !script_mode && (InStr(command_line, ":\\") > 0 ||
                       (InStr(command_line, "/") > 0 && platform::FileExists(command_line) &&
                        !platform::FolderExists(command_line)));
  if (!script_mode && !file_mode && !TakeWatchingLock()) return 1;

  state.secretary = engine::CreateEngine();
  // What goes wrong with the persona's own windows (a lost display, a picture that does not
  // load) is said where the script log keeps what the assistant did.
  if (state.secretary) state.secretary->SetProblemLog(SayEverywhere);
  if (InStr(upper, "INTERVIEW.QLS") > 0) YieldBusy();
  if (engine::Secretary* secretary = Secretary()) {
    secretary->SetHelpFile(RootFile("\\Help\\Quilsa.htm"));
  }

  // Script mode: the whole command line is the path, so a quoted path or one followed by more
  // words is not found and nothing runs.
  if (script_mode) {
    if (platform::FileExists(command_line)) ProcessScript(command_line, "Init");
    return EndRun(false);
  }

  // File mode: any full path that is not a script goes to the engine; so does a POSIX path
  // that names an existing file (a bare file name still starts bare watch mode).
  if (file_mode) {
    if (engine::Secretary* secretary = Secretary()) secretary->HandleFile(command_line);
    return EndRun(false);
  }

  platform::InstallTerminationFlag();

  // Bare watch mode: no Outlook object, none of the start-up steps.
  if (!command_line.empty()) {
    state.outlook_valid = false;
    Trace("bare watch mode");
    const std::string note = "Bare watch mode (the command line \"" + std::string(command_line) +
                             "\" names no script and no file): the mail client is not watched. "
                             "Start quilsa without arguments to watch it; Ctrl-C ends.";
    if (platform::StandardErrorIsTerminal()) std::fprintf(stderr, "quilsa: %s\n", note.c_str());
    if (engine::Secretary* secretary = Secretary()) {
      secretary->SetIdleNote(note);
      secretary->SetRightClickOffered(RightClickAnswered());
    }
    WatchLoop();
    return EndRun(false);
  }

  // Full watch mode.
  if (!MailStoreOpens()) {
    EndRun(false);
    return 2;
  }
  YieldBusy();
  state.outlook = outlook::MakeQLOutlook(state);
  state.outlook_valid = state.outlook && state.outlook->Valid();
  if (state.outlook_valid) state.outlook->SetSecretary(Secretary());
  if (engine::Secretary* secretary = Secretary()) {
    secretary->SetIdleNote(FirstRunNote());
    secretary->SetRightClickOffered(RightClickAnswered());
    secretary->SetResident(true);
  }
  Trace("full watch mode");
  if (state.outlook_valid) StartSyncFollower();
  if (state.outlook_valid) StartClientDesktop();
  const std::string startup = RootFile("\\Outlook\\StartUp.qls");
  if (platform::FileExists(startup)) {
    std::string problem = ScriptProblem(startup);
    if (problem.empty()) {
      ProcessScript(startup, "Init");
    } else {
      LogScriptProblem(startup, problem);
    }
  }
  WatchLoop();
  return EndRun(true);
}

}  // namespace quillora::host
