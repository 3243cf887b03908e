// Script files and settings functions: picking and scheduling scripts, the start-up entry,
// settings, registry values and profile entries written for scripts.
//
// Names and values here may come from mail (a subject or sender filled into an input field or a
// list, the text of an item), so they are held to what they are for: a script name is one plain
// file name, so an installed or scheduled copy stays in the script folders of the root path; a
// name or value with a line break is written nowhere, so it cannot start a key, a section or a
// step of its own in a file that is read line by line; and profile entries go only to files
// under the root path that are not scripts.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "outlook/qloutlook.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/trace.h"
#include "regedit_module/regedit.h"
#include "resources/strings.h"

namespace quillora::outlook {
namespace {

// A value written as the word USERINPUT or LISTSELECTION stands for what was typed or chosen in
// the window before, as those words do as a whole parameter: a script can store what the user
// typed under a name of its own (the interview saves the user's name so).
std::string ValueOfWord(engine::Secretary* secretary, std::string value) {
  if (!secretary) return value;
  if (value == "USERINPUT") return secretary->InputText();
  if (value == "LISTSELECTION") return secretary->Choice();
  return value;
}

constexpr std::string_view kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

constexpr int kMinutesPerDay = 24 * 60;

// The day prefixes of the scheduled copies, by the day list's strings 137 to 144.
constexpr std::string_view kDayPrefixes[] = {"Dly", "Mon", "Tue", "Wed",
                                             "Thu", "Fri", "Sat", "Sun"};

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// A minute of the day as the time list writes it: "h:mm AM" / "h:mm PM", 12-hour.
std::string ListTime(int minute) {
  int hour = minute / 60 % 24;
  int twelve = hour % 12 == 0 ? 12 : hour % 12;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d:%02d %s", twelve, minute % 60, hour < 12 ? "AM" : "PM");
  return buffer;
}

// A minute as the four digits hhmm of a schedule file's name.
std::string FileTime(int minute) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d%02d", minute / 60 % 24, minute % 60);
  return buffer;
}

// The time list offered for a schedule: every five minutes of the day, each followed by "|".
std::string TimeList() {
  std::string list;
  for (int minute = 0; minute < kMinutesPerDay; minute += 5) list += ListTime(minute) + "|";
  return list;
}

// The minute of the day a time text names ("9:30 AM", "9:30am", "21:30", "9:30"); nullopt for
// a text that is no clock time.
std::optional<int> ParseTime(std::string_view text) {
  std::string t = UCase(Trim(text));
  std::optional<bool> pm;
  if (t.size() >= 2 && (t.ends_with("AM") || t.ends_with("PM"))) {
    pm = t.ends_with("PM");
    t = Trim(t.substr(0, t.size() - 2));
  }
  size_t colon = t.find(':');
  if (colon == std::string::npos || colon == 0 || colon > 2 || t.size() != colon + 3) {
    return std::nullopt;
  }
  std::string hours = t.substr(0, colon), minutes = t.substr(colon + 1);
  if (hours.find_first_not_of("0123456789") != std::string::npos ||
      minutes.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  int hour = std::stoi(hours), minute = std::stoi(minutes);
  if (minute > 59) return std::nullopt;
  if (pm) {
    if (hour < 1 || hour > 12) return std::nullopt;
    hour = hour % 12 + (*pm ? 12 : 0);
  } else if (hour > 23) {
    return std::nullopt;
  }
  return hour * 60 + minute;
}

// The first word of a time parameter is a day word unless it already is the time ("9:30 AM").
bool BeginsWithDayWord(std::string_view text) {
  size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return false;
  std::string first(text.substr(0, blank));
  return !first.empty() && !std::isdigit(static_cast<unsigned char>(first[0]));
}

// A file name relative to the root path that stays under it: no drive, no leading separator, no
// ".." step.
bool StaysUnderRoot(std::string_view name) {
  if (name.empty() || name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos) {
    return false;
  }
  for (const auto& part : Split(ReplaceAll(name, "/", "\\"), "\\")) {
    if (Trim(part) == "..") return false;
  }
  return true;
}

// A shell folder's path as the registry keeps it: a trailing zero character dropped.
std::string ShellFolder(std::string_view name) {
  std::string path = Regedit::ReadValue(kShellFolders, Regedit::HKEY_CURRENT_USER, name);
  if (!path.empty() && path.back() == '\0') path.pop_back();
  return path;
}

// The desktop session's autostart folder: $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
std::string DefaultStartupFolder() {
  std::string config = platform::GetEnv("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') config = platform::HomeFolder() + "/.config";
  return config + "/autostart";
}

// One argument of a desktop entry's Exec line: quoted, with the characters that quoting leaves
// special escaped, then the backslashes doubled as every string value of an entry has them.
std::string ExecArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return ReplaceAll(quoted, "\\", "\\\\");
}

// A desktop entry that starts the assistant in watch mode when the desktop session starts, on
// the same per-user state as this process.
std::string AutostartEntry() {
  std::string exec;
  std::string home = platform::GetEnv("QUILLORA_HOME");
  if (!home.empty()) exec = "env " + ExecArgument("QUILLORA_HOME=" + home) + " ";
  exec += ExecArgument(platform::ProgramFolder() + "/quilsa");
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quillora for Microsoft Outlook\n"
         "Comment=Watches the mail client and runs the assistant's event scripts\n"
         "Exec=" +
         exec +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace

void QLOutlook::PickScript(Value& folder, Value& action) {
  engine::Secretary* secretary = secretary_;
  if (!secretary) return;
  engine::Secretary::FileChoice request;
  request.title = "Choose A Script To " + action.ToText();
  request.folder = platform::RootedPath(program_.root_path, folder.ToText());
  request.filter_name = "Quillora Scripts";
  request.pattern = "*.QLS";
  std::optional<std::string> chosen = secretary->ChooseFile(request);
  if (!chosen) return;
  std::string verb = UCase(Trim(action.ToText()));
  if (verb == "OPEN" || verb == "RUN" || verb == "LAUNCH") {
    platform::Trace("script queued: " + *chosen);
    program_.queued_script = *chosen;
  } else if (verb == "EDIT") {
    secretary->EditScript(*chosen);
  }
}

std::string QLOutlook::ChooseLibraryScript() {
  engine::Secretary* secretary = secretary_;
  if (!secretary) return "";
  std::vector<std::string> names;
  for (const auto& file : platform::ListFolder(program_.root_path + "\\Scripts\\*.qls")) {
    size_t dot = file.rfind('.');
    names.push_back(dot == std::string::npos ? file : file.substr(0, dot));
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return LCase(a) < LCase(b); });
  if (names.empty()) {
    platform::Trace("script not scheduled: the library " + program_.root_path +
                    "\\Scripts has no script");
    return "";
  }
  secretary->SetChoices(Join(names, "|"));
  secretary->SetPreselect("");
  secretary->SetInputStyle(0);
  secretary->OkCancel();
  secretary->Show();
  int reply = secretary->ReplyCode();
  if (reply != engine::kReplyOk && reply != engine::kReplyYes) return "";
  return secretary->Choice();
}

void QLOutlook::ScheduleScript(Value& script, Value& time) {
  std::string name = Trim(script.ToText());
  // No name given: the library's scripts are offered to choose from, in the step's window.
  if (name.empty() && UCase(Trim(time.ToText())) != "OUTLOOK") {
    name = ChooseLibraryScript();
    if (name.empty()) return;
  }
  // One plain name: "..\..\x" or "C:\x" would install or schedule outside the script folders.
  if (!IsPlainFileName(name + ".qls")) {
    platform::Trace("script not scheduled: \"" + name + "\" is not a script's name");
    return;
  }
  const std::string& root = program_.root_path;
  std::string library = platform::RootedPath(root, "\\Scripts\\" + name + ".qls");
  std::string when = Trim(time.ToText());

  if (UCase(when) == "OUTLOOK") {
    std::string event = platform::RootedPath(root, "\\Outlook\\" + name + ".qls");
    if (platform::FileExists(event)) {
      std::string backup = platform::RootedPath(root, "\\Outlook\\" + name + ".bak");
      platform::DeleteFile(backup);
      platform::RenameFile(event, backup);
    }
    platform::CopyFile(library, event);
    return;
  }

  if (!platform::FileExists(library)) return;
  engine::Secretary* secretary = secretary_;
  if (!secretary) return;
  std::string day_word;
  std::string given_time = when;
  if (BeginsWithDayWord(when)) {
    size_t blank = when.find(' ');
    day_word = when.substr(0, blank);
    given_time = Trim(when.substr(blank + 1));
  }

  // The time: the window keeps the message and title the script's step set.
  std::string list = TimeList();
  list.pop_back();  // the engine reads "|" as a separator: a last one would add an empty entry
  secretary->SetChoices(list);
  std::optional<int> given = ParseTime(given_time);
  secretary->SetPreselect(given ? ListTime(*given) : "");
  // Answered with OK: a window without buttons would close at once, and nothing be scheduled.
  secretary->OkCancel();
  secretary->Show();
  int reply = secretary->ReplyCode();
  std::optional<int> minute;
  if (reply == engine::kReplyOk || reply == engine::kReplyYes)
    minute = ParseTime(secretary->Choice());
  if (!minute) {
    platform::Trace("script not scheduled: no time chosen");
    return;
  }

  std::string prefix = "\\Schedule\\Dly";
  if (!day_word.empty()) {
    std::string days;
    for (int number = 137; number <= 144; ++number) {
      days += LoadString(StringTableId::kQuilsa, number) + (number < 144 ? "|" : "");
    }
    secretary->OkOnly();
    secretary->SetChoices(days);
    secretary->SetPreselect(day_word);
    secretary->SetMessage(LoadString(StringTableId::kQuilsa, 136));
    secretary->Show();
    std::string day = secretary->Choice();
    prefix.clear();
    for (int number = 137; number <= 144; ++number) {
      if (day == LoadString(StringTableId::kQuilsa, number)) {
        prefix = "\\Schedule\\" + std::string(kDayPrefixes[number - 137]);
      }
    }
    if (prefix.empty()) {
      platform::Trace("script not scheduled: no day chosen");
      return;
    }
  }

  // The copy is made beside its target and renamed into place only where no file of that name
  // is (whatever its letter case): a minute that already has a script moves the copy on by one
  // minute, and two copies never share a name, even when two programs schedule at once.
  std::string folder = root + (prefix.substr(0, prefix.rfind('\\')));
  platform::CreateFolderPath(folder);
  std::string staging = folder + "\\.scheduling-" + std::to_string(platform::CurrentProcessId());
  if (!platform::CopyFile(library, staging)) return;
  for (int tries = 0; tries < kMinutesPerDay; ++tries, *minute = (*minute + 1) % kMinutesPerDay) {
    std::string target = root + prefix + FileTime(*minute) + ".qls";
    if (platform::FileExists(target)) continue;
    if (platform::RenameFile(staging, target)) {
      platform::Trace("script scheduled: " + target);
      secretary->SetResult(true);
      return;
    }
  }
  platform::DeleteFile(staging);
  platform::Trace("script not scheduled: every minute of " + prefix + " has a script");
}

void QLOutlook::AddToStartupMenu() {
  std::string send_to = ShellFolder("SendTo");
  std::string startup = ShellFolder("Startup");
  if (startup.empty()) startup = DefaultStartupFolder();
  std::string target = startup + "\\Quillora for Microsoft Outlook.lnk";
  std::string shortcut = send_to.empty() ? "" : send_to + "\\Quillora.lnk";
  platform::CreateFolderPath(startup);
  if (!shortcut.empty() && platform::FileExists(shortcut)) {
    platform::CopyFile(shortcut, target);
    return;
  }
  // Without the shortcut setup makes, the start-up entry is written here: on this platform a
  // shortcut "X.lnk" is the desktop entry "X.desktop".
  std::string entry = startup + "/Quillora for Microsoft Outlook.desktop";
  if (!platform::WriteFileAtomic(entry, AutostartEntry())) {
    platform::Trace("could not write the start-up entry " + entry);
  }
}

void QLOutlook::WriteRegistry(Value& source, Value& target) {
  std::string text = source.ToText();
  size_t eq = text.find('=');
  std::string name = eq == std::string::npos ? "" : text.substr(0, eq);
  std::string value = eq == std::string::npos ? text : ValueOfWord(secretary_, text.substr(eq + 1));
  std::string where = target.ToText();
  if (HasLineBreak(name) || HasLineBreak(value) || HasLineBreak(where)) {
    platform::Trace("nothing written: a name or value holds a line break");
    return;
  }
  size_t slash = where.find('\\');
  if (slash != std::string::npos) {
    std::string root_word = where.substr(0, slash);
    std::optional<std::uint32_t> root;
    if (root_word == "HKEY_CLASSES_ROOT") root = Regedit::HKEY_CLASSES_ROOT;
    if (root_word == "HKEY_LOCAL_MACHINE") root = Regedit::HKEY_LOCAL_MACHINE;
    if (root_word == "HKEY_CURRENT_USER") root = Regedit::HKEY_CURRENT_USER;
    if (!root) {
      platform::Trace("nothing written: \"" + root_word + "\" is no registry root");
      return;
    }
    std::int32_t status =
        Regedit::SetValue(where.substr(slash + 1), *root, name, Value(value), Regedit::REG_SZ);
    if (status != 0)
      platform::Trace("registry value \"" + name + "\" not written to " + where + ": error " +
                      std::to_string(status));
    return;
  }
  if (name.empty() || where.empty()) return;  // the settings store has no such key
  if (!platform::SaveSetting(platform::kApplication, where, name, value))
    platform::Trace("setting \"" + name + "\" not written to " + where);
}

void QLOutlook::WriteProfile(Value& source, Value& target) {
  std::string text = source.ToText();
  size_t eq = text.find('=');
  std::string key = eq == std::string::npos ? "" : text.substr(0, eq);
  std::string value = eq == std::string::npos ? text : ValueOfWord(secretary_, text.substr(eq + 1));
  std::string where = target.ToText();
  if (HasLineBreak(key) || HasLineBreak(value) || HasLineBreak(where)) {
    platform::Trace("nothing written: a key or value holds a line break");
    return;
  }
  size_t bracket = where.find('[');
  if (bracket == std::string::npos) return;
  std::string file = where.substr(0, bracket);
  std::string section = where.substr(bracket + 1);
  if (!section.empty()) section.pop_back();  // the closing "]"
  if (!StaysUnderRoot(file)) {
    platform::Trace("nothing written: \"" + file + "\" is not a profile file under the root path");
    return;
  }
  // Scripts are profile files too, and scripts switch each other's steps this way (the
  // interview turns the event scripts' announcements on and off). A key that runs something is
  // never written into one: text from a mail (an input field holding the subject) must not be
  // able to give a script a command.
  std::string bare_key = Trim(key);
  if (EndsWithNoCase(Trim(file), ".qls") &&
      (EqualsNoCase(bare_key, "Command") || EqualsNoCase(bare_key, "BkgCommand"))) {
    platform::Trace("nothing written: a script's \"" + bare_key + "\" is not written by a script");
    return;
  }
  Regedit::WriteProfileText(platform::RootedPath(program_.root_path, file), section, key, value);
}

}  // namespace quillora::outlook
