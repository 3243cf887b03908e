// The setup library of this platform: a text installation log, desktop entries for shortcuts,
// shared objects for self-registration, and the disk queries of the current folder.
#include "setup/setup_library.h"

#include <string>
#include <vector>

#include "common/text.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/module_loader.h"
#include "platform/registry_hive.h"
#include "platform/shell.h"
#include "setup/install_log.h"

namespace quillora::setup {
namespace {

// Keeps the process-wide installation log, runs command lines and self-registration entry points,
// and writes desktop entries below the Programs folder. g_log and g_log_file are shared state:
// records reach a file only after EnableLogging, and DisableLogging resets both. The log functions
// pass their fields to Write as one record, and the action functions also move the open-action
// counter that decides whether notes and facts are taken. A shortcut goes from ProgramsFolderPath
// through HostPath and CreateLevels to an atomic write, and the folders made on the way become
// CREATED facts.
struct LogState {
  std::string path;       // as given
  std::string host_path;  // where the records go
  // Nesting depth. A plain counter is enough because CommitAction and AbortAction close the
  // innermost action; it also counts while no log is kept.
  int open_actions = 0;
};
LogState g_log;
platform::AppendOnlyFile g_log_file;

int Write(const std::vector<std::string_view>& fields) {
  if (g_log.host_path.empty()) return 0;  // no log kept: nothing to record
  return g_log_file.Append(LogRecord(fields)) ? 0 : 1;
}

// Creates every missing level of a host folder, recording each as a CREATED fact.
bool CreateLevels(const std::string& host) {
  // Trailing slashes go first, otherwise "/a/b/" would be listed as missing twice, once as "/a/b/"
  // and once as "/a/b".
  std::string path = host;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::vector<std::string> missing;
  // Climbs until a level exists. With only "/a" present, "/a/b/c" gives the list "/a/b/c", "/a/b".
  for (std::string level = path; !level.empty() && !platform::FolderExists(level);) {
    missing.push_back(level);
    size_t slash = level.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    level = level.substr(0, slash);
  }
  // Backwards, so that parents are made before their children.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!platform::CreateFolderPath(*it)) return false;
    // Recorded only after the folder was made, so a failed creation leaves no fact. A fact that
    // cannot be written does not stop the work.
    AddActionFact("CREATED", *it);
  }
  return platform::FolderExists(path);
}

// A word of an Exec line: quoted when it holds a reserved character, with the characters that
// stay special inside quotes escaped.
std::string ExecWord(std::string_view word) {
  const std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  // An empty word needs the quotes, or it would vanish from the Exec line.
  bool quote = word.empty() || word.find_first_of(reserved) != std::string_view::npos;
  for (char c : word) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
    if (c == '%') out.push_back('%');  // "%%" is a literal percent sign
    out.push_back(c);
  }
  return quote ? "\"" + out + "\"" : out;
}

