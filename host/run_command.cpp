// The command runner: the commands of a script's steps, and GoHome, which ends the program.
//
// A command text is a list joined by "|". Each command is chosen by the positions of its first
// ".", ":" and blank: a program or batch file to start, a script to open in a second copy of
// the program, a document, folder or address to open, a "[label]" of the running script, one
// of the runner's own keywords, or else an Outlook function for the Outlook object.
//
// Program commands are split into the program and its arguments without any shell: the program
// is the text before the first blank; the rest is split at blanks, a part in double quotes
// being one argument (without its quotes), and a Windows-style path ("C:\...", "\\server\...")
// taking in the words after it up to the next word that begins with "/" or "-", a quote or
// another such path, so that "Open.exe C:\My Letters\Note.doc /p" hands over
// "C:\My Letters\Note.doc" and "/p".
#include <cctype>
#include <string>
#include <vector>

#include "common/text.h"
#include "host/commands.h"
#include "host/outlook_quillora.h"
#include "host/state.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "resources/strings.h"

namespace quillora::host {
namespace {

// Label commands nest a run per jump; a step whose command jumps to its own label would
// otherwise nest until the stack overflows.
constexpr int kMostNestedRuns = 1000;

// The window style a command asks for, and the command cut before its first ",".
int TakeWindowStyle(std::string& command) {
  size_t comma = InStr(command, ",");
  if (comma > 0) {
    // Val of the text after the comma; 0 when it does not begin with a number.
    double value = Val(Mid(command, comma + 1));
    command = Left(command, comma - 1);
    // Far-out numbers cannot be any style; they are handed on as 0 like a missing number.
    return value >= -1e6 && value <= 1e6 ? static_cast<int>(value) : 0;
  }
  if (command == UCase(command)) return 3;
  if (command == LCase(command)) return 2;
  return 1;
}

// A word that begins a Windows-style path: a drive letter and ":\" or ":/", or "\\".
bool BeginsWindowsPath(std::string_view word) {
  if (word.size() >= 3 && std::isalpha(static_cast<unsigned char>(word[0])) && word[1] == ':' &&
      (word[2] == '\\' || word[2] == '/')) {
    return true;
  }
  return word.size() >= 2 && word[0] == '\\' && word[1] == '\\';
}

// The arguments after the program name (see the top of the file for the rule).
std::vector<std::string> SplitArguments(std::string_view text) {
  struct Word {
    std::string text;
    bool quoted = false;
  };
  std::vector<Word> words;
  Word word;
  bool in_word = false, in_quote = false;
  for (char c : text) {
    if (in_quote) {
      if (c == '"') {
        in_quote = false;
      } else {
        word.text += c;
      }
    } else if (c == '"') {
      in_quote = in_word = word.quoted = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word = Word{};
      in_word = false;
    } else {
      word.text += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);

  std::vector<std::string> args;
  bool in_path = false;
  for (const Word& w : words) {
    bool continues = in_path && !w.quoted && !w.text.empty() && w.text[0] != '/' &&
                     w.text[0] != '-' && !BeginsWindowsPath(w.text);
    if (continues) {
      args.back() += " " + w.text;
      continue;
    }
    args.push_back(w.text);
    in_path = !w.quoted && BeginsWindowsPath(w.text);
  }
  return args;
}

// A control character cannot come from a script line as written; such a command is not run,
// so that nothing it might name is started or opened.
bool HoldsControlCharacter(std::string_view command) {
  for (char c : command) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) return true;
  }
  return false;
}

// Starts a program or batch file: the program name resolved in the root folder before the PATH.
void StartCommandProgram(const std::string& command, int style) {
  size_t blank = InStr(command, " ");
  std::string program = blank > 0 ? Left(command, blank - 1) : command;
  std::vector<std::string> args =
      blank > 0 ? SplitArguments(Mid(command, blank + 1)) : std::vector<std::string>{};
  Trace("start (style " + std::to_string(style) + "): " + command);
  // A program that cannot be started is skipped silently; the next command runs.
  if (!platform::StartProgram(program, args, style, false, {State().root_path})) {
    LogFailure("could not start: " + command);
  }
}

// A relative target made absolute against the current folder, so that it names the same file
// from any folder; addresses and absolute paths are left as they are.
std::string Anchored(const std::string& target) {
  if (platform::IsAddress(target)) return target;
  std::string host = platform::HostPath(target);
  std::string here = platform::CurrentFolder();
  if (host.empty() || host[0] == '/' || here.empty()) return target;
  return here + "/" + host;
}

// The shell's opens start their program in the working folder "C:\": for the time of the start
// this process stands there. Targets are anchored before, while the folder is still its own.
class InDriveC {
 public:
  InDriveC() : here_(platform::CurrentFolder()) {
    platform::SetCurrentFolder(platform::HostPath("C:\\"));
  }
  ~InDriveC() { platform::SetCurrentFolder(here_); }
  InDriveC(const InDriveC&) = delete;
  InDriveC& operator=(const InDriveC&) = delete;

