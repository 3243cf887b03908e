// The removal program's work: every action of the log undone, newest first, folders last.
#include "setup/removal.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry_hive.h"
#include "platform/shell.h"
#include "setup/install_log.h"
#include "setup/qlsetup.h"
#include "setup/setup_library.h"

namespace quillora::setup {
namespace {

using platform::RegistryHive;
using platform::RootKey;

// Undoes an installation from its log. The arguments are parsed into options, and one Removal
// object then waits for setup if asked, reads the log, finds the matching uninstall entry and asks
// for consent. It walks the actions twice from newest to oldest, first undoing files, registry and
// registrations, then removing folders, since these can go only after their contents. The facts
// setup stored with each action decide whether something is deleted, restored or left alone. With
// a mode other than 0 it cleans up after an aborted setup: it takes unfinished actions too and
// skips the opening and closing dialogs.
constexpr std::string_view kUninstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Keys that several products share: taken away only when nothing is left in them.
bool SharedContainer(std::string_view key) {
  // The leading backslash makes the whole last level count: "...\Uninstall" matches,
  // "...\MyUninstall" does not.
  return EndsWithNoCase(key, "\\SharedDLLs") || EndsWithNoCase(key, "\\Uninstall") ||
         EndsWithNoCase(key, "\\App Paths") || EndsWithNoCase(key, "\\Shell Folders");
}

// "HKEY_LOCAL_MACHINE\SOFTWARE\X" -> root and path.
std::optional<std::pair<RootKey, std::string>> SplitKeyName(std::string_view name) {
  // Without a backslash the whole name is taken as the root and the path stays empty. An unknown
  // root gives nothing, and callers then leave the entry alone.
  size_t sep = name.find('\\');
  auto root = platform::ParseRootKey(name.substr(0, sep));
  if (!root) return std::nullopt;
  std::string path = sep == std::string_view::npos ? "" : std::string(name.substr(sep + 1));
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return std::make_pair(*root, path);
}

bool KeyEmpty(RegistryHive* hive, RootKey root, const std::string& path) {
  return hive->SubKeys(root, path).empty() && hive->Values(root, path).empty();
}

// Turns the installer's hex text back into bytes: "41" gives 4 * 16 + 1 = 65. Setting bit 32 folds
// capital letters to small ones, and an odd last digit is dropped. The input must be hex digits,
// as nothing else is checked for.
std::string Unhex(std::string_view hex) {
  std::string out;
  auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 32) - 'a' + 10; };
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  return out;
}

// Holds the state of one run. Run sets hive_, entry_ and temp_mode_ before the undo methods read
// them, so these are not meant to be called on their own.
class Removal {
 public:
  explicit Removal(const RemovalOptions& options) : options_(options) {}

  // Returns 0 when the removal is done or there was nothing to clean up, 1 when the log cannot be
  // read or there is no registry, and 2 when the user declines.
  int Run() {
    SetupState& state = State();
    // The options go into the shared state before the first question, because the dialogs take
    // their title from there.
    state.silent = options_.silent;
    state.message_file = options_.message_file;
    state.status_mode = options_.status;
    state.title = ResourceText(3000);
    state.dialog_title = ResourceText(3000);
    // Waiting comes before the log is looked at, since a setup still running could be adding to
    // it.
    if (options_.wait_pid > 0) WaitForSetup();
    std::string error;
    // After a setup that ended before it began its log there is nothing to clean up.
    if (options_.mode != 0 && !platform::FileExists(options_.log_path)) return 0;
    auto log = ReadInstallationLog(options_.log_path, &error);
    if (!log) {
      std::cerr << "qlremove: " << error << "\n";
      return 1;
    }
    hive_ = RegistryHive::Default();
    if (!hive_) return 1;
    // Has to come before the question, which shows the display name found here.
    FindEntry();
    temp_mode_ = options_.mode != 0;
    if (!temp_mode_ &&
        AskUser(ResourceText(3001, {{"|1", display_name_}}), kYesNo | kQuestion,
                state.dialog_title) != kYes)
      return 2;
    platform::DriveTableSnapshot drives;
    // Everything but folders, newest first; then the folders, newest first.
    for (auto it = log->actions.rbegin(); it != log->actions.rend(); ++it)
      if (Applies(*it)) Undo(*it);
    // The uninstall entry stays until the actions are undone, so a run that stops earlier can
    // still be started again from it.
    RemoveEntry();
    // A setup killed while it wrote a shortcut or the removal entry leaves that write's
    // temporary in the Programs folder, which is not setup's to remove.
    platform::RemoveStaleTemporaries(ProgramsFolderPath());
    // The log goes before the folders because it may lie in one of them; the actions are already
    // in memory.
    platform::DeleteFile(options_.log_path);
    for (auto it = log->actions.rbegin(); it != log->actions.rend(); ++it)
      if (Applies(*it)) RemoveFolders(*it);
    if (!temp_mode_) AskUser(ResourceText(3002, {{"|1", display_name_}}), kOkOnly | kInformation,
                             state.dialog_title);
    return 0;
  }

