// The Windows names of this platform's folders, and the registry values that point at them.
#include "platform/system_folders.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/registry_hive.h"

namespace quillora::platform {
namespace {

std::string XdgFolder(const char* variable, const char* fallback) {
  const char* set = std::getenv(variable);
  if (set && set[0] == '/') return set;
  return HomeFolder() + "/" + fallback;
}

// A text value as the system writes it: REG_SZ with its terminating zero.
RegValue Text(std::string name, const std::string& text) {
  return RegValue{std::move(name), kRegSz, text + std::string(1, '\0')};
}

}  // namespace

std::string WindowsFolder() { return WindowsPath(GetEnv("windir")); }

std::string SystemFolder() {
  std::string system = GetEnv("windir") + "/system32";
  CreateFolderPath(system);
  return WindowsPath(system);
}

bool EnsureSystemFolders() {
  RegistryHive* hive = RegistryHive::Default();
  if (!hive) return false;
  std::string data = XdgFolder("XDG_DATA_HOME", ".local/share");
  std::string config = XdgFolder("XDG_CONFIG_HOME", ".config");
  std::string home = QuilloraHome();
  const std::string programs = data + "/programs";
  const std::vector<std::pair<std::string, std::string>> machine = {
      {"ProgramFilesDir", programs},
      {"CommonFilesDir", programs + "/Common Files"},
  };
  const std::vector<std::pair<std::string, std::string>> shell = {
      {"Programs", data + "/applications"}, {"Startup", config + "/autostart"},
      {"SendTo", home + "/SendTo"},         {"Desktop", home + "/Desktop"},
      {"Start Menu", home + "/Start Menu"}, {"Personal", home + "/Personal"},
      {"Templates", home + "/Templates"},   {"Favorites", home + "/Favorites"},
      {"Recent", home + "/Recent"},
  };
  // The folders that stand in the state folder exist as they do on any machine; those in the
  // user's home (the applications and autostart folders) are the desktop's, made when needed.
  for (const auto& [name, folder] : shell)
    if (folder.rfind(home + "/", 0) == 0) CreateFolderPath(folder);
  // So do the Windows folder and the system folder in it.
  CreateFolderPath(GetEnv("windir") + "/system32");
  // Mapped before the transaction: the drive table is itself read from the registry.
  std::vector<std::pair<std::string, std::string>> machine_values, shell_values;
  for (const auto& [name, folder] : machine) machine_values.emplace_back(name, WindowsPath(folder));
  for (const auto& [name, folder] : shell) shell_values.emplace_back(name, WindowsPath(folder));
  const std::string machine_key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  const std::string shell_key =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  return hive->Transaction([&] {
    for (const auto& [name, folder] : machine_values) {
      if (hive->GetValue(RootKey::kLocalMachine, machine_key, name)) continue;
      if (hive->SetValueCreating(RootKey::kLocalMachine, machine_key, Text(name, folder)) !=
          kErrorSuccess)
        return false;
    }
    for (const char* sub : {"Uninstall", "SharedDLLs", "App Paths"})
      if (!hive->CreateKey(RootKey::kLocalMachine, machine_key + "\\" + sub)) return false;
    for (const auto& [name, folder] : shell_values) {
      if (hive->GetValue(RootKey::kCurrentUser, shell_key, name)) continue;
      if (hive->SetValueCreating(RootKey::kCurrentUser, shell_key, Text(name, folder)) !=
          kErrorSuccess)
        return false;
    }
    return true;
  });
}

}  // namespace quillora::platform
