// The per-user settings store: text settings by application, section and key.
//
// Kept in the registry hive under HKEY_CURRENT_USER
// "Software\VB and VBA Program Settings\<application>\<section>", one REG_SZ value per key, so a
// .reg file imported with regedit sets it from outside. A read that fails gives the default. A
// write that fails (a full disk, a read-only store) changes nothing already stored, says why in
// one line on stderr (the same line is not repeated until a write succeeds again) and returns
// false, so that a caller which depends on it (the lock between copies) can stop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry_hive.h"

namespace quillora::platform {

inline constexpr std::string_view kApplication = "Quillora";

/// The stored text, or default_value when the key is missing. A REG_SZ reads the same with or
/// without its terminating zero; a REG_DWORD set from outside reads as its decimal digits; a
/// value of another type reads as missing.
std::string GetSetting(std::string_view application, std::string_view section, std::string_view key,
                       std::string_view default_value = "");
/// False when the value could not be stored.
bool SaveSetting(std::string_view application, std::string_view section, std::string_view key,
                 std::string_view value);
/// Deletes one key; with an empty key, the whole section. Deleting what is absent is silent and
/// succeeds; false when the store could not be written.
bool DeleteSetting(std::string_view application, std::string_view section,
                   std::string_view key = "");
/// Every key of a section with its value, in the order the keys were first saved.
std::vector<std::pair<std::string, std::string>> GetAllSettings(std::string_view application,
                                                                std::string_view section);
/// A number that stays the same while no setting has changed, by this process or another, as
/// far as the store can tell without reading them; a new one otherwise (always, when the store
/// cannot be opened). What was worked out from settings may be kept while it stays.
std::uint64_t SettingsGeneration();
/// Atomically: when the key is missing or empty, saves value (kSet); otherwise changes nothing
/// (kHeld). kFailed when the store cannot be written, which is never a held key. Used for locks
/// between processes.
TestAndSetOutcome TestAndSetSetting(std::string_view application, std::string_view section,
                                    std::string_view key, std::string_view value);
/// Runs body so that the settings it saves and deletes are stored together when it returns true,
/// and none of them when it returns false. False also when they could not be stored.
bool SettingsTransaction(const std::function<bool()>& body);
/// Writes the store's log back into its database and empties it, so that values overwritten or
/// deleted (with their space zeroed) are gone from the files; false when it could not be done.
bool CompactSettings();
/// Why the last settings write that failed failed ("... database or disk is full"); "" when
/// none has.
std::string SettingsError();

/// The registry key path of a section: "Software\VB and VBA Program Settings\Quillora\General".
std::string SettingsKey(std::string_view application, std::string_view section);

}  // namespace quillora::platform
