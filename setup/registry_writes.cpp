// The installer's registry writes: keys opened and created with their full names kept for the
// log, and text and number values written as log actions the removal program can take back.
#include <map>
#include <string>

#include "common/text.h"
#include "platform/registry_hive.h"
#include "setup/qlsetup.h"

namespace quillora::setup {
namespace {

// Keeps a table from handles to registry keys, so that a write needs only a handle and the log
// still gets the key's full name. Creating or opening a key records an entry, the text and number
// setters meet in SetLogged, and CloseKey drops the entry. Logged writes note the earlier state
// before they change anything, then commit or abort the action; the removal reads those facts to
// restore or delete.
struct OpenKey {
  platform::RootKey root;
  std::string path;  // below the root
  std::string name;  // the full name for the log
};

std::map<KeyHandle, OpenKey> g_keys;
// Starts at 1 because 0 stands for no key; SetLogged refuses it.
KeyHandle g_next_handle = 1;

bool IsRoot(KeyHandle handle) { return handle >= 0x80000000u && handle <= 0x80000003u; }

// Where a handle points: a predefined root or a key opened here.
std::optional<OpenKey> Lookup(KeyHandle handle) {
  if (IsRoot(handle)) {
    // The cast relies on the RootKey values being the same numbers as the predefined handles.
    auto root = static_cast<platform::RootKey>(handle);
    return OpenKey{root, "", platform::RootKeyName(root)};
  }
  auto it = g_keys.find(handle);
  if (it == g_keys.end()) return std::nullopt;
  return it->second;
}

std::string JoinKey(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  return std::string(a) + "\\" + std::string(b);
}

KeyHandle Record(const OpenKey& key) {
  // Numbers are not reused after CloseKey, and opening one key twice gives two independent
  // handles.
  KeyHandle handle = g_next_handle++;
  g_keys[handle] = key;
  return handle;
}

std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127. Unhex in the removal
  // reverses this text.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// The message of a failed write; in the no-dialog modes the run ends there.
void WriteFailed() {
  SetupState& state = State();
  AskUserLogged(ResourceText(462), kOkOnly | kExclamation, state.dialog_title);
  if (state.NoDialogs()) FinishSetup(kFinishFatal);
}

bool SetLogged(KeyHandle handle, std::string_view name, const platform::RegValue& value, bool log) {
  // Returns without a message or a log action; a failed CreateKeyLogged has already reported its
  // error.
  if (handle == 0) return false;
  auto key = Lookup(handle);
  platform::RegistryHive* hive = platform::RegistryHive::Default();
  if (log) {
    NewActionChecked(
        "RegValue", "\"" + (key ? key->name : std::string()) + "\", \"" + std::string(name) + "\"");
    if (key && hive) {
      // Must be read before SetValue overwrites it. A previous DWORD of 5 is logged as 4:05000000,
      // type first, then the bytes as stored.
      auto previous = hive->GetValue(key->root, key->path, name);
      AddActionFactChecked("EXISTED", previous ? "1" : "0");
      if (previous)
        AddActionFactChecked("PREVIOUS",
                             std::to_string(previous->type) + ":" + Hex(previous->data));
    }
  }
  bool ok = key && hive && hive->SetValue(key->root, key->path, value) == platform::kErrorSuccess;
  if (ok) {
    if (log) CommitActionChecked();
    return true;
  }
  // The removal passes over aborted actions, so a write that failed is not undone later.
  if (log) AbortActionChecked();
  WriteFailed();
  return false;
}

}  // namespace

bool CreateKeyLogged(KeyHandle root, std::string_view key, std::string_view subkey,
                     KeyHandle& handle) {
  // Without this, joining key and subkey would double the separator.
  if (!subkey.empty() && subkey.front() == '\\') subkey.remove_prefix(1);
  auto base = Lookup(root);
  std::string root_name = base ? base->name : "";
  std::string full = JoinKey(key, subkey);
  // An empty subkey means the key is created without a log action.
  bool logged = !subkey.empty();
  if (logged)
    NewActionChecked("RegKey", "\"" + root_name + "\\" + std::string(key) + "\", \"" +
                                   std::string(subkey) + "\"");
  platform::RegistryHive* hive = platform::RegistryHive::Default();
  bool ok = base && hive;
  if (ok) {
    std::string path = JoinKey(base->path, full);
    if (logged) {
      // The levels that are new, outermost first, so that the removal knows what it made.
      AddActionFactChecked("EXISTED", hive->KeyExists(base->root, path) ? "1" : "0");
      std::string level;
      // Has to run before CreateKey, or each level would seem to exist already. With only SOFTWARE
      // present, SOFTWARE\A\B logs SOFTWARE\A and then SOFTWARE\A\B, each behind its root name;
      // UndoKey walks them backwards.
      for (const std::string& part : Split(path, "\\")) {
        level = JoinKey(level, part);
        if (!hive->KeyExists(base->root, level))
          AddActionFactChecked("CREATED", platform::RootKeyName(base->root) + "\\" + level);
      }
    }
    ok = hive->CreateKey(base->root, path);
    if (ok) handle = Record({base->root, path, JoinKey(root_name, full)});
  }
  if (!ok) {
    if (logged) AbortActionChecked();
    AskUserLogged(ResourceText(462), kOkOnly | kExclamation, State().dialog_title);
    if (State().NoDialogs()) FinishSetup(kFinishFatal);
    return false;
  }
  if (logged) CommitActionChecked();
  return true;
}

bool SetTextLogged(KeyHandle handle, std::string_view name, std::string_view text, bool log) {
  // The stored data includes the terminating null, as REG_SZ expects.
  return SetLogged(handle, name,
                   platform::RegValue{std::string(name), platform::kRegSz,
                                      std::string(text) + std::string(1, '\0')},
                   log);
}

bool SetNumberLogged(KeyHandle handle, std::string_view name, std::int32_t number, bool log) {
  std::string bytes(4, '\0');
  auto bits = static_cast<std::uint32_t>(number);
  // Lowest byte first: 258 becomes 02 01 00 00. The unsigned copy gives negative numbers defined
  // bits, so -1 is four FF bytes.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return SetLogged(handle, name, platform::RegValue{std::string(name), platform::kRegDword, bytes},
                   log);
}

// Neither creates nor logs: a missing key gives false without a message and leaves the handle as
// it was.
bool OpenKeyNamed(KeyHandle root, std::string_view key, KeyHandle& handle) {
  auto base = Lookup(root);
  platform::RegistryHive* hive = platform::RegistryHive::Default();
  if (!base || !hive) return false;
  std::string path = JoinKey(base->path, key);
  if (!hive->KeyExists(base->root, path)) return false;
  handle = Record({base->root, path, JoinKey(base->name, key)});
  return true;
}

void CloseKey(KeyHandle handle) {
  // Erasing an unknown handle does nothing, so callers may close the 0 left by a failed create.
  if (!IsRoot(handle)) g_keys.erase(handle);
}

std::string KeyName(KeyHandle handle) {
  auto key = Lookup(handle);
  return key ? key->name : "";
}

}  // namespace quillora::setup
