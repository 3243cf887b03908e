// The installation log as the installer keeps it: checked logging calls, the log's place in the
// root folder, the removal entry and its command line, and the status file of status mode.
#include <cstdio>
#include <string>

#include "common/text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry_hive.h"
#include "setup/install_log.h"
#include "setup/qlsetup.h"
#include "setup/setup_library.h"

namespace quillora::setup {
namespace {

// Wraps the logging calls so that a failed one is put to the user or ends the run, and turns the
// temporary log into the lasting one that the removal program reads. PlaceRemovalLog extends the
// log of an earlier installation in the same folder or copies the temporary log to a free name,
// then RegisterRemoval stores the command from RemovalCommand in the registry and the menu.
// FinishSetup builds its clean-up command with the same function. SetupState links the steps:
// removal_entry hands a reused entry to RegisterRemoval, and log_path tells FinishSetup which log
// to pass on.
constexpr std::string_view kVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// What a logging call that failed leads to. kind 1: a note (the user may pass over it with OK
// in dialog mode); kind 2: anything else (the run ends).
void CheckLogStatus(int status, int kind) {
  if (status == 0) return;
  SetupState& state = State();
  // A second failure while the first is still being handled, for example when the closing messages
  // are logged too. Logging is switched off before the message so that the handling cannot call
  // itself without end.
  if (state.log_failure_handled) {
    DisableLogging();
    AskUser(ResourceText(507), kOkOnly | kExclamation, state.dialog_title);
    FinishSetup(kFinishFatal);
    return;
  }
  state.log_failure_handled = true;
  int answer = AskUser(ResourceText(507), (kind == 1 ? kOkCancel : kOkOnly) | kExclamation,
                       state.dialog_title);
  // The run goes on without asking further for a note (kind 1) answered with OK while dialogs are
  // shown. In other cases FinishSetup asks about the abort and may return when the user declines,
  // so the flag is cleared below for the next failure.
  if (!(kind == 1 && answer == kOk && !state.NoDialogs())) FinishSetup(kFinishAbort);
  state.log_failure_handled = false;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

void EnableLoggingChecked(std::string_view path) { CheckLogStatus(EnableLogging(path), 2); }
void DisableLoggingChecked() { CheckLogStatus(DisableLogging(), 2); }
void NewActionChecked(std::string_view key, std::string_view data) {
  CheckLogStatus(NewAction(key, data), 2);
}
void CommitActionChecked() { CheckLogStatus(CommitAction(), 2); }
void AbortActionChecked() { CheckLogStatus(AbortAction(), 2); }
void AddActionNoteChecked(std::string_view note) { CheckLogStatus(AddActionNote(note), 1); }
void LogNoteChecked(std::string_view note) { CheckLogStatus(LogNote(note), 1); }
void LogWarningChecked(std::string_view message) {
  CheckLogStatus(LogWarning(ResourceText(2003), ResourceText(2004), message), 2);
}
void LogErrorChecked(std::string_view message) {
  CheckLogStatus(LogError(ResourceText(2002), ResourceText(2004), message), 2);
}
void AddActionFactChecked(std::string_view name, std::string_view value) {
  CheckLogStatus(AddActionFact(name, value), 2);
}

// The removal entry and log of an earlier installation of this product in the same folder.
bool FindPreviousInstallation(std::string& log, std::string& entry) {
  SetupState& state = State();
  platform::RegistryHive* hive = platform::RegistryHive::Default();
  if (!hive) return false;
  const std::string uninstall = std::string(kVersionKey) + "\\Uninstall";
  // Trailing slashes go because the log's folder is compared below as the text before its last
  // slash, which has none.
  std::string root = platform::HostPath(state.root_folder);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  for (const std::string& sub : hive->SubKeys(platform::RootKey::kLocalMachine, uninstall)) {
    auto text = [&](std::string_view name) {
      auto value = hive->GetValue(platform::RootKey::kLocalMachine, uninstall + "\\" + sub, name);
      std::string data = value && value->type == platform::kRegSz ? value->data : "";
      // String data can carry its terminating NUL, which would make the comparison with the title
      // fail.
      if (!data.empty() && data.back() == '\0') data.pop_back();
      return data;
    };
    std::string name = text("DisplayName"), command = text("UninstallString");
    // Both forms that RegisterRemoval gives a display name pass: the bare title, and the title
    // followed by " (" and the folder.
    if (!EqualsNoCase(name, state.title) && !StartsWithNoCase(name, state.title + " (")) continue;
    // The log path is the quoted text after -n, as RemovalCommand writes it; the 4 skips the
    // characters -n, blank and quote. An entry without a closed quote is passed over.
    size_t at = command.find("-n \"");
    size_t end = at == std::string::npos ? at : command.find('"', at + 4);
    if (end == std::string::npos) continue;
    std::string path = command.substr(at + 4, end - at - 4);
    std::string host = platform::HostPath(path);
    // The same title in another folder is a separate installation, so the log must lie directly in
    // this root folder.
    if (host.substr(0, host.find_last_of('/')) != root) continue;
    std::string error;
    if (!ReadInstallationLog(path, &error)) continue;
    log = path;
    entry = sub;
    return true;
  }
  return false;
}

void PlaceRemovalLog(std::string_view group) {
  SetupState& state = State();
  // A reinstallation over the same product in the same folder carries on its log and its
  // removal entry: one product has one entry, and removing it takes back both installations.
  std::string previous_log, previous_entry;
  if (FindPreviousInstallation(previous_log, previous_entry)) {
    auto old_text = platform::ReadFile(previous_log);
    auto new_text = platform::ReadFile(state.temp_log);
    if (old_text && new_text) {
      std::string merged = *old_text;
      if (!merged.empty() && merged.back() != '\n') merged += "\n";
      // The first line of the new log is dropped and the rest follows the old text; a new log
      // without a line break adds nothing. If reading or writing fails here, control falls through
      // to a fresh log and entry below.
      size_t first = new_text->find('\n');
      merged += first == std::string::npos ? "" : new_text->substr(first + 1);
      if (platform::WriteFileAtomic(previous_log, merged)) {
        // Logging moves to the merged log before RegisterRemoval runs, because that call logs the
        // creation of registry keys.
        EnableLoggingChecked(previous_log);
        state.removal_entry = previous_entry;
        if (!RegisterRemoval(state.removal_program, previous_log, group)) {
          AskUserLogged(ResourceText(fNTWithShell() ? 455 : 456), kOkOnly | kExclamation,
                        state.dialog_title);
          FinishSetup(kFinishFatal);
          return;
        }
        // The temporary log is deleted after registration succeeded: as long as log_path is empty,
        // FinishSetup gives the removal program temp_log.
        platform::DeleteFile(state.temp_log);
        state.log_path = previous_log;
        return;
      }
    }
  }
  std::string target = state.root_folder + "ST5UNST" + ".LOG";
  // Here found means that a free name was found. ST5UNST.LOG is tried first, then ST5UNST.000 to
  // ST5UNST.999, so an existing log is not overwritten.
  bool found = !platform::FileExists(target);
  for (int n = 0; !found && n <= 999; ++n) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", n);
    target = state.root_folder + "ST5UNST." + number;
    found = !platform::FileExists(target);
  }
  if (!found || !platform::CopyFile(state.temp_log, target)) {
    // A failed copy may leave part of a file, which is deleted. When no name was free, target
    // names somebody's existing log and must stay.
    if (found) platform::DeleteFile(target);
    AskUserLogged(ResourceText(467, {{"|1", state.temp_log}}), kOkOnly | kExclamation,
                  state.dialog_title);
    FinishSetup(kFinishFatal);
    return;
  }
  EnableLoggingChecked(target);
  if (!RegisterRemoval(state.removal_program, target, group)) {
    AskUserLogged(ResourceText(fNTWithShell() ? 455 : 456), kOkOnly | kExclamation,
                  state.dialog_title);
    FinishSetup(kFinishFatal);
    return;
  }
  platform::DeleteFile(state.temp_log);
  state.log_path = target;
}

bool RegisterRemoval(std::string_view removal_program, std::string_view log_path,
                     std::string_view group) {
  SetupState& state = State();
  std::string command = RemovalCommand(removal_program, log_path, "", false, 0, false);
  // A command of 260 characters or more ends the run before any key is created; 259 still pass.
  if (command.size() >= 260) {
    AskUserLogged(ResourceText(474) + "\n\n" + ResourceText(460) + "\n\n" + command, kOkOnly,
                  state.message_title);
    FinishSetup(kFinishFatal);
    return false;
  }
  KeyHandle uninstall = 0;
  if (!CreateKeyLogged(0x80000002, std::string(kVersionKey) + "\\Uninstall", "", uninstall))
    return false;
  platform::RegistryHive* hive = platform::RegistryHive::Default();
  const std::string uninstall_key = std::string(kVersionKey) + "\\Uninstall";
  int n = 1;
  const std::string& reused = state.removal_entry;
  // The prefix "ST5UNST #" has 9 characters, so "ST5UNST #3" gives 3 and the earlier entry is
  // written over. Otherwise the lowest free number is taken: with #1 and #3 present, the new entry
  // is #2.
  if (StartsWithNoCase(reused, "ST5UNST #") && IsNumeric(reused.substr(9)))
    n = static_cast<int>(Val(reused.substr(9)));
  else
    while (hive && hive->KeyExists(platform::RootKey::kLocalMachine,
                                   uninstall_key + "\\ST5UNST #" + std::to_string(n)))
      ++n;
  std::string entry = "ST5UNST #" + std::to_string(n);
  // The display name must tell this installation from others of the same title.
  auto taken = [&](const std::string& name) {
    if (!hive) return false;
    for (const std::string& sub : hive->SubKeys(platform::RootKey::kLocalMachine, uninstall_key)) {
      if (sub == entry) continue;  // the entry this installation carries on
      auto value = hive->GetValue(platform::RootKey::kLocalMachine, uninstall_key + "\\" + sub,
                                  "DisplayName");
      if (!value || value->type != platform::kRegSz) continue;
      std::string text = value->data;
      if (!text.empty() && text.back() == '\0') text.pop_back();
      if (EqualsNoCase(text, name)) return true;
    }
    return false;
  };
  std::string display = state.title;
  if (taken(display)) {
    std::string with_folder = state.title + " (" + state.root_folder + ")";
    display = with_folder;
    // The names tried are the title, then the title with the folder, then that with " #3", " #4"
    // and so on. Each keeps the start that FindPreviousInstallation looks for.
    for (int m = 3; taken(display); ++m) display = with_folder + " #" + std::to_string(m);
  }
  KeyHandle entry_key = 0;
  // Each step below runs if the ones before it succeeded, so the first failure skips the rest and
  // leads to the clean-up.
  bool ok = CreateKeyLogged(uninstall, entry, "", entry_key);
  // The entry is written without log actions: the removal program takes it away itself.
  ok = ok && SetTextLogged(entry_key, "ApplicationName", state.app_exe, false);
  ok = ok && SetTextLogged(entry_key, "DisplayName", display, false);
  ok = ok && SetTextLogged(entry_key, "UninstallString", command, false);
  ok = ok && SetTextLogged(entry_key, "AppToUninstall", state.app_to_uninstall, false);
  // The desktop shows the removal beside the programs, as "Remove <title>".
  ok = ok && WriteDesktopEntry(
                 "", "st5unst-" + std::to_string(n), ResourceText(454, {{"|1", state.title}}),
                 std::string(removal_program), command.substr(command.find(" -n ") + 1));
  (void)group;  // with the new shell the removal needs no Program Manager item
  CloseKey(entry_key);
  if (!ok) {
    // These writes were not logged, so a half-written entry and its menu file must be taken back
    // here.
    if (hive) hive->DeleteKey(platform::RootKey::kLocalMachine, uninstall_key + "\\" + entry);
    platform::DeleteFile(RemovalEntryPath(std::to_string(n)));
    CloseKey(uninstall);
    return false;
  }
  CloseKey(uninstall);
  return true;
}

// Builds the command both for the stored entry (mode 0, no wait) and for the clean-up that
// FinishSetup starts. Mode 3 with wait in a run with dialogs gives: qlremove -n "LOG"  -e 3 -f -w
// 1234. The log path is quoted even without blanks, since FindPreviousInstallation searches for
// that quote.
std::string RemovalCommand(std::string_view program, std::string_view log_path,
                           std::string_view message_file, bool status_mode, int mode, bool wait) {
  std::string command = std::string(program);
  if (command.find_first_of(" ,") != std::string::npos) command = Quoted(command);
  std::string long_log;
  if (GetLongPathName(log_path, long_log, 300) == 0) long_log = std::string(log_path);
  command += " -n " + Quoted(long_log);
  command += " ";
  if (!message_file.empty() && State().silent) command += "/s " + Quoted(message_file);
  command += " ";
  if (status_mode) command += " /q ";
  if (mode != 0) command += "-e " + std::to_string(mode);
  if (mode != 0) command += " -f";
  if (wait) {
    long long pid = platform::CurrentProcessId();
    // A process number that came out negative is brought into the unsigned 32-bit range: -1
    // becomes 4294967295.
    if (pid < 0) pid += 4294967296LL;
    command += " -w " + std::to_string(pid);
  }
  return command;
}

void WriteStatusFile(std::string_view path, bool success, std::string_view text) {
  // The cut at 255 stays below the String(256) declared further down. The replacements after it
  // swap one character for one, so the length holds; line breaks and double quotes would otherwise
  // break the quoted one-line value.
  std::string description = Left(text, 255);
  for (char& c : description)
    if (c == '\r' || c == '\n') c = ' ';
  description = ReplaceAll(description, "\"", "'");
  // The old file goes first, so that a failed write does not leave the status of an earlier run to
  // be read as this one's.
  platform::DeleteFile(path);
  const std::string in1 = "    ", in2 = in1 + in1, in3 = in2 + in1;
  std::string mif;
  auto line = [&](const std::string& indent, const std::string& statement) {
    mif += indent + statement + "\r\n";
  };
  line("", "Start Component");
  line(in1, "Name = \"Workstation\"");
  line(in1, "Start Group");
  line(in2, "Name = \"InstallStatus\"");
  line(in2, "ID = 1");
  line(in2, "Class = \"MICROSOFT|JOBSTATUS|1.0\"");
  line(in2, "Start Attribute");
  line(in3, "Name = \"Status\"");
  line(in3, "ID = 1");
  line(in3, "Type = String(16)");
  line(in3, std::string("Value = ") + (success ? "\"SUCCESS\"" : "\"FAILED\""));
  line(in2, "End Attribute");
  line(in2, "Start Attribute");
  line(in3, "Name = \"Description\"");
  line(in3, "ID = 2");
  line(in3, "Type = String(256)");
  line(in3, "Value = \"" + description + "\"");
  line(in2, "End Attribute");
  line(in1, "End Group");
  line("", "End Component");
  platform::WriteFileAtomic(path, mif);  // a failure is not reported
}

}  // namespace quillora::setup
