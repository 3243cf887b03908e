// The run's state and its end: every run of the installer ends through FinishSetup.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/text.h"
#include "engine/engine.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/shell.h"
#include "platform/system_folders.h"
#include "regedit_module/regedit.h"
#include "setup/dialog_window.h"
#include "setup/qlsetup.h"
#include "setup/setup_library.h"

namespace quillora::setup {
namespace {

SetupState g_state;
std::function<void(int)> g_finish_handler;
// Held for the whole run: one setup at a time for a state folder.
std::unique_ptr<platform::FileLock> g_setup_lock;
int g_failing_step = 0, g_failures_left = 0;
bool g_interrupted = false;

[[noreturn]] void EndProgram(int code) {
  // The handler gets the raw code and runs before the exit; if it returns, the process still ends.
  // Success exits with 0, any other code with its own number.
  if (g_finish_handler) g_finish_handler(code);
  std::exit(code == kFinishSuccess ? 0 : code);
}

}  // namespace

SetupState& State() { return g_state; }

// Leaves the finish handler in place, so it can be set before RunSetup, which resets the state
// first.
void ResetState() { g_state = SetupState{}; }

void SetFinishHandler(std::function<void(int code)> handler) {
  g_finish_handler = std::move(handler);
}

void StopWhenInterrupted() {
  if (g_interrupted || !platform::TerminationRequested()) return;
  // Ctrl-C, or the terminal or the session going away: the run ends as when the user quits,
  // without asking (nobody may be left to answer), and the removal program takes back what
  // was begun.
  g_interrupted = true;
  g_state.silent = true;
  FinishSetup(kFinishQuit);
}

void FailStepForTesting(int step, int times) {
  g_failing_step = step;
  g_failures_left = times;
}

void FinishSetup(int code) {
  SetupState& state = g_state;
  if (!state.NoDialogs()) {
    if (code == kFinishQuit &&
        AskUserLogged(ResourceText(411), kYesNo | kQuestion | kDefaultButton2, state.dialog_title,
                      2) == kNo)
      return;
    if (code == kFinishAbort &&
        AskUserLogged(ResourceText(414) + "\n\n" + ResourceText(415) + "\n\n" + ResourceText(416),
                      kYesNo | kQuestion | kDefaultButton2, state.message_title, 2) == kNo)
      return;
  }
  // The log's own failures are not checked here: the run is ending already.
  while (fWithinAction()) AbortAction();
  if (!state.last_temp_file.empty()) platform::DeleteFile(state.last_temp_file);
  if (state.join_open) {
    state.join_open = false;
    platform::DeleteFile(state.join_file);
  }
  if (code == kFinishSuccess) {
    state.success = true;
    std::string persona = state.persona_name.empty() ? "the assistant" : state.persona_name;
    // Shown in the no-dialog modes too: it tells the user what happens next.
    bool no_dialogs = state.silent, status = state.status_mode;
    state.silent = state.status_mode = false;
    AskUser("Quillora for Microsoft Outlook Setup is almost complete.\r\nPress OK and " + persona +
                " will be back in a moment to finish.",
            kOkOnly, state.dialog_title);
    state.silent = no_dialogs;
    state.status_mode = status;
  } else if (code == kFinishFatal) {
    state.success = false;
    AskUserLogged(ResourceText(418, {{"|1", state.title}}), kOkOnly | kCritical,
                  state.dialog_title);
  } else {
    state.success = false;
    AskUserLogged(ResourceText(412, {{"|1", state.title}}) + "\n\n" +
                      ResourceText(413, {{"|1", state.title}}),
                  kOkOnly | kCritical, state.dialog_title, 2);
  }
  if (!state.test_run) DisableLogging();
  // Nothing is changed from here on: another setup or the removal program may begin.
  g_setup_lock.reset();
  if (code != kFinishSuccess && !state.removal_program.empty()) {
    // The status file is written first: once the removal program runs, this program ends.
    if (state.status_mode) WriteStatusFile(state.status_file, state.success, state.status_text);
    AskUser(ResourceText(2014), kOkOnly | kInformation, state.dialog_title);
    int mode = code == kFinishQuit ? 3 : code == kFinishAbort ? 2 : 1;
    std::string log = state.log_path.empty() ? state.temp_log : state.log_path;
    // Split at blanks only: the command quotes the program's path when it holds a blank or a
    // comma, so a tab in it belongs to the path.
    std::vector<std::string> words =
        SplitCommandLine(RemovalCommand(state.removal_program, log, state.message_file,
                                        state.status_mode, mode, true),
                         " ");
    ReleaseTerminal();
    std::string program = words.front();
    words.erase(words.begin());
    if (!platform::StartProgram(program, words, platform::kNormalWindow, false))
      AskUser("\n\n" + ResourceText(2013), kOkOnly | kExclamation, state.dialog_title);
    EndProgram(code);
  }
  if (state.status_mode) WriteStatusFile(state.status_file, state.success, state.status_text);
  ReleaseTerminal();
  g_setup_lock.reset();
  if (!g_interrupted && !state.root_folder.empty() &&
      platform::FileExists(state.root_folder + "Quilsa.exe")) {
    // A person at the terminal setup ran in gets the interview there, and setup ends with it;
    // without one the assistant chooses its engine itself.
    bool here = engine::PersonAnswersInTerminal() && platform::StandardInputIsTerminal();
    platform::StartProgram(state.root_folder + "Quilsa.exe",
                           {state.root_folder + "Scripts\\Interview.qls"},
                           platform::kMinimizedWindow, here);
  }
  EndProgram(code);
}

}  // namespace quillora::setup

