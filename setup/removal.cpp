// The removal program's work: every action of the log undone, newest first, folders last.
#include "setup/removal.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/file_copy.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/private_files.h"
#include "platform/process.h"
#include "platform/registry_hive.h"
#include "platform/settings.h"
#include "platform/shell.h"
#include "platform/system_folders.h"
#include "regedit_module/regedit.h"
#include "setup/bootstrap.h"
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

// Whether a file action's file was written by the installation (and is therefore its to take):
// copied ("new file copied"), written by setup itself, or made where nothing was. A file setup
// found up to date and left as it was belongs to whoever put it there.
bool WrittenBySetup(const LoggedAction& action, std::string_view copied_note) {
  if (action.Fact("WRITTEN") == "1") return true;
  for (const std::string& note : action.notes)
    if (note == copied_note) return true;
  return action.Fact("EXISTED") == "0" && action.notes.empty();
}

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
}

// The folders an installation makes and writes in (host paths, no trailing "/"): the folder of
// its log (the program folder, or a setup's private temporary folder), the root path setup
// saved, the Windows and system folders, the Start-menu Programs folder and SendTo, Common
// Files, the desktop's MIME folders and the user's ~/.local/bin; and the one file it edits
// outside them, mimeapps.list.
std::vector<std::string> InstallationFolders(const std::string& log_host) {
  std::vector<std::string> folders;
  auto add = [&](const std::string& path) {
    std::string host = WithoutTrailingSlash(platform::HostPath(path));
    if (host.size() > 1 && host[0] == '/') folders.push_back(host);
  };
  add(FolderOf(log_host));
  std::string root = platform::GetSetting(platform::kApplication, "General", "RootPath", "");
  if (!root.empty()) add(root);
  add(platform::WindowsFolder());
  add(platform::SystemFolder());
  add(ProgramsFolderPath());
  const std::string shell = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  std::string send_to = Regedit::ReadValue(shell, Regedit::HKEY_CURRENT_USER, "SendTo");
  if (!send_to.empty() && send_to.back() == '\0') send_to.pop_back();
  if (!send_to.empty()) add(send_to);
  std::string common = Regedit::ReadValue("SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                          Regedit::HKEY_LOCAL_MACHINE, "CommonFilesDir");
  if (!common.empty() && common.back() == '\0') common.pop_back();
  if (!common.empty()) add(common);
  add(DesktopDataFolder() + "/mime");
  add(DesktopDataFolder() + "/applications");
  add(DesktopDataFolder() + "/icons");
  add(DesktopConfigFolder() + "/mimeapps.list");
  add(UserProgramsFolder());
  // The join of split files, in the temporary folder.
  std::string temp = platform::GetEnv("TMP");
  if (!temp.empty()) add(WithoutTrailingSlash(platform::HostPath(temp)) + "/JOINTEMP.CCT");
  return folders;
}

class Removal {
 public:
  explicit Removal(const RemovalOptions& options) : options_(options) {}

  int Run() {
    if (options_.wait_pid > 0) WaitForSetup();
    // One setup or removal at a time for a user: a setup that ended a moment ago may still be
    // letting go; one that runs is not to be taken apart under it.
    bool waits = options_.wait_pid > 0 || options_.mode != 0;
    platform::FileLock lock(SetupLockPath(), waits ? 60 : 2);
    if (!lock.locked()) {
      std::cerr << "qlremove: a setup or another removal of Quillora is running for this user ("
                << SetupLockPath() << "); run the removal again when it has finished\n";
      return 1;
    }
    return CleanUp();
  }

  // The removal itself, with the lock of the setups held by the caller.
  int CleanUp() {
    SetupState& state = State();
    state.silent = options_.silent;
    state.message_file = options_.message_file;
    state.status_mode = options_.status;
    state.title = ResourceText(3000);
    state.dialog_title = ResourceText(3000);
    temp_mode_ = options_.mode != 0;
    std::string error;
    // After a setup that ended before it began its log there is nothing to clean up.
    if (temp_mode_ && !platform::FileExists(options_.log_path)) return 0;
    auto log = ReadInstallationLog(options_.log_path, &error, temp_mode_);
    if (!log) {
      std::cerr << "qlremove: " << error << "; nothing was removed\n";
      return 1;
    }
    hive_ = RegistryHive::Default();
    if (!hive_) return 1;
    if (!temp_mode_) ClearStaleSetups();
    log_host_ = platform::HostPath(options_.log_path);
    folders_ = InstallationFolders(log_host_);
    FindEntry();
    // An installation log that neither a removal entry nor the saved root path of this state
    // folder names was installed for another state folder (QUILLORA_HOME): taken back from
    // here, its files would go and its registry entries, menu entries and removal entry would
    // stay behind. -f removes it all the same.
    std::string saved_root =
        platform::GetSetting(platform::kApplication, "General", "RootPath", "");
    bool ours = !entry_.empty() ||
                (!saved_root.empty() &&
                 WithoutTrailingSlash(platform::HostPath(saved_root)) == FolderOf(log_host_));
    if (!temp_mode_ && !ours && !options_.force) {
      std::cerr << "qlremove: no installation of the state folder " << platform::QuilloraHome()
                << " was registered with " << options_.log_path
                << "; nothing was removed.  Run it with QUILLORA_HOME set to the state folder it "
                   "was installed for (as the \"Remove\" menu entry does), or add -f to remove it "
                   "all the same\n";
      return 1;
    }
    if (!temp_mode_ && AskUser(ResourceText(3001, {{"|1", display_name_}}), kYesNo | kQuestion,
                               state.dialog_title) != kYes)
      return 2;
    platform::DriveTableSnapshot drives;
    Written(*log);
    // Everything but folders, newest first; the removal program itself last of all, once its
    // entry is gone, so that no entry is ever left pointing at a program that is not there.
    std::string self = platform::ProgramFolder() + "/" + SelfName();
    std::vector<const LoggedAction*> deferred;
    for (auto it = log->actions.rbegin(); it != log->actions.rend(); ++it) {
      if (!Applies(*it)) continue;
      if (IsFileKey(it->key) && !it->Parts().empty() &&
          platform::HostPath(it->Parts()[0]) == self) {
        deferred.push_back(&*it);
        continue;
      }
      Undo(*it);
    }
    RemoveEntry();
    // A setup killed while it wrote a shortcut or the removal entry leaves that write's
    // temporary in the Programs folder.
    RemoveBelowFolders(WithoutTrailingSlash(platform::HostPath(ProgramsFolderPath())), true);
    Remove(log_host_, "the log");
    for (const LoggedAction* action : deferred) Undo(*action);
    for (auto it = log->actions.rbegin(); it != log->actions.rend(); ++it)
      if (Applies(*it)) RemoveFolders(*it);
    if (!refused_.empty()) {
      std::string list;
      for (const std::string& line : refused_) list += "\n" + line;
      std::cerr << "qlremove: left alone, as no part of what this installation made:" << list
                << "\n";
      AskUser(ResourceText(3005) + list, kOkOnly | kExclamation, state.dialog_title);
    }
    if (!temp_mode_)
      AskUser(ResourceText(3002, {{"|1", display_name_}}), kOkOnly | kInformation,
              state.dialog_title);
    return refused_.empty() ? 0 : 1;
  }

 private:
  static bool IsFileKey(std::string_view key) {
    return key == "PrivateFile" || key == "SystemFile" || key == "SharedFile" || key == "TempFile";
  }

  static std::string SelfName() { return "qlremove"; }

  // A removal takes back what was done; after an aborted setup, also what was begun.
  bool Applies(const LoggedAction& action) const {
    // Actions of any other status are passed over. An open action is thus skipped in mode 0 and
    // undone in mode 2.
    if (action.status == ActionStatus::kCommitted) return true;
    return temp_mode_ && action.status == ActionStatus::kOpen;
  }

  // The files this log records as written by the installation: only those may be
  // self-registered and unregistered again.
  void Written(const InstallationLog& log) {
    for (const LoggedAction& action : log.actions)
      if (IsFileKey(action.key) && action.status == ActionStatus::kCommitted &&
          !action.Parts().empty() && WrittenBySetup(action, ResourceText(2001)))
        written_.push_back(platform::HostPath(action.Parts()[0]));
  }

  void WaitForSetup() {
    // Waits at most 1200 * 0.1 = 120 seconds and then goes on even if setup still runs. An empty
    // token means no wait at all.
    std::string token = platform::ProcessToken(static_cast<int>(options_.wait_pid));
    for (int i = 0; i < 1200 && !token.empty() && platform::ProcessRunning(token); ++i)
      platform::Sleep(0.1);
  }

  // Where a path lies among the installation's folders: the folder and the rest below it;
  // nullopt (and the entry named as refused) when it lies in none of them, or is no plain path.
  std::optional<std::pair<std::string, std::string>> Place(const std::string& path,
                                                           const std::string& what) {
    std::string host = WithoutTrailingSlash(platform::HostPath(path));
    bool plain = host.size() > 1 && host[0] == '/';
    for (const std::string& part : Split(host, "/"))
      if (part == "." || part == "..") plain = false;
    if (plain) {
      const std::string* best = nullptr;
      for (const std::string& folder : folders_)
        if ((host == folder || StartsWith(host, folder + "/")) &&
            (!best || folder.size() > best->size()))
          best = &folder;
      if (best) {
        std::string rest = host.size() > best->size() ? host.substr(best->size() + 1) : "";
        return std::make_pair(*best, rest);
      }
    }
    refused_.push_back(what + " \"" + path + "\"");
    return std::nullopt;
  }

  // Removes a file or an empty folder the installation made, never through a link.
  void Remove(const std::string& path, const std::string& what) {
    auto place = Place(path, what);
    if (!place) return;
    if (place->second.empty()) {
      platform::RemoveBelow(place->first, "");
      return;
    }
    if (platform::RemoveBelow(place->first, place->second) == platform::Removed::kThroughLink)
      refused_.push_back(what + " \"" + path + "\" (a link stands on its way)");
  }

  // A folder the installation made: when empty it goes (a link put in its place goes itself),
  // with what setups killed meanwhile left in it. A folder above the installation's own (the
  // parents setup made for the program folder) is taken only when empty too.
  void RemoveFolder(const std::string& path) {
    std::string host = WithoutTrailingSlash(platform::HostPath(path));
    for (const std::string& folder : folders_)
      if (StartsWith(folder, host + "/")) {
        platform::RemoveBelow(host, "");
        return;
      }
    auto place = Place(path, "CreateDir");
    if (!place) return;
    RemoveBelowFolders(place->first + (place->second.empty() ? "" : "/" + place->second), true);
    platform::RemoveBelow(place->first, place->second);
  }

  // Temporaries a killed setup left beside files in a folder (never through a link).
  void RemoveBelowFolders(const std::string& file_or_folder, bool is_folder) {
    std::string folder = is_folder ? file_or_folder : FolderOf(file_or_folder);
    for (const std::string& root : folders_) {
      if (folder != root && !StartsWith(folder, root + "/")) continue;
      std::string relative = folder.size() > root.size() ? folder.substr(root.size() + 1) : "";
      std::string level = root;
      bool linked = platform::IsLink(level);
      for (const std::string& part : Split(relative, "/")) {
        if (linked || part.empty()) break;
        level += "/" + part;
        linked = platform::IsLink(level);
      }
      if (!linked) platform::RemoveStaleTemporaries(folder);
      return;
    }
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
    size_t hash = entry_.find('#');
    if (hash != std::string::npos) Remove(RemovalEntryPath(entry_.substr(hash + 1)), "ShellLink");
    hive_->DeleteKey(RootKey::kLocalMachine, std::string(kUninstallKey) + "\\" + entry_);
  }

  void Undo(const LoggedAction& action) {
    const std::string& key = action.key;
    std::vector<std::string> parts = action.Parts();
    for (const std::string& temp : action.Facts("TEMP")) Remove(temp, "TEMP");
    if (IsFileKey(key)) {
      if (!parts.empty()) UndoFile(action, key, parts[0]);
    } else if (key == "RegValue") {
      if (parts.size() >= 2) UndoValue(action, parts[0], parts[1]);
    } else if (key == "RegKey") {
      if (parts.size() >= 2) UndoKey(action, parts[0], parts[1]);
    } else if (key == "DllSelfRegister" || key == "ExeSelfRegister") {
      if (parts.empty()) return;
      // Only a component this very installation put in place is asked to unregister itself.
      std::string host = platform::HostPath(parts[0]);
      if (std::find(written_.begin(), written_.end(), host) == written_.end() ||
          !Place(parts[0], key)) {
        if (std::find(written_.begin(), written_.end(), host) == written_.end())
          refused_.push_back(key + " \"" + parts[0] + "\" (not installed by this setup)");
        return;
      }
      if (!platform::FileExists(parts[0])) return;
      if (key == "DllSelfRegister")
        DLLSelfUnregister(parts[0]);
      else
        platform::StartProgram(parts[0], {"/UNREGSERVER"}, 7, true);
    } else if (key == "MimeType") {
      UndoMimeType(action);
    } else if (key == "ShellLink") {
      if (parts.size() >= 2) {
        std::string folder = parts[0].empty() ? "" : parts[0] + "\\";
        std::string link = ProgramsFolderPath() + folder + ReplaceAll(parts[1], "/", "-") + ".lnk";
        std::string host = platform::HostPath(link);
        // "X.lnk" stands for the desktop entry "X.desktop".
        if (EndsWith(host, ".lnk")) host = host.substr(0, host.size() - 4) + ".desktop";
        Remove(std::filesystem::path(host).lexically_normal().string(), "ShellLink");
      }
    }
    // Type libraries, remote registrations and Program Manager items leave nothing here.
  }

  // The script type of the desktop: its files, its line in mimeapps.list, the database.
  void UndoMimeType(const LoggedAction& action) {
    const std::string data = DesktopDataFolder(), config = DesktopConfigFolder();
    const std::string xml = data + "/mime/packages/quillora-script.xml";
    const std::string entry = data + "/applications/quilsa.desktop";
    for (const std::string& file : action.Facts("FILE")) {
      // Only the two files the script type is made of.
      if (platform::HostPath(file) != xml && platform::HostPath(file) != entry) {
        refused_.push_back("MimeType FILE \"" + file + "\"");
        continue;
      }
      RemoveBelowFolders(platform::HostPath(file), false);
      Remove(file, "MimeType FILE");
    }
    std::vector<std::string> parts = action.Parts();
    if (auto mimeapps = action.Fact("MIMEAPPS"); mimeapps && parts.size() >= 2) {
      if (platform::HostPath(*mimeapps) != config + "/mimeapps.list") {
        refused_.push_back("MimeType MIMEAPPS \"" + *mimeapps + "\"");
      } else if (platform::IsLink(*mimeapps)) {
        refused_.push_back("MimeType MIMEAPPS \"" + *mimeapps + "\" (a link)");
      } else if (auto text = platform::ReadFile(*mimeapps)) {
        std::string kept;
        bool entries = false;
        for (const std::string& line : Split(*text, "\n")) {
          if (line.empty()) continue;
          std::string trimmed = Trim(line);
          if (StartsWithNoCase(trimmed, parts[0] + "=") &&
              trimmed.find(parts[1]) != std::string::npos)
            continue;
          if (!trimmed.empty() && trimmed[0] != '[') entries = true;
          kept += line + "\n";
        }
        if (!entries && action.Fact("EXISTED") == "0")
          Remove(*mimeapps, "MimeType MIMEAPPS");
        else
          platform::WriteFileAtomic(*mimeapps, kept);
      }
    }
    if (auto database = action.Fact("DATABASE")) {
      if (platform::HostPath(*database) != data + "/mime") {
        refused_.push_back("MimeType DATABASE \"" + *database + "\"");
        return;
      }
      // A database this installation made, with no package left in it, is all generated: it
      // goes. Otherwise it is brought up to date without the type.
      std::vector<std::string> created = action.Facts("CREATED");
      bool made = std::find(created.begin(), created.end(), *database) != created.end();
      std::error_code ignored;
      if (made && !platform::IsLink(*database) &&
          std::filesystem::is_empty(*database + "/packages", ignored)) {
        platform::RemoveTreeBelow(data, "mime");
        // After a setup that was killed, the database update it had started may still be
        // writing: what it writes after this goes too.
        for (int i = 0; temp_mode_ && i < 20; ++i) {
          platform::Sleep(0.1);
          if (platform::FolderExists(*database)) platform::RemoveTreeBelow(data, "mime");
        }
      } else if (platform::FolderExists(*database) && !platform::IsLink(*database)) {
        std::string error;
        platform::RunWithInput("update-mime-database", {*database}, "", error);
      }
    }
  }

  void UndoFile(const LoggedAction& action, const std::string& key, const std::string& path) {
    RemoveBelowFolders(platform::HostPath(path), false);
    RemoveLeftBeside(path);
    auto existed = action.Fact("EXISTED");
    if (action.status == ActionStatus::kOpen) {
      // Begun, not finished: the file is ours only when it was not there before.
      if (existed == "0") Remove(path, key);
      return;
    }
    // What setup found up to date and did not write stays: it is someone else's.
    if (!WrittenBySetup(action, ResourceText(2001))) return;
    if (key == "SharedFile" || key == "SystemFile") {
      if (SharedReferenceCount(path) > 0) return;  // another installation still counts it
      bool ours = existed == "0" && temp_mode_;
      if (!ours && !options_.remove_unused_shared) {
        int answer = AskUser(ResourceText(3004, {{"|1", path}}),
                             kYesNo | kQuestion | kDefaultButton2, State().dialog_title);
        if (answer != kYes) return;
      }
    }
    Remove(path, key);
  }

  // Files written beside this one and renamed into place (".NAME.<...>.tmp") that a setup
  // killed meanwhile left behind.
  void RemoveLeftBeside(const std::string& path) {
    std::string host = platform::HostPath(path);
    size_t slash = host.find_last_of('/');
    if (host.empty() || slash == std::string::npos) return;
    auto place = Place(FolderOf(host), "PrivateFile");
    if (!place) return;
    platform::RemoveMatchingBelow(place->first, place->second, "." + host.substr(slash + 1) + ".",
                                  ".tmp");
  }

  void UndoValue(const LoggedAction& action, const std::string& key_name,
                 const std::string& value_name) {
    auto key = SplitKeyName(key_name);
    if (!key) return;
    auto [root, path] = *key;
    if (EndsWithNoCase(path, "\\SharedDLLs")) {
      // A reference count: one less, whatever other installations added since.
      if (action.status != ActionStatus::kCommitted) return;
      int count = SharedReferenceCount(value_name) - 1;
      if (count <= 0) {
        hive_->DeleteValue(root, path, value_name);
      } else {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((count >> (8 * i)) & 0xFF);
        hive_->SetValue(root, path, {value_name, platform::kRegDword, bytes});
      }
      return;
    }
    auto existed = action.Fact("EXISTED");
    if (existed == "0") {
      hive_->DeleteValue(root, path, value_name);
    } else if (auto previous = action.Fact("PREVIOUS")) {
      size_t colon = previous->find(':');
      if (colon == std::string::npos || !IsNumeric(previous->substr(0, colon))) return;
      hive_->SetValue(root, path,
                      {value_name, static_cast<std::uint32_t>(Val(previous->substr(0, colon))),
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
    if (action.key == "CreateDir" && !parts.empty()) RemoveFolder(parts[0]);
    if (action.key == "ShellFolder" && !parts.empty())
      RemoveFolder(ProgramsFolderPath() + parts[0]);
    std::vector<std::string> created = action.Facts("CREATED");
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
      if (StartsWithNoCase(*it, "HKEY_")) continue;
      RemoveFolder(*it);
    }
  }

  const RemovalOptions& options_;
  RegistryHive* hive_ = nullptr;
  bool temp_mode_ = false;
  std::string log_host_;
  std::vector<std::string> folders_;
  std::vector<std::string> written_;
  std::vector<std::string> refused_;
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

int RunRemovalLocked(const RemovalOptions& options) { return Removal(options).CleanUp(); }

void ClearStaleSetups() {
  std::string temp = platform::HostPath(platform::GetEnv("TMP"));
  if (temp.empty()) return;
  for (const std::string& name :
       platform::ListFolder(temp + "/" + std::string(kTempFolderPrefix) + "*",
                            platform::kDirectory | platform::kHidden)) {
    std::string folder = WithoutTrailingSlash(temp) + "/" + name;
    // Only this user's own private folders, and only once the setup that made them is gone:
    // its bootstrap holds the folder's lock for as long as it runs.
    if (!platform::IsPrivateFolder(folder)) continue;
    std::string alive = folder + "/" + std::string(kAliveFileName);
    if (platform::IsLink(alive) || !platform::FileExists(alive)) continue;
    platform::FileLock lock(alive, 0);
    if (!lock.locked()) continue;
    std::string log = folder + "/" + std::string(kTempLogName);
    if (platform::FileExists(log) && !platform::IsLink(log)) {
      RemovalOptions options;
      options.log_path = log;
      options.silent = true;
      options.mode = 1;
      options.force = true;
      // The lock of the setups is held by the caller; the caller's own state stays its own.
      SetupState saved = State();
      Removal(options).CleanUp();
      State() = saved;
    }
    platform::RemoveTreeBelow(folder, "");
  }
}

}  // namespace quillora::setup