 private:
  // A removal takes back what was done; after an aborted setup, also what was begun.
  bool Applies(const LoggedAction& action) const {
    // Actions of any other status are passed over. An open action is thus skipped in mode 0 and
    // undone in mode 2.
    if (action.status == ActionStatus::kCommitted) return true;
    return temp_mode_ && action.status == ActionStatus::kOpen;
  }

  void WaitForSetup() {
    // Waits at most 1200 * 0.1 = 120 seconds and then goes on even if setup still runs. An empty
    // token means no wait at all.
    std::string token = platform::ProcessToken(static_cast<int>(options_.wait_pid));
    for (int i = 0; i < 1200 && !token.empty() && platform::ProcessRunning(token); ++i)
      platform::Sleep(0.1);
  }

  // The removal entry of this log: the "Uninstall" key whose command names it.
  void FindEntry() {
    display_name_ = ResourceText(3003);
    // Both paths go through HostPath, so that two spellings of one file compare equal.
    std::string wanted = platform::HostPath(options_.log_path);
    for (const std::string& sub : hive_->SubKeys(RootKey::kLocalMachine, kUninstallKey)) {
      std::string key = std::string(kUninstallKey) + "\\" + sub;
      auto command = Text(key, "UninstallString");
      // The log path stands between the quotes after -n. In qlremove -n "C:\A\S.LOG" the match is
      // at 9, the path begins at 13 and the closing quote is at 23, which gives 23 - 9 - 4 = 10
      // characters. Without a closing quote the rest of the command is taken.
      size_t at = command.find("-n \"");
      if (at == std::string::npos) continue;
      size_t end = command.find('"', at + 4);
      std::string log = command.substr(at + 4, end == std::string::npos ? end : end - at - 4);
      if (platform::HostPath(log) != wanted) continue;
      // The first match ends the search. Without one, entry_ stays empty, RemoveEntry does nothing
      // and the general name from the resources is shown.
      entry_ = sub;
      std::string name = Text(key, "DisplayName");
      if (!name.empty()) display_name_ = name;
      return;
    }
  }

  // A missing value or one of another type counts as empty text. The closing zero byte stored with
  // the text is taken off, as it would spoil comparisons.
  std::string Text(const std::string& key, std::string_view name) {
    auto value = hive_->GetValue(RootKey::kLocalMachine, key, name);
    if (!value || value->type != platform::kRegSz) return "";
    std::string text = value->data;
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }

  void RemoveEntry() {
    if (entry_.empty()) return;
    hive_->DeleteKey(RootKey::kLocalMachine, std::string(kUninstallKey) + "\\" + entry_);
    // The number after "#" names the menu entry: "ST5UNST #2" leads to "st5unst-2.desktop". An
    // entry without "#" has no such file to delete.
    size_t hash = entry_.find('#');
    if (hash != std::string::npos)
      platform::DeleteFile(ProgramsFolderPath() + "st5unst-" + entry_.substr(hash + 1) +
                           ".desktop");
  }

