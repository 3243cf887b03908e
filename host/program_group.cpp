// The program-group menu: a folder's entries offered in the persona window, the one picked opened,
// started, run as a script or, for a sub-folder, shown as the next menu.
//
// On this platform a menu folder holds freedesktop desktop entries (X.desktop) beside Windows
// shortcuts (.lnk), web shortcuts (.url), scripts and documents. A web shortcut opens the address
// its [InternetShortcut] section names; a desktop entry starts the program its Exec names (split
// into words as the desktop entry format says, field codes dropped, no shell) or opens the address
// of a Link entry.
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "engine/engine.h"
#include "host/commands.h"
#include "host/outlook_quillora.h"
#include "host/state.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/shell.h"
#include "resources/strings.h"

namespace quillora::host {
namespace {

// Files of every attribute, volume labels and folders.
constexpr unsigned kEveryEntry =
    platform::kReadOnly | platform::kHidden | platform::kSystem | 8u | platform::kDirectory;

// folder + separator + name, with the separator the folder's own form uses.
std::string JoinPath(std::string_view folder, std::string_view name) {
  bool posix =
      folder.find('/') != std::string_view::npos && folder.find('\\') == std::string_view::npos;
  std::string path(folder);
  path += posix ? '/' : '\\';
  path += name;
  return path;
}

bool HasEntries(std::string_view folder) {
  return !platform::ListFolder(JoinPath(folder, "*"), kEveryEntry).empty();
}

// The value of a key in one group of a desktop entry, with the format's escapes (\s \n \t \r \\)
// undone; nullopt when absent. Localised keys (Exec[de]) are other keys.
std::optional<std::string> DesktopValue(std::string_view text, std::string_view group,
                                        std::string_view key) {
  bool in_group = false;
  for (const std::string& raw : Split(text, "\n")) {
    std::string line = Trim(ReplaceAll(raw, "\r", ""));
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      in_group = line == "[" + std::string(group) + "]";
      continue;
    }
    if (!in_group) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos || RTrim(line.substr(0, eq)) != key) continue;
    std::string value = LTrim(line.substr(eq + 1)), out;
    for (size_t i = 0; i < value.size(); ++i) {
      char next = i + 1 < value.size() ? value[i + 1] : '\0';
      std::string_view escapes = "sntr\\";
      if (value[i] == '\\' && next != '\0' && escapes.find(next) != std::string_view::npos) {
        out += next == 's'   ? ' '
               : next == 'n' ? '\n'
               : next == 't' ? '\t'
               : next == 'r' ? '\r'
                             : '\\';
        ++i;
      } else {
        out += value[i];  // anything else is kept as written
      }
    }
    return out;
  }
  return std::nullopt;
}

// The words of an Exec value: blanks separate words, double quotes group them (inside, a
// backslash escapes " ` $ and \), field codes are dropped ("%%" is a "%", "%c" the entry's name,
// "%k" its path) and a word that was only a field code is left out. nullopt for an unbalanced
// quote. Nothing is handed to a shell.
std::optional<std::vector<std::string>> ExecWords(std::string_view exec, std::string_view name,
                                                  std::string_view entry_path) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false, only_codes = true;
  auto finish = [&] {
    if (any && !(only_codes && word.empty())) words.push_back(word);
    word.clear();
    any = false;
    only_codes = true;
  };
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted && c == '\\' && i + 1 < exec.size() &&
        std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
      word += exec[++i];
      only_codes = false;
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
      only_codes = false;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      finish();
    } else if (c == '%' && i + 1 < exec.size()) {
      char code = exec[++i];
      any = true;
      if (code == '%') {
        word += '%';
        only_codes = false;
      } else if (code == 'c') {
        word += name;
      } else if (code == 'k') {
        word += entry_path;
      }
    } else {
      word += c;
      any = true;
      only_codes = false;
    }
  }
  if (quoted) return std::nullopt;
  finish();
  return words;
}

// Starts what a desktop entry names: the program of its Exec, or the address of a Link entry.
void StartDesktopEntry(engine::Secretary& secretary, const std::string& path) {
  std::optional<std::string> text = platform::ReadFile(path);
  if (!text) return;
  constexpr std::string_view kGroup = "Desktop Entry";
  std::string type = DesktopValue(*text, kGroup, "Type").value_or("Application");
  if (type == "Link") {
    if (auto url = DesktopValue(*text, kGroup, "URL"); url && !url->empty()) {
      secretary.OpenDocument(*url);
    }
    return;
  }
  std::optional<std::string> exec = DesktopValue(*text, kGroup, "Exec");
  if (!exec) return;
  auto words =
      ExecWords(*exec, DesktopValue(*text, kGroup, "Name").value_or(""), platform::HostPath(path));
  if (!words || words->empty()) {
    Trace("desktop entry without a usable Exec: " + path);
    return;
  }
  std::string program = words->front();
  words->erase(words->begin());
  if (!platform::StartProgram(program, *words)) LogFailure("cannot start " + program);
}