namespace quillora::setup {
namespace {

// A switch "-x" or "/x" (either case) in text: its 0-based position, npos when absent. Only a
// word of its own is a switch: one that starts the text or follows a blank, outside double
// quotes. A path such as "C:\my-setup\" or "/srv/dist" is a token, not a silent or status
// switch.
size_t FindSwitch(const std::string& text, char letter) {
  bool quoted = false;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    // Quotes are tracked from the start of the text, so a blank followed by "/s" inside a quoted
    // path does not count as a switch.
    if (text[i] == '"') quoted = !quoted;
    if (quoted || (i > 0 && text[i - 1] != ' ' && text[i - 1] != '\t')) continue;
    if ((text[i] == '-' || text[i] == '/') &&
        std::tolower(static_cast<unsigned char>(text[i + 1])) == letter)
      return i;
  }
  return std::string::npos;
}

// One token from the front of text (trimmed first); false when it is missing or not closed.
bool NextToken(std::string& text, std::string& token) {
  text = Trim(text);
  size_t end;
  if (!text.empty() && text[0] == '"') {
    // A quoted token may hold blanks, hyphens and slashes; without its closing quote it is
    // refused.
    end = text.find('"', 1);
    if (end == std::string::npos) return false;
    token = Trim(text.substr(1, end - 1));
    text = Trim(text.substr(end + 1));
  } else {
    // An unquoted token also ends at a switch character or a quote: a.txt/q gives "a.txt" and
    // leaves "/q". A path that holds a hyphen or slash therefore needs quotes.
    end = text.find_first_of(" -/\"");
    token = Trim(text.substr(0, end));
    text = end == std::string::npos ? "" : Trim(text.substr(end));
  }
  return !token.empty();
}

std::string WithBackslash(std::string text) {
  // An empty path stays empty, so that it does not turn into the root of the current drive.
  if (!text.empty() && text.back() != '\\') text.push_back('\\');
  return text;
}

void Fatal(const std::string& message, std::string_view title) {
  AskUserLogged(message, kOkOnly | kCritical, title);
  // Does not come back: a fatal end skips the questions in FinishSetup that can return.
  FinishSetup(kFinishFatal);
}

// A step of the start that runs under the error handler: when it fails, the user is asked
// (text 507) whether to try it again; Cancel ends the run as an abort, and when the user does
// not want to quit after all, the step runs again. Without dialogs Cancel is taken at once.
void UnderHandler(int step, const std::function<void()>& body) {
  for (;;) {
    try {
      if (g_failing_step == step && g_failures_left > 0) {
        --g_failures_left;
        throw std::runtime_error("step " + std::to_string(step) + " failed for the test");
      }
      body();
      return;
    } catch (const std::exception&) {
      SetupState& state = g_state;
      int answer = AskUserLogged("\n\n" + ResourceText(507), kRetryCancel | kExclamation,
                                 state.dialog_title);
      if (state.NoDialogs()) answer = kCancel;
      if (answer == kCancel) FinishSetup(kFinishAbort);
    }
  }
}

// Takes the lock of the setups for the run; another setup or removal that holds it ends this
// one before anything is changed.
void LockOutOtherSetups() {
  g_setup_lock.reset();
  g_setup_lock = std::make_unique<platform::FileLock>(SetupLockPath(), 0);
  if (g_setup_lock->locked()) return;
  g_setup_lock.reset();
  std::string message =
      "Another setup or removal of Quillora is running for this user (its lock is " +
      SetupLockPath() + ").  Wait until it has finished, then start setup again.";
  std::cerr << "qlsetup: " << message << "\n";
  AskUser(message, kOkOnly | kExclamation, g_state.dialog_title);
  EndProgram(kFinishFatal);
}

}  // namespace