  // Chooses the undo step by the action's key. The number of parts is tested before they are used,
  // so an incomplete action is passed over.
  void Undo(const LoggedAction& action) {
    const std::string& key = action.key;
    std::vector<std::string> parts = action.Parts();
    // Temporaries named in the log go first, whatever kind of action noted them.
    for (const std::string& temp : action.Facts("TEMP")) platform::DeleteFile(temp);
    if (key == "PrivateFile" || key == "SystemFile" || key == "SharedFile" || key == "TempFile") {
      if (!parts.empty()) UndoFile(action, key, parts[0]);
    } else if (key == "RegValue") {
      if (parts.size() >= 2) UndoValue(action, parts[0], parts[1]);
    } else if (key == "RegKey") {
      if (parts.size() >= 2) UndoKey(action, parts[0], parts[1]);
    } else if (key == "DllSelfRegister") {
      // The library has to be present because it takes back its own registration. Newest first
      // makes this work: registration follows copying, so it is undone before the file is deleted.
      if (!parts.empty() && platform::FileExists(parts[0])) DLLSelfUnregister(parts[0]);
    } else if (key == "ExeSelfRegister") {
      if (!parts.empty() && platform::FileExists(parts[0]))
        platform::StartProgram(parts[0], {"/UNREGSERVER"}, 7, true);
    } else if (key == "MimeType") {
      UndoMimeType(action);
    } else if (key == "ShellLink") {
      if (parts.size() >= 2) {
        // A "/" cannot stand in a file name, so the link titled "Read/Write" is the file
        // "Read-Write.lnk". An empty folder part means the Programs folder itself.
        std::string folder = parts[0].empty() ? "" : parts[0] + "\\";
        platform::DeleteFile(ProgramsFolderPath() + folder + ReplaceAll(parts[1], "/", "-") +
                             ".lnk");
      }
    }
    // Type libraries, remote registrations and Program Manager items leave nothing here.
  }

  // The script type of the desktop: its files, its line in mimeapps.list, the database.
  void UndoMimeType(const LoggedAction& action) {
    for (const std::string& file : action.Facts("FILE")) {
      RemoveLeftBeside(file);
      platform::DeleteFile(file);
    }
    std::vector<std::string> parts = action.Parts();
    if (auto mimeapps = action.Fact("MIMEAPPS"); mimeapps && parts.size() >= 2) {
      if (auto text = platform::ReadFile(*mimeapps)) {
        std::string kept;
        bool entries = false;
        for (const std::string& line : Split(*text, "\n")) {
          if (line.empty()) continue;
          std::string trimmed = Trim(line);
          // A line goes only if it is for this type and names this desktop entry. With the parts
          // "text/x-a" and "a.desktop", the line "text/x-a=a.desktop" is dropped and
          // "text/x-a=b.desktop" stays.
          if (StartsWithNoCase(trimmed, parts[0] + "=") &&
              trimmed.find(parts[1]) != std::string::npos)
            continue;
          // Section headings do not count as entries, so a file left with only "[...]" lines is
          // treated as empty.
          if (!trimmed.empty() && trimmed[0] != '[') entries = true;
          kept += line + "\n";
        }
        // The file is deleted only if setup recorded that it was not there before. A missing fact
        // does not equal "0", so the file is then rewritten and kept.
        if (!entries && action.Fact("EXISTED") == "0")
          platform::DeleteFile(*mimeapps);
        else
          platform::WriteFileAtomic(*mimeapps, kept);
      }
    }
    if (auto database = action.Fact("DATABASE")) {
      // A database this installation made, with no package left in it, is all generated: it
      // goes. Otherwise it is brought up to date without the type.
      std::vector<std::string> created = action.Facts("CREATED");
      bool made = std::find(created.begin(), created.end(), *database) != created.end();
      std::error_code ignored;
      // If the packages folder cannot be read, is_empty returns false and the database is kept and
      // updated.
      if (made && std::filesystem::is_empty(*database + "/packages", ignored)) {
        std::filesystem::remove_all(*database, ignored);
        // After a setup that was killed, the database update it had started may still be
        // writing: what it writes after this goes too.
        for (int i = 0; temp_mode_ && i < 20; ++i) {
          platform::Sleep(0.1);
          if (platform::FolderExists(*database)) std::filesystem::remove_all(*database, ignored);
        }
      } else if (platform::FolderExists(*database)) {
        std::string error;
        platform::RunWithInput("update-mime-database", {*database}, "", error);
      }
    }
  }

