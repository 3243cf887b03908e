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

std::string& LastFailure() {
  static std::string failure;
  return failure;
}

// A failed write: its reason kept for SettingsError and said on stderr, once for as long as the
// same failure repeats.
bool Failed(std::string_view what, std::string_view section, std::string_view key,
            RegistryHive* hive) {
  std::string why = hive ? hive->LastError() : "the registry database cannot be opened";
  if (why.empty()) why = "the registry database cannot be written";
  // A name past the registry's limits is shown by its start only.
  auto shown = [](std::string_view name) {
    constexpr size_t kMostShown = 60;
    if (name.size() <= kMostShown) return std::string(name);
    size_t cut = kMostShown;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut)) + "...";
  };
  std::string line = "settings store: cannot " + std::string(what) + " " + shown(section);
  if (!key.empty()) line += "\\" + shown(key);
  line += ": " + why;
  static std::string said;
  if (line != said) {
    std::fprintf(stderr, "%s\n", line.c_str());
    said = line;
  }
  LastFailure() = why;
  return false;
}

bool Succeeded() {
  LastFailure().clear();
  return true;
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

bool SaveSetting(std::string_view application, std::string_view section, std::string_view key,
                 std::string_view value) {
  RegistryHive* hive = RegistryHive::Default();
  if (!hive) return Failed("save", section, key, hive);
  RegValue v{std::string(key), kRegSz, std::string(value)};
  v.data.push_back('\0');
  if (hive->SetValueCreating(RootKey::kCurrentUser, SettingsKey(application, section), v) !=
      kErrorSuccess) {
    return Failed("save", section, key, hive);
  }
  return Succeeded();
}

bool DeleteSetting(std::string_view application, std::string_view section, std::string_view key) {
  RegistryHive* hive = RegistryHive::Default();
  if (!hive) return Failed("delete", section, key, hive);
  std::string path = SettingsKey(application, section);
  bool done = key.empty() ? hive->DeleteKey(RootKey::kCurrentUser, path)
                          : hive->DeleteValue(RootKey::kCurrentUser, path, key);
  return done ? Succeeded() : Failed("delete", section, key, hive);
}

std::uint64_t SettingsGeneration() {
  static std::uint64_t unopened = 0;
  RegistryHive* hive = RegistryHive::Default();
  // A store that cannot be opened tells nothing: a number no hive gives (they count up from 1,
  // these down from the top).
  if (!hive) return ~std::uint64_t{0} - ++unopened;
  return hive->Generation();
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

TestAndSetOutcome TestAndSetSetting(std::string_view application, std::string_view section,
                                    std::string_view key, std::string_view value) {
  RegistryHive* hive = RegistryHive::Default();
  if (!hive) {
    Failed("save", section, key, hive);
    return TestAndSetOutcome::kFailed;
  }
  auto outcome =
      hive->TestAndSet(RootKey::kCurrentUser, SettingsKey(application, section), key, value);
  if (outcome == TestAndSetOutcome::kFailed) {
    Failed("save", section, key, hive);
  } else {
    Succeeded();
  }
  return outcome;
}

bool SettingsTransaction(const std::function<bool()>& body) {
  RegistryHive* hive = RegistryHive::Default();
  if (!hive) return Failed("store", "changed settings", "", hive);
  bool body_said_yes = false;
  bool stored = hive->Transaction([&] { return body_said_yes = body(); });
  if (!stored && body_said_yes) return Failed("store", "changed settings", "", hive);
  return stored;
}

std::string SettingsError() { return LastFailure(); }

bool CompactSettings() {
  RegistryHive* hive = RegistryHive::Default();
  return hive && hive->Checkpoint();
}

}  // namespace quillora::platform
