// The settings store over the registry hive of QUILLORA_HOME.
//
// A setting is a REG_SZ value written with its terminating zero, as the settings store on
// Windows writes it. Reads are tolerant: a value with or without the zero gives the same text, a
// REG_EXPAND_SZ reads like REG_SZ, a REG_DWORD (as a .reg file may set one) gives its decimal
// digits, and any other type reads as missing.
#include "platform/settings.h"

#include <cstdio>
#include <cstring>

#include "platform/registry_hive.h"

namespace quillora::platform {
namespace {

std::optional<std::string> AsText(const RegValue& value) {
  switch (value.type) {
    case kRegSz:
    case kRegExpandSz: {
      std::string text = value.data;
      if (auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
      return text;
    }
    case kRegDword:
      if (value.data.size() == 4) {
        std::uint32_t n = 0;
        std::memcpy(&n, value.data.data(), 4);  // little-endian, as the hive stores it
        return std::to_string(static_cast<std::int32_t>(n));
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void SayLost(const char* what) {
  static bool said = false;
  if (!said) {
    std::fprintf(stderr, "settings store: %s was not saved\n", what);
    said = true;
  }
}

}  // namespace

std::string SettingsKey(std::string_view application, std::string_view section) {
  std::string key = "Software\\VB and VBA Program Settings\\";
  key += application;
  key += '\\';
  key += section;
  return key;
}

std::string GetSetting(std::string_view application, std::string_view section, std::string_view key,
                       std::string_view default_value) {
  RegistryHive* hive = RegistryHive::Default();
  if (!hive) return std::string(default_value);
  auto value = hive->GetValue(RootKey::kCurrentUser, SettingsKey(application, section), key);
  if (!value) return std::string(default_value);
  auto text = AsText(*value);
  return text ? *text : std::string(default_value);
}

void SaveSetting(std::string_view application, std::string_view section, std::string_view key,
                 std::string_view value) {
  RegistryHive* hive = RegistryHive::Default();
  if (!hive) return SayLost("a setting");
  RegValue v{std::string(key), kRegSz, std::string(value)};
  v.data.push_back('\0');
  if (hive->SetValueCreating(RootKey::kCurrentUser, SettingsKey(application, section), v) !=
      kErrorSuccess) {
    SayLost("a setting");
  }
}

void DeleteSetting(std::string_view application, std::string_view section, std::string_view key) {
  RegistryHive* hive = RegistryHive::Default();
  if (!hive) return;
  std::string path = SettingsKey(application, section);
  if (key.empty()) {
    hive->DeleteKey(RootKey::kCurrentUser, path);
  } else {
    hive->DeleteValue(RootKey::kCurrentUser, path, key);
  }
}

std::vector<std::pair<std::string, std::string>> GetAllSettings(std::string_view application,
                                                                std::string_view section) {
  std::vector<std::pair<std::string, std::string>> out;
  RegistryHive* hive = RegistryHive::Default();
  if (!hive) return out;
  for (const RegValue& v : hive->Values(RootKey::kCurrentUser, SettingsKey(application, section))) {
    if (auto text = AsText(v)) out.emplace_back(v.name, std::move(*text));
  }
  return out;
}

bool TestAndSetSetting(std::string_view application, std::string_view section, std::string_view key,
                       std::string_view value) {
  RegistryHive* hive = RegistryHive::Default();
  if (!hive) return false;
  return hive->TestAndSet(RootKey::kCurrentUser, SettingsKey(application, section), key, value);
}

}  // namespace quillora::platform
