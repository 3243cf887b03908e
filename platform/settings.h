// The per-user settings store: text settings by application, section and key.
//
// Kept in the registry hive under HKEY_CURRENT_USER
// "Software\VB and VBA Program Settings\<application>\<section>", one REG_SZ value per key, so a
// .reg file imported with regedit sets it from outside. Failures of the store are absorbed: a
// read gives the default, a write is lost (and said once on stderr).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora::platform {

inline constexpr std::string_view kApplication = "Quillora";

/// The stored text, or default_value when the key is missing. A REG_SZ reads the same with or
/// without its terminating zero; a REG_DWORD set from outside reads as its decimal digits; a
/// value of another type reads as missing.
std::string GetSetting(std::string_view application, std::string_view section, std::string_view key,
                       std::string_view default_value = "");
void SaveSetting(std::string_view application, std::string_view section, std::string_view key,
                 std::string_view value);
/// Deletes one key; with an empty key, the whole section. Deleting what is absent is silent.
void DeleteSetting(std::string_view application, std::string_view section,
                   std::string_view key = "");
/// Every key of a section with its value, in the order the keys were first saved.
std::vector<std::pair<std::string, std::string>> GetAllSettings(std::string_view application,
                                                                std::string_view section);
/// Atomically: when the key is missing or empty, saves value and returns true; otherwise
/// returns false and changes nothing. Used for locks between processes.
bool TestAndSetSetting(std::string_view application, std::string_view section, std::string_view key,
                       std::string_view value);

/// The registry key path of a section: "Software\VB and VBA Program Settings\Quillora\General".
std::string SettingsKey(std::string_view application, std::string_view section);

}  // namespace quillora::platform
