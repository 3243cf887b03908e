// Program groups and shortcuts: with the new shell a group is a folder below the Start-menu
// Programs folder and a shortcut is the desktop entry there.
#include <algorithm>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/files.h"
#include "regedit_module/regedit.h"
#include "setup/dialog_window.h"
#include "setup/qlsetup.h"
#include "setup/setup_library.h"

namespace quillora::setup {
namespace {

// Blanks around the text go first, then one pair of double quotes, and only when both ends have
// one; a lone quote stays because of the size test. Blanks inside the quotes are kept.
std::string StripQuotes(std::string_view text) {
  std::string trimmed = Trim(text);
  if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"')
    return trimmed.substr(1, trimmed.size() - 2);
  return trimmed;
}

// The name rules of a group; the message when it breaks one.
bool CheckAndMake(const std::string& name) {
  SetupState& state = State();
  std::string forbidden = ResourceText(NewShell() ? 2209 : 806);
  // The limit is exclusive: with 31, a name of 30 characters passes and one of 31 is refused.
  size_t limit = NewShell() ? 260 : 31;
  bool valid = name.size() < limit && name.find_first_of(forbidden) == std::string::npos;
  if (!valid) {
    AskUser(ResourceText(805, {{"|1", NewShell() ? "260" : "30"}, {"|2", forbidden}}),
            kOkOnly | kQuestion, state.dialog_title);
    return false;
  }
  // True here means the caller may go on, not that a folder was made: with the old shell
  // MakeProgramGroup succeeds without doing anything.
  return MakeProgramGroup(name, true, true);
}

// The existing groups, sorted: the folders below the Start-menu Programs folder (there is no
// Program Manager to ask on this platform).
std::vector<std::string> ExistingGroups() {
  std::vector<std::string> groups;
  std::string programs = ProgramsFolder();
  if (programs.empty()) return groups;
  for (const std::string& name : platform::ListFolder(programs + "*", platform::kDirectory))
    if (platform::FolderExists(programs + name)) groups.push_back(name);
  // GroupName searches this list with lower_bound and the same lower-case comparison, so the two
  // orders must stay alike or a new group lands in the wrong place.
  std::sort(groups.begin(), groups.end(),
            [](const std::string& a, const std::string& b) { return LCase(a) < LCase(b); });
  return groups;
}

}  // namespace

bool NewShell() { return (GetWinPlatform() & kPlatformWindows95) || fNTWithShell(); }

std::string ProgramsFolder() {
  if (!NewShell()) return "";
  KeyHandle key = 0;
  if (!OpenKeyNamed(0x80000001,
                    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", key))
    return "";
  CloseKey(key);
  std::string folder =
      Regedit::ReadValue("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                         Regedit::HKEY_CURRENT_USER, "Programs");
  if (folder.empty()) return "";
  if (folder.back() != '\\') folder.push_back('\\');
  return folder;
}

std::string GroupName(std::string_view default_group) {
  SetupState& state = State();
  std::string name(default_group);
  if (state.NoDialogs()) {
    if (!CheckAndMake(name)) FinishSetup(kFinishFatal);
    return name;
  }
  // The group dialog: the default group is selected in the list of existing groups (added to
  // it when it is new), and choosing an entry puts it in the name field.
  enum : int { kContinue = 1, kCancelGroup };
  Dialog d;
  d.form = "frmGroup";
  d.caption = "Choose Program Group";
  d.text = ResourceText(801);
  d.has_field = true;
  d.field_label = ResourceText(802);
  d.list_label = ResourceText(803);
  d.list = ExistingGroups();
  auto found = std::find_if(d.list.begin(), d.list.end(),
                            [&](const std::string& entry) { return EqualsNoCase(entry, name); });
  if (found == d.list.end()) {
    found = std::lower_bound(
        d.list.begin(), d.list.end(), name,
        [](const std::string& a, const std::string& b) { return LCase(a) < LCase(b); });
    found = d.list.insert(found, name);
  }
  d.selected = static_cast<int>(found - d.list.begin());
  d.field = *found;
  d.list_fills_field = true;
  d.buttons = {{ResourceText(804), kContinue}, {ResourceText(2101), kCancelGroup}};
  d.default_id = kContinue;
  d.close_id = kCancelGroup;
  d.default_needs_field = true;
  for (;;) {
    DialogReply reply = ShowDialog(d);
    d.field = reply.field;
    if (reply.selected >= 0) d.selected = reply.selected;
    if (reply.id != kContinue) {
      FinishSetup(kFinishQuit);
      continue;
    }
    name = reply.field;
    if (!Trim(name).empty() && CheckAndMake(name)) return name;
  }
}

void MakeAutomationIcons() {
  SetupState& state = State();
  const std::string& automation = state.automation_managers[0];
  const std::string& connection = state.automation_managers[1];
  if (automation.empty() && connection.empty()) return;
  std::string group = ResourceText(510);
  // The folder is made with one question at most: without it the shortcuts are still tried.
  MakeProgramGroup(group, true, true);
  if (!connection.empty())
    MakeProgramItem(group, connection + "RACMGR32.EXE", "", ResourceText(512));
  if (!automation.empty())
    MakeProgramItem(group, automation + "AUTMGR32.EXE", "", ResourceText(511));
}

bool MakeProgramGroup(std::string_view name, bool give_up, bool log) {
  SetupState& state = State();
  if (!NewShell()) return true;  // no Program Manager here
  // The log encloses the name in double quotes, so quotes within it become apostrophes, both in
  // the log and in the folder's name.
  std::string folder = ReplaceAll(name, "\"", "'");
  if (folder.empty()) return false;
  // Opened before the folder is made; each return below must commit or abort it. The loop keeps
  // this one action through repeated attempts.
  if (log) NewActionChecked("ShellFolder", "\"" + folder + "\"");
  for (;;) {
    if (fCreateShellFolder(folder)) {
      if (log) CommitActionChecked();
      return true;
    }
    int answer = AskUserLogged(ResourceText(465, {{"|1", folder}}), kRetryCancel | kExclamation,
                               state.dialog_title);
    if (state.NoDialogs() || answer == kCancel) FinishSetup(kFinishQuit);
    // With give_up a single failure ends the attempt, even after Retry, and GroupName can ask for
    // another name. Without it, Retry or a declined quit tries the same folder again.
    if (give_up) {
      if (log) AbortActionChecked();
      return false;
    }
  }
}

void MakeShortcut(std::string_view target, std::string_view group, std::string_view arguments,
                  std::string_view title, bool log) {
  SetupState& state = State();
  std::string bare_group = StripQuotes(group), bare_title = StripQuotes(title);
  std::string bare_target = StripQuotes(target);
  if (log) NewActionChecked("ShellLink", "\"" + bare_group + "\", \"" + bare_title + "\"");
  for (;;) {
    if (fCreateShellLink(bare_group, bare_title, bare_target, arguments)) {
      if (log) CommitActionChecked();
      return;
    }
    int flags = kAbortRetryIgnore | kExclamation;
    int answer = AskUserLogged(ResourceText(466, {{"|1", bare_title}}), flags, state.dialog_title);
    if (answer == kAbort) FinishSetup(kFinishAbort);
    if (answer == kIgnore) {
      if (log) AbortActionChecked();
      return;
    }
  }
}

void MakeProgramItem(std::string_view group, std::string_view target, std::string_view arguments,
                     std::string_view title, bool log) {
  if (NewShell()) MakeShortcut(target, group, arguments, title, log);
}

void CreateIcons(std::string_view section, std::string_view group) {
  SetupState& state = State();
  FileLine line;
  for (int n = 1; ReadFileLine(section, n, line); ++n) {
    std::string title = StripQuotes(line.icon_title);
    if (!title.empty()) {
      std::string target, arguments;
      if (line.icon_command.empty()) {
        target = line.dest_folder + line.dest_name;
      } else {
        // The command splits at its first blank outside double quotes.
        bool quoted = false;
        size_t split = std::string::npos;
        for (size_t i = 0; i < line.icon_command.size(); ++i) {
          char c = line.icon_command[i];
          if (c == '"') quoted = !quoted;
          if (c == ' ' && !quoted) {
            split = i;
            break;
          }
        }
        target = Trim(line.icon_command.substr(0, split));
        if (split != std::string::npos) arguments = Trim(line.icon_command.substr(split + 1));
      }
      MakeProgramItem(group, ExpandDestination(target, true), ExpandCommand(arguments),
                      line.icon_title, true);
    } else if (!line.icon_command.empty()) {
      int answer = AskUserLogged(ResourceText(475, {{"|1", line.dest_name}}), kYesNo | kExclamation,
                                 state.message_title, 2);
      if (state.NoDialogs() || answer == kNo) FinishSetup(kFinishFatal);
    }
  }
}

}  // namespace quillora::setup
