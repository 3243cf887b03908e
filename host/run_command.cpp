// The command runner: the commands of a script's steps, and GoHome, which ends the program.
//
// Carried out so far: the "|" list, the Result reset, the window style and the background guard,
// the jump to a "[label]" of the running script and the keyword "GoHome". Programs, batch files,
// script files, documents and addresses, the other keywords and the Outlook functions are chosen
// here as they will be carried out, but not yet carried out: each is written to the trace.
#include <string>

#include "common/text.h"
#include "host/outlook_quillora.h"
#include "host/state.h"

namespace quillora::host {
namespace {

// The window style a command asks for, and the command cut before its first ",".
int TakeWindowStyle(std::string& command) {
  size_t comma = InStr(command, ",");
  if (comma > 0) {
    // Val of the text after the comma; 0 when it does not begin with a number.
    int style = static_cast<int>(Val(Mid(command, comma + 1)));
    command = Left(command, comma - 1);
    return style;
  }
  if (command == UCase(command)) return 3;
  if (command == LCase(command)) return 2;
  return 1;
}

void NotYet(std::string_view what, const std::string& command, int style) {
  Trace(std::string(what) + " not carried out yet: " + command + " (style " +
        std::to_string(style) + ")");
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

  bool dot_before_blank = blank > 0 && dot < blank;
  if (dot_before_blank && InStrNoCase(command, ".exe") > 0) {
    NotYet("program start", command, style);
  } else if (dot_before_blank && InStrNoCase(command, ".bat") > 0) {
    NotYet("batch start", command, style);
  } else if (dot_before_blank && InStrNoCase(command, ".qls") > 0) {
    NotYet("script open", command, style);
  } else if (mark > 0 && (blank == 0 || blank > mark)) {
    NotYet("shell open", command, style);
  } else if (StartsWithNoCase(command, "[")) {
    // The running script continues at the label in a nested run, which takes the lock itself.
    std::string label = command.size() >= 2 ? command.substr(1, command.size() - 2) : "";
    std::string script = secretary ? secretary->ScriptFile() : "";
    Trace("jump to [" + label + "]");
    YieldBusy();
    ProcessScript(script, label);
  } else {
    size_t space = InStr(command, " ");
    std::string keyword = space > 0 ? Left(command, space - 1) : command;
    if (keyword == "GoHome") {
      GoHome();
    } else {
      NotYet(keyword == "GetUpdate" || keyword == "GetStockPrice" || keyword == "ProgramGroup" ||
                     keyword == "SearchInternet" || keyword == "Game"
                 ? "keyword"
                 : "Outlook function",
             command, style);
    }
  }
  return true;
}

}  // namespace

void RunCommand(std::string_view command, bool background) {
  if (command.empty() || UCase(command) == "NULL") return;
  std::string rest(command);
  rest += '|';
  for (size_t bar = InStr(rest, "|"); bar > 0 && !State().ending; bar = InStr(rest, "|")) {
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
