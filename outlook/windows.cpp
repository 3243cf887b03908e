// The client's window and folders: starting and closing the client, folder windows, the folders
// chosen for the standard roles, keystrokes.
//
// The client's windows are its explorers (folder windows) and inspectors (item windows). A
// directory of the file system is shown by the desktop's file manager through the shell.
// Keystrokes go only to a desktop window that is the client's own: the one its desktop program
// ("qlmail desktop") draws for the window shown, found by that program's process and the
// window's name and checked against its title. Where the client draws no windows (no display, or
// its desktop program is not running) nothing is typed and the trace says why.
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "outlook/qloutlook.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/shell.h"
#include "platform/trace.h"
#include "resources/strings.h"

namespace quillora::outlook {
namespace {

// What the title of a folder's explorer window is.
constexpr std::string_view kCaptionTail = " - Microsoft Outlook";

// The roles offered by SelectDefaultFolder, as the settings keys that keep them.
constexpr std::string_view kRoles =
    "Calendar|Contacts|Inbox|Outbox|Sent Mail|Journal|Tasks|Trash|Notes";

// Closing a window that stays open would otherwise be tried for ever.
constexpr int kMostWindowsClosed = 10000;

// Seconds the confirmation of a chosen default folder stays up.
constexpr double kConfirmationWait = 3;

// Opens a file or directory of the file system with the desktop's file manager: maximized when
// the path holds no small letters, else in a normal window.
void OpenInFileManager(const std::string& path) {
  if (path.empty() || (!platform::FolderExists(path) && !platform::FileExists(path))) return;
  int style = path == UCase(path) ? platform::kMaximizedWindow : platform::kNormalWindow;
  platform::Trace("show folder (style " + std::to_string(style) + "): " + path);
  if (!platform::ShellOpen(path, "Open", style)) platform::Trace("could not open: " + path);
}

// The key names that braces may hold, with the X key each one stands for.
struct NamedKey {
  std::string_view name;
  std::string_view key;
};
constexpr NamedKey kNamedKeys[] = {
    {"BACKSPACE", "BackSpace"},
    {"BS", "BackSpace"},
    {"BKSP", "BackSpace"},
    {"BREAK", "Break"},
    {"CAPSLOCK", "Caps_Lock"},
    {"DELETE", "Delete"},
    {"DEL", "Delete"},
    {"DOWN", "Down"},
    {"END", "End"},
    {"ENTER", "Return"},
    {"ESC", "Escape"},
    {"HELP", "Help"},
    {"HOME", "Home"},
    {"INSERT", "Insert"},
    {"INS", "Insert"},
    {"LEFT", "Left"},
    {"NUMLOCK", "Num_Lock"},
    {"PGDN", "Page_Down"},
    {"PGUP", "Page_Up"},
    {"PRTSC", "Print"},
    {"RIGHT", "Right"},
    {"SCROLLLOCK", "Scroll_Lock"},
    {"TAB", "Tab"},
    {"UP", "Up"},
    {"ADD", "KP_Add"},
    {"SUBTRACT", "KP_Subtract"},
    {"MULTIPLY", "KP_Multiply"},
    {"DIVIDE", "KP_Divide"},
};

// X key names of the printable ASCII characters that are not letters or digits.
constexpr NamedKey kCharacterKeys[] = {
    {" ", "space"},      {"!", "exclam"},       {"\"", "quotedbl"},   {"#", "numbersign"},
    {"$", "dollar"},     {"%", "percent"},      {"&", "ampersand"},   {"'", "apostrophe"},
    {"(", "parenleft"},  {")", "parenright"},   {"*", "asterisk"},    {"+", "plus"},
    {",", "comma"},      {"-", "minus"},        {".", "period"},      {"/", "slash"},
    {":", "colon"},      {";", "semicolon"},    {"<", "less"},        {"=", "equal"},
    {">", "greater"},    {"?", "question"},     {"@", "at"},          {"[", "bracketleft"},
    {"\\", "backslash"}, {"]", "bracketright"}, {"^", "asciicircum"}, {"_", "underscore"},
    {"`", "grave"},      {"{", "braceleft"},    {"|", "bar"},         {"}", "braceright"},
    {"~", "asciitilde"}, {"\t", "Tab"},         {"\n", "Return"},     {"\r", "Return"},
};

// The X key for one character (a UTF-8 sequence): letters and digits as themselves, other
// characters by name or as "U" and their code point.
std::optional<std::string> CharacterKey(std::string_view character) {
  unsigned char c = static_cast<unsigned char>(character[0]);
  if (character.size() == 1 && std::isalnum(c)) return std::string(character);
  for (const auto& key : kCharacterKeys) {
    if (key.name == character) return std::string(key.key);
  }
  size_t length = character.size();
  if (c < 0x80 || length < 2) return std::nullopt;  // a control character, or not UTF-8
  unsigned code = 0;
  code = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < length; ++i) code = (code << 6) | (character[i] & 0x3F);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U%04X", code);
  return std::string(buffer);
}

// The length of the UTF-8 sequence that begins at text[i] (1 for a byte that begins none).
size_t SequenceLength(std::string_view text, size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (i + length > text.size()) return 1;
  for (size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

}  // namespace

std::optional<std::vector<std::string>> KeystrokesToKeys(std::string_view keys) {
  std::vector<std::string> strokes;
  std::string held;   // modifiers for the next key or group ("shift+ctrl+")
  std::string group;  // modifiers of the open group
  bool in_group = false;
  auto add = [&](const std::string& key, int times = 1) {
    std::string modifiers = in_group ? group : held;
    for (int i = 0; i < times; ++i) strokes.push_back(modifiers + key);
    held.clear();
  };
  for (size_t i = 0; i < keys.size();) {
    char c = keys[i];
    if (c == '+' || c == '^' || c == '%') {
      std::string_view modifier = c == '+' ? "shift+" : c == '^' ? "ctrl+" : "alt+";
      if (held.find(modifier) == std::string::npos) held += modifier;
      ++i;
    } else if (c == '(') {
      if (in_group) return std::nullopt;  // groups do not nest
      in_group = true;
      group = held;
      held.clear();
      ++i;
    } else if (c == ')') {
      if (!in_group) return std::nullopt;
      in_group = false;
      group.clear();
      held.clear();
      ++i;
    } else if (c == '~') {
      add("Return");
      ++i;
    } else if (c == '{') {
      // "{}}" names the closing brace itself; otherwise the name runs to the next "}".
      bool brace = keys.substr(i, 3) == "{}}";
      size_t close = brace ? i + 2 : keys.find('}', i + 1);
      if (close == std::string_view::npos || close == i + 1) return std::nullopt;
      std::string inside = brace ? "}" : std::string(keys.substr(i + 1, close - i - 1));
      int times = 1;
      size_t blank = inside.rfind(' ');
      if (blank != std::string::npos && blank > 0 && blank + 1 < inside.size()) {
        std::string count = inside.substr(blank + 1);
        if (count.find_first_not_of("0123456789") != std::string::npos || count.size() > 4) {
          return std::nullopt;
        }
        times = std::stoi(count);
        inside = inside.substr(0, blank);
      }
      std::optional<std::string> key;
      std::string upper = UCase(inside);
      for (const auto& named : kNamedKeys) {
        if (named.name == upper) key = std::string(named.key);
      }
      if (!key && upper.size() >= 2 && upper[0] == 'F' &&
          upper.find_first_not_of("0123456789", 1) == std::string::npos) {
        int number = std::stoi(upper.substr(1));
        if (number >= 1 && number <= 16) key = "F" + std::to_string(number);
      }
      if (!key && SequenceLength(inside, 0) == inside.size()) key = CharacterKey(inside);
      if (!key) return std::nullopt;
      add(*key, times);
      i = close + 1;
    } else if (c == '}') {
      return std::nullopt;
    } else {
      size_t length = SequenceLength(keys, i);
      auto key = CharacterKey(keys.substr(i, length));
      if (!key) return std::nullopt;
      add(*key);
      i += length;
    }
  }
  if (in_group) return std::nullopt;
  return strokes;
}

void QLOutlook::StartOutlook() {
  pim::FolderPtr root;
  if (calendar_) pim::Try([&] { root = calendar_->Parent(); });
  if (!root) return;
  pim::Try([&] { outlook_window_ = root->GetExplorer(pim::olFolderDisplayNormal); });
  if (outlook_window_) pim::Try([&] { outlook_window_->Display(); });
}

void QLOutlook::CloseOutlook() {
  // Unlike the other functions this one stops at its first failing step.
  if (!outlook_app_) return;
  if (!pim::Try([&] { outlook_window_ = outlook_app_->ActiveExplorer(); })) return;
  if (outlook_window_) {
    for (int closed = 0;; ++closed) {
      if (!pim::Try([&] { open_inspector_ = outlook_app_->ActiveInspector(); })) return;
      if (!open_inspector_) break;
      if (closed >= kMostWindowsClosed) return;
      if (!pim::Try([&] { open_inspector_->Close(pim::olPromptForSave); })) return;
    }
    for (int closed = 0; outlook_window_; ++closed) {
      if (closed >= kMostWindowsClosed) return;
      if (!pim::Try([&] { outlook_window_->Close(); })) return;
      if (!pim::Try([&] { outlook_window_ = outlook_app_->ActiveExplorer(); })) return;
    }
  }
  for (pim::FolderPtr* folder : {&sent_mail_, &inbox_, &journal_, &outbox_, &trash_, &contacts_,
                                 &calendar_, &notes_, &tasks_, &today_, &filing_folder_}) {
    folder->reset();
  }
  program_.current_item.reset();
  last_message_.reset();
  last_contact_.reset();
  last_appointment_.reset();
  last_journal_.reset();
  last_note_.reset();
  last_task_.reset();
  if (!mapi_name_space_ || !pim::Try([&] { mapi_name_space_->Logoff(); })) return;
  mapi_name_space_.reset();
  outlook_app_.reset();
}

void QLOutlook::StartFolder(Value& folder) {
  auto target = pim::As<pim::MAPIFolder>(folder.ToObject());
  if (!target) {
    OpenInFileManager(folder.ToText());
    return;
  }
  std::string title;
  if (!pim::Try([&] { title = target->Name() + std::string(kCaptionTail); })) return;
  // The window showing the folder comes to the front; failing that, one whose title begins so.
  pim::ExplorerPtr showing;
  if (outlook_app_) {
    pim::Try([&] {
      std::vector<pim::ExplorerPtr> explorers = outlook_app_->Explorers();
      for (const auto& explorer : explorers) {
        if (explorer->Caption() == title) {
          showing = explorer;
          break;
        }
      }
      for (size_t i = 0; !showing && i < explorers.size(); ++i) {
        if (explorers[i]->Caption().starts_with(title)) showing = explorers[i];
      }
    });
  }
  if (showing) {
    pim::Try([&] { showing->Display(); });
    return;
  }
  pim::Try([&] { outlook_window_ = target->GetExplorer(pim::olFolderDisplayFolderOnly); });
  if (outlook_window_) pim::Try([&] { outlook_window_->Display(); });
}

void QLOutlook::ShowFolder(Value& folder) {
  auto target = pim::As<pim::MAPIFolder>(folder.ToObject());
  if (!target) {
    OpenInFileManager(folder.ToText());
    return;
  }
  if (outlook_app_) pim::Try([&] { outlook_window_ = outlook_app_->ActiveExplorer(); });
  bool open = false;
  if (outlook_window_) pim::Try([&] { open = outlook_window_->IsOpen(); });
  if (!open) outlook_window_.reset();
  bool switched = outlook_window_ && pim::Try([&] { outlook_window_->SetCurrentFolder(target); });
  if (!outlook_window_ || !switched) {
    // No explorer window is open: one is opened on the folder.
    pim::Try([&] { outlook_window_ = target->GetExplorer(); });
  }
  if (outlook_window_) pim::Try([&] { outlook_window_->Display(); });
}

void QLOutlook::SelectDefaultFolder() {
  engine::Secretary* secretary = secretary_;
  if (!secretary) return;
  secretary->SetTitle(LoadString(StringTableId::kQuilsa, 145));
  secretary->SetMessage(LoadString(StringTableId::kQuilsa, 146));
  secretary->SetIcon("Folder");
  secretary->SetChoices(kRoles);
  secretary->OkCancel();
  secretary->Show();
  if (secretary->ReplyCode() == engine::kReplyCancel) return;

  std::string role = secretary->Choice();
  std::string entry_id;
  bool read = outlook_app_ && pim::Try([&] {
                pim::ExplorerPtr explorer = outlook_app_->ActiveExplorer();
                pim::FolderPtr shown = explorer ? explorer->CurrentFolder() : nullptr;
                if (shown) entry_id = shown->EntryID();
              });
  // Nothing is confirmed that was not saved: no role picked, or no folder shown in the client.
  if (role.empty() || !read || entry_id.empty()) {
    platform::Trace("default folder not chosen: " +
                    std::string(role.empty() ? "no role picked" : "no folder window is open"));
    return;
  }
  platform::SaveSetting(platform::kApplication, "Outlook", role, entry_id);

  secretary->Reset();
  secretary->SetMessage(ReplaceFirst(LoadString(StringTableId::kQuilsa, 147), "~", role));
  secretary->SetWait(kConfirmationWait);
  secretary->Show();
  secretary->SetResult(true);
}

void QLOutlook::SendKeystrokes(Value& keys, Value& window) {
  // The window that is to take the keys: the client's own, named by the client.
  platform::ProgramWindow target;
  if (auto folder = pim::As<pim::MAPIFolder>(window.ToObject())) {
    if (!outlook_app_) return;
    pim::Try([&] {
      pim::ExplorerPtr explorer = outlook_app_->ActiveExplorer();
      if (!explorer) return;
      explorer->SetCurrentFolder(folder);
      explorer->Display();
      target.title = explorer->Caption();
      target.name = explorer->DesktopName();
    });
  } else if (auto item = pim::As<pim::Item>(window.ToObject())) {
    std::string kind = item->ClassName();
    if (kind != "MailItem" && kind != "PostItem" && kind != "AppointmentItem" &&
        kind != "ContactItem" && kind != "TaskItem" && kind != "JournalItem" &&
        kind != "NoteItem") {
      return;
    }
    pim::Try([&] {
      item->Display();
      pim::InspectorPtr inspector = item->GetInspector();
      if (!inspector) return;
      target.title = inspector->Caption();
      target.name = inspector->DesktopName();
    });
  } else {
    return;
  }
  if (outlook_app_) pim::Try([&] { target.process = outlook_app_->DesktopProcess(); });

  std::string text = keys.ToText();
  auto strokes = KeystrokesToKeys(text);
  if (!strokes) {
    platform::Trace("keystrokes not sent: \"" + text + "\" is not a keystroke text");
    return;
  }
  if (target.title.empty() || target.name.empty()) {
    platform::Trace("keystrokes not sent: the client's window could not be shown");
    return;
  }
  platform::TypingResult typed = platform::TypeIntoWindow(target, *strokes);
  if (typed.typed) {
    platform::Trace("keystrokes sent to \"" + target.title + "\": " + text);
  } else {
    platform::Trace("keystrokes not sent to \"" + target.title + "\": " + typed.reason);
  }
}

}  // namespace quillora::outlook