  // Files written beside this one and renamed into place (".NAME.<...>.tmp") that a setup
  // killed meanwhile left behind.
  void RemoveLeftBeside(const std::string& path) {
    std::string host = platform::HostPath(path);
    size_t slash = host.find_last_of('/');
    // A path without a slash names no folder to search.
    if (host.empty() || slash == std::string::npos) return;
    std::string folder = host.substr(0, slash + 1), name = host.substr(slash + 1);
    // For "/a/b.dll" this lists "/a/.b.dll.*.tmp". The hidden flag is needed because these names
    // begin with a dot.
    for (const std::string& entry : platform::ListFolder(folder + "." + name + ".*.tmp", platform::kHidden))
      platform::DeleteFile(folder + entry);
  }

  void UndoFile(const LoggedAction& action, const std::string& key, const std::string& path) {
    RemoveLeftBeside(path);
    auto existed = action.Fact("EXISTED");
    // An unfinished copy over an older file may not have replaced it yet, so only a file recorded
    // as new is deleted; a missing record keeps the file as well.
    if (action.status == ActionStatus::kOpen) {
      // Begun, not finished: the file is ours only when it was not there before.
      if (existed == "0") platform::DeleteFile(path);
      return;
    }
    if (key == "SharedFile" || key == "SystemFile") {
      if (SharedReferenceCount(path) > 0) return;  // another installation still counts it
      // A shared file is deleted without a question if the clean-up of an aborted setup finds it
      // was new, or if the options ask for unused shared files to go. Otherwise the user decides,
      // with No as the default button. Private and temporary files skip this block.
      bool ours = existed == "0" && temp_mode_;
      if (!ours && !options_.remove_unused_shared) {
        int answer = AskUser(ResourceText(3004, {{"|1", path}}),
                             kYesNo | kQuestion | kDefaultButton2, State().dialog_title);
        if (answer != kYes) return;
      }
    }
    platform::DeleteFile(path);
  }

  void UndoValue(const LoggedAction& action, const std::string& key_name,
                 const std::string& value_name) {
    auto key = SplitKeyName(key_name);
    if (!key) return;
    auto [root, path] = *key;
    // Restoring the old number would lose what other products added meanwhile, so the present
    // count is lowered: 3 becomes 2, and 1 becomes 0, which deletes the value. An unfinished
    // action is left alone, as its increase may never have been written.
    if (EndsWithNoCase(path, "\\SharedDLLs")) {
      // A reference count: one less, whatever other installations added since.
      if (action.status != ActionStatus::kCommitted) return;
      int count = SharedReferenceCount(value_name) - 1;
      if (count <= 0) {
        hive_->DeleteValue(root, path, value_name);
      } else {
        std::string bytes(4, '\0');
        // Stored lowest byte first, as SetNumberLogged does: 2 becomes 02 00 00 00.
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((count >> (8 * i)) & 0xFF);
        hive_->SetValue(root, path, {value_name, platform::kRegDword, bytes});
      }
      return;
    }
    // A value that was new is deleted and one that was there gets its old content back. With
    // neither fact recorded, it stays as it is.
    auto existed = action.Fact("EXISTED");
    if (existed == "0") {
      hive_->DeleteValue(root, path, value_name);
    } else if (auto previous = action.Fact("PREVIOUS")) {
      // Splits what SetLogged recorded: "4:01000000" gives type 4 and the bytes 01 00 00 00. Text
      // without a colon is ignored.
      size_t colon = previous->find(':');
      if (colon == std::string::npos) return;
      hive_->SetValue(root, path,
                      {value_name, static_cast<std::uint32_t>(std::stoul(previous->substr(0, colon))),
                       Unhex(previous->substr(colon + 1))});
    }
  }

