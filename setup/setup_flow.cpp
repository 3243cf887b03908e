// The run's state and its end: every run of the installer ends through FinishSetup.
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "setup/qlsetup.h"
#include "setup/setup_library.h"

namespace quillora::setup {
namespace {

SetupState g_state;
std::function<void(int)> g_finish_handler;

// Splits a command line made by RemovalCommand into its program and arguments.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word.push_back(c);
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

[[noreturn]] void EndProgram(int code) {
  if (g_finish_handler) g_finish_handler(code);
  std::exit(code == kFinishSuccess ? 0 : code);
}

}  // namespace

SetupState& State() { return g_state; }

void ResetState() { g_state = SetupState{}; }

void SetFinishHandler(std::function<void(int code)> handler) {
  g_finish_handler = std::move(handler);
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
    AskUserLogged(ResourceText(418, {{"|1", state.title}}), kOkOnly | kCritical, state.dialog_title);
  } else {
    state.success = false;
    AskUserLogged(ResourceText(412, {{"|1", state.title}}) + "\n\n" +
                      ResourceText(413, {{"|1", state.title}}),
                  kOkOnly | kCritical, state.dialog_title, 2);
  }
  if (!state.test_run) DisableLogging();
  if (code != kFinishSuccess && !state.removal_program.empty()) {
    // The status file is written first: once the removal program runs, this program ends.
    if (state.status_mode) WriteStatusFile(state.status_file, state.success, state.status_text);
    AskUser(ResourceText(2014), kOkOnly | kInformation, state.dialog_title);
    int mode = code == kFinishQuit ? 3 : code == kFinishAbort ? 2 : 1;
    std::string log = state.log_path.empty() ? state.temp_log : state.log_path;
    std::vector<std::string> words =
        Words(RemovalCommand(state.removal_program, log, state.message_file, state.status_mode,
                             mode, true));
    std::string program = words.front();
    words.erase(words.begin());
    if (!platform::StartProgram(program, words, platform::kNormalWindow, false))
      AskUser("\n\n" + ResourceText(2013), kOkOnly | kExclamation, state.dialog_title);
    EndProgram(code);
  }
  if (state.status_mode) WriteStatusFile(state.status_file, state.success, state.status_text);
  if (!state.root_folder.empty() && platform::FileExists(state.root_folder + "Quilsa.exe"))
    platform::StartProgram(state.root_folder + "Quilsa.exe",
                           {state.root_folder + "Scripts\\Interview.qls"},
                           platform::kMinimizedWindow, false);
  EndProgram(code);
}

}  // namespace quillora::setup