// Opens a web shortcut: the address in its [InternetShortcut] section, else the file itself.
void OpenWebShortcut(engine::Secretary& secretary, const std::string& path) {
  std::optional<std::string> url = platform::ReadProfileString(path, "InternetShortcut", "URL");
  secretary.OpenDocument(url && !url->empty() ? *url : path);
}

void ShowOpening(engine::Secretary& secretary, std::string_view verb, const std::string& choice,
                 double wait) {
  secretary.Reset();
  secretary.SetMessage("I'm " + std::string(verb) + " " + choice + " for you, <YourName> . . .");
  secretary.SetWait(wait);
}

}  // namespace

void ProgramGroup(std::string_view folder_text) {
  engine::Secretary* secretary = Secretary();
  if (!secretary) return;
  // A folder named without a drive or a leading separator ("Menu", "Menu\Tools") lies under the
  // root path, so shipped scripts can name their menu without knowing where they are installed.
  std::string folder(folder_text);
  bool anchored = folder.find(':') != std::string::npos ||
                  (!folder.empty() && (folder[0] == '\\' || folder[0] == '/'));
  if (!folder.empty() && !anchored) folder = RootFile("\\" + folder);
  std::vector<std::string> names = platform::ListFolder(JoinPath(folder, "*"), kEveryEntry);
  if (names.empty()) return;

  std::string choices;
  for (const std::string& name : names) {
    if (name.size() <= 2) continue;  // ".", ".." and one- or two-letter names
    size_t dot = InStrRev(name, ".");
    std::string shown = dot > 0 ? Left(name, dot - 1) : name;
    // A name that is all extension (".directory", a hidden file here) would be a blank entry.
    if (shown.empty()) continue;
    choices += shown + "|";
  }
  if (choices.empty()) return;

  secretary->Reset();
  secretary->Position(50, 50);
  secretary->SetMessage(LoadString(StringTableId::kQuilsa, 17));
  secretary->SetIcon("ProgramGroup");
  secretary->OkCancel();
  // Every entry is followed by "|"; the engine reads "|" as a separator, so the last one goes.
  choices.pop_back();
  secretary->SetChoices(choices);
  // The step that opened the menu does not run its pre-command again for the menu's window.
  secretary->SetPreCommand("");
  secretary->Show();

  std::string choice = secretary->Choice();
  // OK without an entry picked chooses nothing (the search below would find any first entry).
  if (secretary->ReplyCode() == engine::kReplyOk && !choice.empty()) {
    std::vector<std::string> found =
        platform::ListFolder(JoinPath(folder, choice + ".*"), kEveryEntry);
    if (!found.empty()) {
      const std::string& name = found.front();
      std::string path = JoinPath(folder, name);
      bool has_entries = HasEntries(path);
      if (InStr(UCase(path), ".LNK") == 0 && has_entries) {
        RunCommand("ProgramGroup " + path, false);
        return;
      }
      std::string ending = UCase(Right(name, 3));
      if (ending == "URL") {
        ShowOpening(*secretary, "looking up", choice, 5);
        if (platform::FileExists(path)) {
          OpenWebShortcut(*secretary, path);
        } else {
          secretary->OpenDocument(path);
        }
        secretary->Show();
      } else if (has_entries) {
        ShowOpening(*secretary, "opening", choice, 2);
        secretary->OpenDocument(path);
        secretary->Show();
      } else if (ending == "QLS") {
        YieldBusy();
        ProcessScript(path, "Init");
      } else {
        ShowOpening(*secretary, "starting", choice, 2);
        if (EndsWithNoCase(name, ".desktop") && platform::FileExists(path)) {
          StartDesktopEntry(*secretary, path);
        } else {
          secretary->OpenDocument(path);
        }
        secretary->Show();
      }
    }
  }
  secretary->Hide();
  // The menu's windows are its own: a step that opened the menu from its pre-command would
  // otherwise show the last of them again (the menu itself after Cancel).
  secretary->Reset();
}

}  // namespace quillora::host