  void UndoKey(const LoggedAction& action, const std::string& base, const std::string& subkey) {
    // A missing fact also ends here, so a key is deleted only on a clear record that setup made
    // it.
    if (action.Fact("EXISTED") != "0") return;  // the key was there before
    auto key = SplitKeyName(subkey.empty() ? base : base + "\\" + subkey);
    if (!key) return;
    auto [root, path] = *key;
    // The action's own key goes whether or not anything is in it; only the shared containers have
    // to be empty.
    if (!SharedContainer(path) || KeyEmpty(hive_, root, path)) hive_->DeleteKey(root, path);
    // The levels above it that this action made, innermost first, when nothing else is in them.
    std::vector<std::string> created = action.Facts("CREATED");
    // Innermost first lets each parent become empty in turn: with A and A\B recorded, deleting A\B
    // makes A ready to go. A level that holds anything else stays, and so does everything above
    // it.
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
      auto level = SplitKeyName(*it);
      if (!level || level->second.empty()) continue;
      if (hive_->KeyExists(level->first, level->second) &&
          KeyEmpty(hive_, level->first, level->second))
        hive_->DeleteKey(level->first, level->second);
    }
  }

  void RemoveFolders(const LoggedAction& action) {
    std::vector<std::string> parts = action.Parts();
    // A setup killed while it replaced a file there leaves that write's temporary behind.
    if (action.key == "CreateDir" && !parts.empty()) {
      // Done before RemoveFolder, so that a leftover temporary does not keep the folder occupied.
      platform::RemoveStaleTemporaries(parts[0]);
      platform::RemoveFolder(parts[0]);
    }
    if (action.key == "ShellFolder" && !parts.empty()) {
      platform::RemoveStaleTemporaries(ProgramsFolderPath() + parts[0]);
      platform::RemoveFolder(ProgramsFolderPath() + parts[0]);
    }
    std::vector<std::string> created = action.Facts("CREATED");
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
      // Registry actions use the same fact for the keys they made; UndoKey has dealt with those,
      // and they must not be taken for folder names.
      if (StartsWithNoCase(*it, "HKEY_")) continue;
      platform::RemoveStaleTemporaries(*it);
      platform::RemoveFolder(*it);
    }
  }

  // Kept by reference, so the options must outlive the object. RunRemoval meets this by finishing
  // the run within one expression.
  const RemovalOptions& options_;
  RegistryHive* hive_ = nullptr;
  bool temp_mode_ = false;
  std::string entry_;
  std::string display_name_;
};

}  // namespace

// Accepts two-character switches with "-" or "/" in either case, with a value as the next argument
// where one is needed. The first error ends the parsing, with its text in error if the caller gave
// one.
std::optional<RemovalOptions> ParseRemovalArguments(const std::vector<std::string>& args,
                                                    std::string* error) {
  RemovalOptions options;
  auto fail = [&](const std::string& why) -> std::optional<RemovalOptions> {
    if (error) *error = why;
    return std::nullopt;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg.empty()) continue;
    if (arg.size() != 2 || (arg[0] != '-' && arg[0] != '/'))
      return fail("unknown argument \"" + arg + "\"");
    // tolower needs a non-negative value, hence the step through unsigned char.
    char option = static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));
    // Moves i on, so the loop does not read the value as a switch; even a value that begins with
    // "-" is taken as it is.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (option == 'n') {
      auto v = value();
      if (!v || v->empty()) return fail("-n needs the installation log");
      options.log_path = *v;
    } else if (option == 's') {
      auto v = value();
      if (!v) return fail("/s needs the message file");
      options.silent = true;
      options.message_file = *v;
    } else if (option == 'q') {
      options.status = true;
    } else if (option == 'e') {
      auto v = value();
      // The range is tested on the number before it is cut to an int, so a huge value is refused
      // instead of overflowing.
      if (!v || !IsNumeric(*v) || Val(*v) < 1 || Val(*v) > 3)
        return fail("-e needs a mode of 1, 2 or 3");
      options.mode = static_cast<int>(Val(*v));
    } else if (option == 'f') {
      options.force = true;
    } else if (option == 'w') {
      auto v = value();
      if (!v || !IsNumeric(*v) || Val(*v) < 1) return fail("-w needs a process id");
      options.wait_pid = static_cast<long long>(Val(*v));
    } else if (option == 'y') {
      options.remove_unused_shared = true;
    } else {
      return fail("unknown argument \"" + arg + "\"");
    }
  }
  // Checked after the loop because -n may stand anywhere among the arguments.
  if (options.log_path.empty()) return fail("no installation log given (-n \"LOG\")");
  return options;
}

int RunRemoval(const RemovalOptions& options) { return Removal(options).Run(); }

}  // namespace quillora::setup