 private:
  std::string here_;
};

// Opens a script in a second copy of this program (what the ".QLS" file type starts), then
// gives up "Busy" so that the copy can run it while this one goes on.
void OpenScript(const std::string& command, int style) {
  std::string self = platform::ProgramFolder() + "/quilsa";
  Trace("open script (style " + std::to_string(style) + "): " + command);
  std::string script = Anchored(command);
  {
    InDriveC drive_c;
    if (!platform::StartProgram(self, {script}, style)) LogFailure("could not open: " + command);
  }
  YieldBusy();
}

// Opens a document, folder or address with its associated program.
void OpenDocument(const std::string& command, int style) {
  Trace("open (style " + std::to_string(style) + "): " + command);
  std::string target = Anchored(command);
  InDriveC drive_c;
  // A target that cannot be opened is skipped.
  if (!platform::ShellOpen(target, "Open", style)) {
    LogFailure("could not open: " + command);
  }
}

// An Outlook function: the Outlook object is made when there is none, or made anew when it has
// lost the client (its Inbox count can no longer be read).
void RunOutlookFunction(const std::string& command) {
  HostState& state = State();
  Trace("Outlook function: " + command);
  if (!state.outlook || !state.outlook->InboxCount().ok) {
    // The new object is made before the old one is released, as an object assignment does.
    state.outlook = outlook::MakeQLOutlook(state);
    if (state.outlook) state.outlook->SetSecretary(Secretary());
  }
  if (state.outlook && state.outlook->Valid()) {
    size_t blank = InStr(command, " ");
    std::string name = blank > 0 ? Left(command, blank - 1) : command;
    if (!outlook::IsScriptFunction(name)) {
      LogFailure("\"" + name + "\" is no function the assistant knows: " + command);
    }
    state.outlook->RunFunction(command);
    return;
  }
  LogFailure("the mail client cannot be reached for: " + command);
  if (engine::Secretary* secretary = Secretary()) {
    secretary->Reset();
    secretary->SetMessage(LoadString(StringTableId::kQuilsa, 33));
    secretary->SetIcon("Outlook");
    secretary->SetExpression(4);
    secretary->SetSound("Error");
    secretary->OkCancel();
    secretary->Show();
  }
}

// One of the runner's own keywords; false when the word is none of them.
bool RunKeyword(const std::string& keyword, const std::string& argument) {
  engine::Secretary* secretary = Secretary();
  if (keyword == "GetUpdate") {
    GetUpdate();
  } else if (keyword == "GoHome") {
    GoHome();
  } else if (keyword == "GetStockPrice") {
    GetStockPrice(argument);
  } else if (keyword == "ProgramGroup") {
    ProgramGroup(argument);
  } else if (keyword == "SearchInternet") {
    if (secretary) secretary->SearchInternet(argument, secretary->InputText());
  } else if (keyword == "Game") {
    if (secretary) secretary->PlayGame(argument);
  } else {
    return false;
  }
  return true;
}

// One command of the list. False when the background guard stops the whole list.
bool RunOne(std::string command, bool background) {
  engine::Secretary* secretary = Secretary();
  if (secretary) secretary->SetResult(false);
  int style = TakeWindowStyle(command);

  size_t dot = InStr(command, ".");
  size_t colon = InStr(command, ":");
  size_t mark = colon > dot ? colon : dot;
  size_t blank = InStr(command, " ");
  // A pre-command that names a file before its first blank, with no drive colon after the blank,
  // is not run, and neither is anything after it.
  if (mark < blank && dot > 0 && background) {
    Trace("pre-command stopped: " + command);
    return false;
  }

  // The step's pre-command has been taken; what runs now does not start it again.
  if (secretary) secretary->SetPreCommand("");

  // An empty or blank command (as in "A||B" or a lone "|") names nothing: it would otherwise
  // go to the Outlook object as a function without a name.
  if (Trim(command).empty()) return true;
  if (HoldsControlCharacter(command)) {
    LogFailure("a command with a control character not run");
    return true;
  }

  bool dot_before_blank = blank > 0 && dot < blank;
  if (dot_before_blank && InStrNoCase(command, ".exe") > 0) {
    StartCommandProgram(command, style);
  } else if (dot_before_blank && InStrNoCase(command, ".bat") > 0) {
    StartCommandProgram(command, style);
  } else if (dot_before_blank && InStrNoCase(command, ".qls") > 0) {
    OpenScript(command, style);
  } else if (mark > 0 && (blank == 0 || blank > mark)) {
    OpenDocument(command, style);
  } else if (StartsWithNoCase(command, "[")) {
    // The running script continues at the label in a nested run, which takes the lock itself.
    std::string label = command.size() >= 2 ? command.substr(1, command.size() - 2) : "";
    std::string script = secretary ? secretary->ScriptFile() : "";
    Trace("jump to [" + label + "]");
    if (State().run_depth >= kMostNestedRuns) {
      StopRun(script, secretary ? secretary->Label() : "",
              "label commands nested " + std::to_string(kMostNestedRuns) + " deep");
      return false;
    }
    YieldBusy();
    ProcessScript(script, label);
  } else {
    size_t space = InStr(command, " ");
    std::string keyword = space > 0 ? Left(command, space - 1) : command;
    std::string argument = space > 0 ? Mid(command, space + 1) : "";
    if (!RunKeyword(keyword, argument)) RunOutlookFunction(command);
  }
  return true;
}

}  // namespace

void RunCommand(std::string_view command, bool background) {
  if (command.empty() || UCase(command) == "NULL") return;
  std::string rest(command);
  rest += '|';
  for (size_t bar = InStr(rest, "|"); bar > 0 && !State().ending && !State().run_stopped;
       bar = InStr(rest, "|")) {
    std::string one = Left(rest, bar - 1);
    rest = Mid(rest, bar + 1);
    if (!RunOne(one, background)) return;
  }
}

void GoHome() {
  HostState& state = State();
  Trace("GoHome");
  if (engine::Secretary* secretary = Secretary()) {
    secretary->Show();
    secretary->SetResident(false);
  }
  // The Outlook object goes with the program; the secretary is released once Main unwinds.
  state.current_item.reset();
  state.ending = true;
}

}  // namespace quillora::host