void ReadSetupArguments(std::string_view command_line) {
  SetupState& state = State();
  std::string text = Trim(command_line);
  auto bad = [&] { AskUserLogged(ResourceText(452), kOkOnly | kCritical, state.dialog_title); };
  for (char letter : {'s', 'q'}) {
    size_t at = FindSwitch(text, letter);
    if (at == std::string::npos) continue;
    text = text.substr(at + 2);
    std::string file;
    if (!NextToken(text, file)) return bad();
    if (letter == 's') {
      state.silent = true;
      state.message_file = file;
    } else {
      state.status_mode = true;
      state.status_file = file;
    }
  }
  std::string* targets[] = {&state.source_folder, &state.temp_log, &state.removal_program};
  for (std::string* target : targets)
    if (!NextToken(text, *target)) return bad();
}

int RunSetup(std::string_view command_line) {
  ResetState();
  SetupState& state = State();
  platform::EnsureSystemFolders();
  std::string saved_root = platform::GetSetting(platform::kApplication, "General", "RootPath", "");
  std::string office = Regedit::ReadValue("Software\\Microsoft\\Office\\8.0\\Common\\InstallRoot",
                                          Regedit::HKEY_LOCAL_MACHINE, "OfficeBin");
  if (!office.empty() && office.back() == '\0') office.pop_back();
  std::string candidate;
  if (!saved_root.empty()) {
    candidate = saved_root;
    state.fixed_root = true;
  } else if (size_t micro = InStrNoCase(office, "\\Micro")) {
    candidate = office.substr(0, micro) + "Quillora";
  } else if (size_t last = InStrRev(office, "\\")) {
    candidate = office.substr(0, last - 1) + "\\Quillora";
  } else {
    // No Office folder: on this platform there never is one, and programs go to Program Files.
    std::string programs = Regedit::ReadValue("SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                              Regedit::HKEY_LOCAL_MACHINE, "ProgramFilesDir");
    if (!programs.empty() && programs.back() == '\0') programs.pop_back();
    if (!programs.empty()) candidate = programs + "\\Quillora";
  }

  platform::InstallTerminationFlag();
  // Steps 4 to 17, each under the error handler.
  UnderHandler(5, [&] {
    state.message_title = ResourceText(1001);
    if (state.message_title.empty()) {
      AskUser("An error occurred while initializing string resources used by Setup.",
              kOkOnly | kCritical, "");
      FinishSetup(kFinishFatal);
    }
  });
  UnderHandler(6, [&] {
    state.windows_folder = WithBackslash(platform::WindowsFolder());
    state.system_folder = WithBackslash(platform::SystemFolder());
    if (!InStrNoCase(state.system_folder, state.windows_folder) && !CanWriteIn(state.system_folder))
      state.system_folder = state.windows_folder;
  });
  UnderHandler(7, [&] {
    std::string line(command_line);
    if (Trim(line).empty()) {
      // A test run: the folders of the machine the installer was built on, no log, no removal.
      state.test_run = true;
      line = "\"" + platform::WindowsPath(platform::ProgramFolder()) + "\" \"" +
             platform::WindowsPath(platform::GetEnv("TMP")) + "\\qlsetup.log\" \"qlremove\"";
    }
    ReadSetupArguments(line);
    state.source_folder = WithBackslash(state.source_folder);
  });
  if (!state.test_run) LockOutOtherSetups();
  UnderHandler(8, [&] {
    state.setup_list = platform::FileExists(state.windows_folder + "SETUP.LST")
                           ? state.windows_folder + "SETUP.LST"
                           : state.source_folder + "SETUP.LST";
  });
  UnderHandler(9, [&] {
    state.title = ReadSetupKey(state.setup_list, "Setup", "Title");
    if (state.title.empty()) {
      state.dialog_title = ResourceText(505, {{"|1", ""}});
      Fatal("The SETUP.LST file is corrupt or could not be found.", state.dialog_title);
    }
  });
  UnderHandler(10, [&] {
    state.dialog_title = ResourceText(505, {{"|1", state.title}});
    if (state.silent) platform::AppendFile(state.message_file, state.dialog_title + "\n\n");
  });
  UnderHandler(11, [&] {
    state.default_group = ReadSetupKey(state.setup_list, "Setup", "DefProgramGroup");
    if (state.default_group.empty()) state.default_group = state.title;
  });
  UnderHandler(12, [&] { ShowSetupBackground(); });
  UnderHandler(13, [&] {
    if (!state.NoDialogs()) ShowWelcome();
  });
  UnderHandler(14, [&] {
    state.app_exe = ReadSetupKey(state.setup_list, "Setup", "AppExe");
    state.app_to_uninstall = ReadSetupKey(state.setup_list, "Setup", "AppToUninstall");
  });
  UnderHandler(15, [&] {
    if (ReadSetupKey(state.setup_list, "Setup", "ForceUseDefDir") == "1") state.fixed_root = true;
    state.root_folder = candidate;
  });
  UnderHandler(16, [&] {
    while (state.root_folder.empty() || platform::FileExists(state.root_folder)) {
      int answer = AskUserLogged(ResourceText(500), kOkCancel | kQuestion, state.dialog_title);
      if (answer == kCancel || state.NoDialogs()) FinishSetup(kFinishFatal);
      AskForFolder('D');
    }
  });
  UnderHandler(17, [&] { state.root_folder = WithBackslash(state.root_folder); });

  // The space loop.
  for (;;) {
    if (state.NoDialogs()) {
      if (InStrNoCase(state.root_folder, state.source_folder)) {
        AskUser(ResourceText(428) + "\n" + state.root_folder + "\n" + ResourceText(420),
                kOkOnly | kExclamation, state.dialog_title);
        FinishSetup(kFinishFatal);
      }
    } else {
      ShowBegin();
    }
    std::string root = state.root_folder.substr(0, state.root_folder.size() - 1);
    platform::SaveSetting(platform::kApplication, "General", "RootPath", root);
    InstallProductFiles();
    ResetSpaceTables();
    ShowHourglass();
    ShowStatusNote(ResourceText(501));
    MeasureSection("Files");
    HideStatusNote();
    RestorePointer();
    if (EnoughSpace()) break;
  }

  if (!state.test_run && LogFilePath().empty()) EnableLoggingChecked(state.temp_log);
  CreateFolder(state.root_folder, false);
  state.icon_line_count = CountIconLines("Files");
  if (state.icon_line_count > 1 || !NewShell()) {
    state.chosen_group = GroupName(state.default_group);
    state.group_chosen = true;
  }
  PersonaStep(1);
  StopWhenInterrupted();
  ShowHourglass();
  ShowCopyDialog();
  DrawProgress(0, false);
  state.current_disk = 1;
  InstallSection("Files");
  DrawProgress(1, true);
  CloseCopyDialog();
  for (int i = 0; i < 2; ++i)
    if (state.special_program_installed[i] && platform::FileExists(state.special_programs[i]))
      SyncShell("\"" + state.special_programs[i] + "\"", 0);
  RestorePointer();
  ShowStatusNote(ResourceText(503));
  PersonaStep(2);
  StopWhenInterrupted();
  // The pause lets a person read the persona's step; unattended there is nobody to read it.
  if (!state.NoDialogs()) platform::Sleep(1.5);
  StopWhenInterrupted();
  RunRegistrations();
  ConfigureProduct();
  if (state.dao_flag) RegisterOleLink();
  PersonaStep(3);
  StopWhenInterrupted();
  if ((state.icon_line_count > 0 && NewShell()) || state.group_chosen) {
    ShowStatusNote(ResourceText(502));
    CreateIcons("Files", state.group_chosen ? state.chosen_group : "Quillora");
  }
  MakeSendToShortcut();
  ShowStatusNote(ResourceText(502));
  MakeAutomationIcons();
  if (!state.app_exe.empty()) RegisterAppPath(state.app_exe, state.application_folder, "");
  HideStatusNote();
  if (!state.test_run) {
    if (fWithinAction()) Fatal(ResourceText(509), state.dialog_title);
    PlaceRemovalLog(state.chosen_group);
    for (int i = 0; i < 2; ++i)
      if (!state.special_programs[i].empty()) platform::DeleteFile(state.special_programs[i]);
    PersonaStep(4);
  }
  FinishSetup(kFinishSuccess);
  return 0;
}

}  // namespace quillora::setup