// A string value of a desktop entry: backslashes and line breaks escaped.
std::string EntryString(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

int EnableLogging(std::string_view path) {
  std::string host = platform::HostPath(path);
  if (host.empty()) return 1;
  // A kept log is recognised by its host path; this choice separates starting a log from moving
  // it.
  if (g_log.host_path.empty()) {
    // A new log: whatever the file held before is not part of this installation. The header is
    // one write into the log's own file (no file beside it that a killed setup would leave).
    if (!g_log_file.Open(host, true) || !g_log_file.Append(std::string(kLogHeader) + "\n")) {
      g_log_file.Close();
      return 1;
    }
    // Actions counted before the log began have no ACTION record in it, so the count restarts. The
    // move below keeps the count, since its open actions continue in the copy.
    g_log.open_actions = 0;
  } else {
    // The log moves only to a copy of itself.
    if (!platform::FileExists(host) || !g_log_file.Open(host, false)) return 1;
  }
  // Set only after the file is open, so a failed call leaves LogFilePath as it was.
  g_log.path = std::string(path);
  g_log.host_path = host;
  return 0;
}

int DisableLogging() {
  g_log_file.Close();
  g_log = LogState{};
  return 0;
}

int NewAction(std::string_view key, std::string_view data) {
  int status = Write({"ACTION", key, data});
  // An action whose record could not be written is not open. After a non-zero result the caller
  // must not commit or abort it, as that would close the enclosing action.
  if (status == 0 || g_log.host_path.empty()) ++g_log.open_actions;
  return status;
}

int CommitAction() {
  if (g_log.open_actions == 0) return 1;
  int status = Write({"COMMIT"});
  // Counted down even when the record failed, so the nesting stays in step with the caller.
  --g_log.open_actions;
  return status;
}

int AbortAction() {
  if (g_log.open_actions == 0) return 1;
  int status = Write({"ABORT"});
  --g_log.open_actions;
  return status;
}

int AddActionNote(std::string_view note) {
  if (g_log.open_actions == 0) return 1;
  return Write({"NOTE", note});
}

int AddActionFact(std::string_view name, std::string_view value) {
  // Unlike a note, a fact outside an action is no error: CreateLevels reports folders whether or
  // not an action is open.
  if (g_log.open_actions == 0) return 0;
  return Write({"FACT", name, value});
}

int LogNote(std::string_view note) { return Write({"LOG", note}); }

int LogWarning(std::string_view label, std::string_view action_label, std::string_view message) {
  return Write({"WARNING", label, action_label, message});
}

int LogError(std::string_view label, std::string_view action_label, std::string_view message) {
  return Write({"ERROR", label, action_label, message});
}

bool fWithinAction() { return g_log.open_actions > 0; }

std::string LogFilePath() { return g_log.path; }

std::vector<std::string> SplitCommandLine(std::string_view line, std::string_view blanks) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    // A quote may open or close inside a word: a"b c"d is the single word "ab cd". A quote left
    // open runs to the end of the line.
    if (c == '"') {
      quoted = !quoted;
      any = true;  // "" is an empty word
    } else if (!quoted && blanks.find(c) != std::string_view::npos) {
      // any tells an empty quoted word from no word at all, so a run of blanks adds nothing.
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

int GetWinPlatform() { return kPlatformWindowsNT; }

bool fNTWithShell() { return true; }

bool SyncShell(std::string_view command_line, int window_style) {
  std::vector<std::string> words = SplitCommandLine(command_line);
  if (words.empty()) return false;
  // A program path with blanks must be quoted, or its first part alone is taken as the program.
  std::string program = words.front();
  words.erase(words.begin());
  return platform::StartProgram(program, words, window_style, /*wait=*/true).has_value();
}

namespace {

int CallRegistration(std::string_view file, const char* entry_point) {
  std::string host = platform::HostPath(file);
  std::string why;
  void* module = host.empty() ? nullptr : platform::OpenModule(host, why);
  // A path without a host form and a module that does not load both give 3; the text in why is
  // dropped.
  if (!module) return 3;
  auto* function = reinterpret_cast<int (*)()>(platform::ModuleSymbol(module, entry_point));
  if (!function) {
    platform::CloseModule(module);
    return 4;
  }
  // Must run before CloseModule, because the code lives in the module. A result of 1 counts as
  // success, while 0x80004005 is negative as an int and gives 5.
  int result = function();  // an HRESULT: negative is a failure
  platform::CloseModule(module);
  return result < 0 ? 5 : 0;
}

}  // namespace

int DLLSelfRegister(std::string_view file) { return CallRegistration(file, "DllRegisterServer"); }

int DLLSelfUnregister(std::string_view file) {
  return CallRegistration(file, "DllUnregisterServer");
}

bool RegisterTLB(std::string_view file) {
  LogNote("No type library is registered on this platform; '" + std::string(file) +
          "' stays installed as it is.");
  return true;
}

std::string ProgramsFolderPath() {
  platform::RegistryHive* hive = platform::RegistryHive::Default();
  if (!hive) return "";
  auto value = hive->GetValue(
      platform::RootKey::kCurrentUser,
      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Programs");
  if (!value || value->type != platform::kRegSz) return "";
  std::string folder = value->data;
  if (!folder.empty() && folder.back() == '\0') folder.pop_back();
  if (folder.empty()) return "";
  if (folder.back() != '\\') folder.push_back('\\');
  return folder;
}

bool fCreateShellFolder(std::string_view folder) {
  std::string programs = ProgramsFolderPath();
  // Without this check the folder would be resolved with no base in front of it.
  if (programs.empty()) return false;
  std::string host = platform::HostPath(programs + std::string(folder));
  return !host.empty() && CreateLevels(host);
}

std::string DesktopEntryText(std::string_view title, std::string_view target,
                             std::string_view arguments) {
  std::string program = platform::HostPath(target);
  if (program.empty()) program = std::string(target);
  std::string exec = ExecWord(program);
  for (const std::string& word : SplitCommandLine(arguments)) exec += " " + ExecWord(word);
  // The programs started from the menu find the state folder they were installed for.
  if (std::string home = StateFolderToCarry(); !home.empty())
    exec = "env " + ExecWord("QUILLORA_HOME=" + home) + " " + exec;
  std::string folder = program.substr(0, program.find_last_of('/') + 1);
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.0\n";
  text += "Name=" + EntryString(title) + "\n";
  text += "Exec=" + EntryString(exec) + "\n";
  if (!folder.empty()) text += "Path=" + EntryString(folder) + "\n";
  text += "Terminal=false\n";
  // The menu shows the quill, files the entries under Office, and the assistant tells the
  // desktop when its persona is on the screen (GTK completes the start-up notice with its first
  // window); other programs a shortcut starts may never show a window.
  text += "Icon=quillora\n";
  text += "Categories=Office;\n";
  std::string base = program.substr(program.find_last_of('/') + 1);
  bool assistant = EqualsNoCase(base, "Quilsa.exe") || EqualsNoCase(base, "quilsa");
  text += std::string("StartupNotify=") + (assistant ? "true" : "false") + "\n";
  return text;
}

bool fCreateShellLink(std::string_view folder, std::string_view title, std::string_view target,
                      std::string_view arguments) {
  // The title serves as file name and as display name. Only the file name has slashes replaced, so
  // "A/B" is stored as "A-B.desktop" and still shown as "A/B".
  return WriteDesktopEntry(folder, title, title, target, arguments);
}

bool WriteDesktopEntry(std::string_view folder, std::string_view file_name,
                       std::string_view display_name, std::string_view target,
                       std::string_view arguments) {
  std::string programs = ProgramsFolderPath();
  // A blank name would leave a file called just ".desktop".
  if (programs.empty() || Trim(file_name).empty()) return false;
  std::string place = programs + std::string(folder);
  if (!place.empty() && place.back() != '\\') place.push_back('\\');
  std::string host_folder = platform::HostPath(place);
  if (host_folder.empty() || !CreateLevels(host_folder)) return false;
  // A name may not name a folder: a "/" in it would.
  std::string name = ReplaceAll(file_name, "/", "-");
  if (host_folder.back() != '/') host_folder.push_back('/');
  return platform::WriteFileAtomic(host_folder + name + ".desktop",
                                   DesktopEntryText(display_name, target, arguments));
}

std::string StateFolderToCarry() {
  if (platform::GetEnv("QUILLORA_HOME").empty()) return "";
  std::string home = platform::QuilloraHome();
  return home == DesktopDataFolder() + "/quillora" ? "" : home;
}

std::string DesktopDataFolder() {
  std::string data = platform::GetEnv("XDG_DATA_HOME");
  return !data.empty() && data[0] == '/' ? data : platform::HomeFolder() + "/.local/share";
}

std::string DesktopConfigFolder() {
  std::string config = platform::GetEnv("XDG_CONFIG_HOME");
  return !config.empty() && config[0] == '/' ? config : platform::HomeFolder() + "/.config";
}

std::string UserProgramsFolder() { return platform::HomeFolder() + "/.local/bin"; }

std::string SetupLockPath() { return platform::QuilloraHome(); }

std::string RemovalEntryPath(std::string_view n) {
  std::string programs = platform::HostPath(ProgramsFolderPath());
  if (programs.empty()) return "";
  if (programs.back() != '/') programs.push_back('/');
  return programs + "st5unst-" + std::string(n) + ".desktop";
}

size_t GetLongPathName(std::string_view path, std::string& buffer, size_t buffer_size) {
  std::string long_name = platform::LongPathName(path);
  // The extra 1 is room for a terminating zero: a path of 10 characters needs a buffer_size of 11.
  if (long_name.empty() || long_name.size() + 1 > buffer_size) return 0;
  buffer = long_name;
  return long_name.size();
}

std::int64_t DISKSPACEFREE() {
  auto space = platform::GetDiskSpace(platform::CurrentFolder());
  return space ? static_cast<std::int64_t>(space->free_bytes) : -1;
}

std::int64_t AllocUnit() {
  auto space = platform::GetDiskSpace(platform::CurrentFolder());
  // A unit of 0 is reported as a failure too, so a caller never gets 0 to divide by.
  return space && space->allocation_unit ? static_cast<std::int64_t>(space->allocation_unit) : -1;
}

}  // namespace quillora::setup
