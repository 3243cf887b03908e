// The setup list: its keys, the file lines with every validity rule and the split-file state,
// remote lines, protocols, and the folder macros of destinations and commands.
#include <cmath>
#include <string>

#include "common/dates.h"
#include "common/text.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/system_folders.h"
#include "regedit_module/regedit.h"
#include "setup/qlsetup.h"
#include "setup/setup_library.h"

namespace quillora::setup {
namespace {

// Reads the setup list key by key and turns its values into checked file lines, remote lines and
// protocol pairs. ReadFileLine and ReadRemoteLine fetch a value with ReadSetupKey and have a
// FieldReader walk it from left to right; a value that breaks a rule goes to InvalidLine, which
// shows it and finishes the setup. State() holds what outlives one line, such as the pending split
// name and the root folder, so file lines must be read in list order. Destinations and commands
// get a leading macro replaced through MacroValue, which draws on that state, the registry and the
// platform.
constexpr std::string_view kVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

bool StartsLikeNetworkPath(std::string_view text) {
  if (text.size() < 2) return false;
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  return sep(text[0]) && sep(text[1]);
}

// Empty text becomes a lone backslash, so callers with an optional folder test for empty first.
std::string WithBackslash(std::string text) {
  if (text.empty() || text.back() != '\\') text.push_back('\\');
  return text;
}

std::string StripQuotes(std::string_view text) {
  std::string trimmed = Trim(text);
  // The length test keeps a lone quote character from counting as both the opening and the closing
  // one. Blanks inside the quotes stay.
  if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"')
    return trimmed.substr(1, trimmed.size() - 2);
  return trimmed;
}

// Reads the fields of one value from left to right.
class FieldReader {
 public:
  // Only a view is kept, so the text must outlive the reader.
  explicit FieldReader(std::string_view value) : value_(value) {}

  // After "a" is read from "a," the position is at the end, yet an empty field still follows; the
  // pending comma keeps that from looking finished.
  bool AtEnd() const { return pos_ >= value_.size() && !pending_comma_; }

  /// The text up to the next comma outside double quotes (the comma is consumed). more_ tells
  /// whether a comma ended it.
  std::string Raw() {
    pending_comma_ = false;
    std::string out;
    bool quoted = false;
    while (pos_ < value_.size()) {
      char c = value_[pos_++];
      // The quotes only protect commas and stay in the result: "a,b",c yields "a,b" with its
      // quotes. Callers that don't want them use StripQuotes.
      if (c == '"') quoted = !quoted;
      if (c == ',' && !quoted) {
        more_ = true;
        pending_comma_ = true;
        return out;
      }
      out.push_back(c);
    }
    // Also reached when a quote is never closed: the rest of the line becomes one field and the
    // caller finds the next one missing.
    more_ = false;
    return out;
  }

  /// A name: in double quotes (then only blanks before the comma or the end), or up to the next
  /// comma. "" with *error set when it is not a valid token; empty_allowed for remote lines.
  std::string Token(std::string* error, bool empty_allowed = false) {
    pending_comma_ = false;
    while (pos_ < value_.size() && (value_[pos_] == ' ' || value_[pos_] == '\t')) ++pos_;
    std::string token;
    if (pos_ < value_.size() && value_[pos_] == '"') {
      // The next quote closes the name; there is no escape for a quote inside it.
      size_t close = value_.find('"', pos_ + 1);
      if (close == std::string_view::npos) {
        *error = "a name in quotes has no closing quote";
        return "";
      }
      token = std::string(value_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
      while (pos_ < value_.size() && (value_[pos_] == ' ' || value_[pos_] == '\t')) ++pos_;
      if (pos_ < value_.size() && value_[pos_] != ',') {
        *error = "text follows a name in quotes";
        return "";
      }
    } else {
      // In an unquoted name a later quote is plain text and does not protect a comma.
      size_t comma = value_.find(',', pos_);
      if (comma == std::string_view::npos) comma = value_.size();
      token = std::string(value_.substr(pos_, comma - pos_));
      pos_ = comma;
    }
    // The early returns above leave more_ as it was, so callers must look at *error before they
    // ask more().
    more_ = pos_ < value_.size();
    if (more_) {
      ++pos_;  // the comma
      pending_comma_ = true;
    }
    token = Trim(token);
    if (token.empty() && !empty_allowed) *error = "a file name is empty";
    return token;
  }

  bool more() const { return more_; }

 private:
  std::string_view value_;
  size_t pos_ = 0;
  bool more_ = false;
  bool pending_comma_ = false;
};

std::string ReadRegistryText(std::string_view key, std::string_view name) {
  std::string value = Regedit::ReadValue(key, Regedit::HKEY_LOCAL_MACHINE, name);
  // Drops the terminating zero, so that the text can be tested for empty and joined to paths.
  if (!value.empty() && value.back() == '\0') value.pop_back();
  return value;
}

std::string WindowsFolderText() {
  SetupState& state = State();
  // Asked of the platform once and then kept in the setup state, with its trailing backslash.
  if (state.windows_folder.empty()) state.windows_folder = WithBackslash(platform::WindowsFolder());
  return state.windows_folder;
}

std::string SystemFolderText() {
  SetupState& state = State();
  if (state.system_folder.empty()) state.system_folder = WithBackslash(platform::SystemFolder());
  return state.system_folder;
}

// The root of the first local fixed disk, searching the letters upward from A.
std::string FirstFixedDisk() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string drive = std::string(1, letter) + ":\\";
    // A letter counts when its root maps to a host path and exists; if none does, the answer is
    // "C:\".
    if (!platform::HostPath(drive).empty() && platform::FolderExists(drive)) return drive;
  }
  return "C:\\";
}

std::string CommonFilesFolder() {
  std::string folder = NewShell() ? ReadRegistryText(kVersionKey, "CommonFilesDir") : "";
  return folder.empty() ? WindowsFolderText() : WithBackslash(folder);
}

// The folder a macro stands for; nullopt for a name that is no macro.
std::optional<std::string> MacroValue(std::string_view name) {
  SetupState& state = State();
  // "?" means that the root folder is not chosen yet. ExpandDestination hands it on, and
  // ParseFileLine stores it as the destination folder.
  if (EqualsNoCase(name, "$(AppPath)")) return state.root_folder.empty() ? "?" : state.root_folder;
  if (EqualsNoCase(name, "$(WinPath)")) return WindowsFolderText();
  // Both names give the same folder. They differ in ParseFileLine, where only the second marks the
  // line as a system file.
  if (EqualsNoCase(name, "$(WinSysPath)") || EqualsNoCase(name, "$(WinSysPathSysFile)"))
    return SystemFolderText();
  if (EqualsNoCase(name, "$(ProgramFiles)")) {
    std::string folder = NewShell() ? ReadRegistryText(kVersionKey, "ProgramFilesDir") : "";
    // May come without a trailing backslash; ExpandDestination adds it.
    return folder.empty() ? FirstFixedDisk() : folder;
  }
  if (EqualsNoCase(name, "$(CommonFiles)")) return CommonFilesFolder();
  if (EqualsNoCase(name, "$(CommonFilesSys)")) {
    std::string folder = NewShell() ? ReadRegistryText(kVersionKey, "CommonFilesDir") : "";
    return folder.empty() ? SystemFolderText() : WithBackslash(folder) + "System\\";
  }
  // This can write to the registry: DaoFolder stores its default when no path is recorded.
  if (EqualsNoCase(name, "$(MSDAOPath)")) return DaoFolder();
  return std::nullopt;
}

// The message for a line that is not valid, then the end of the run.
void InvalidLine(std::string_view section, std::string_view value) {
  SetupState& state = State();
  std::string prompt = state.setup_list + "\n\n" + ResourceText(427) + "\n\n" + ResourceText(426) +
                       std::string(section) + "\n" + std::string(value);
  AskUserLogged(prompt, kOkOnly | kCritical, state.dialog_title);
  // Both callers still return false afterwards, so a line that failed is not used even if control
  // comes back.
  FinishSetup(kFinishFatal);
}

bool ValidVersionText(std::string_view text) {
  std::vector<std::string> parts = Split(text, ".");
  if (parts.size() > 4) return false;
  for (const std::string& part : parts) {
    std::string trimmed = Trim(part);
    // Refuses empty parts, as in "4..0", and signs, as in "-1".
    if (trimmed.empty() || trimmed[0] < '0' || trimmed[0] > '9') return false;
    // Each part has to fit 16 bits: "4.0.65535" passes and "4.0.65536" does not.
    if (Val(trimmed) > 65535) return false;
  }
  return true;
}

}  // namespace

std::string ReadSetupKey(std::string_view list, std::string_view section, std::string_view key) {
  // The list is read once and kept while it is unchanged: it is asked for every line of every
  // pass over a section.
  static std::string cached_path;
  static std::optional<std::pair<std::uint64_t, std::int64_t>> cached_stamp;
  static std::optional<platform::ProfileFile> cached;
  auto stamp = platform::SizeAndTimeOf(list);
  if (!cached || cached_path != list || !stamp || cached_stamp != stamp) {
    cached = platform::ProfileFile::Load(list);
    cached_path = std::string(list);
    cached_stamp = stamp;
  }
  std::string value = cached ? cached->Get(section, key).value_or("") : "";
  if (value.size() > 254) value.resize(254);
  size_t zero = value.find('\0');
  if (zero != std::string::npos) value.resize(zero);
  // Blanks only: a tab the cut leaves at the end stays, as the list's reader on Windows keeps it.
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

std::optional<Date> ParseLineDate(std::string_view text) {
  std::string trimmed = Trim(text);
  if (!IsDate(trimmed)) return std::nullopt;
  size_t blank = trimmed.find(' ');
  // Without a blank this is the whole text, because substr accepts npos as the length.
  std::string date_part = trimmed.substr(0, blank);
  std::string time_part = blank == std::string::npos ? "" : Trim(trimmed.substr(blank + 1));
  std::vector<std::string> date = Split(date_part, "/");
  if (date.size() != 3) return std::nullopt;
  for (const auto& part : date)
    if (!IsNumeric(part)) return std::nullopt;
  DateParts parts;
  // The month comes first: "12/31/97" is the last day of 1997.
  parts.month = static_cast<int>(Val(date[0]));
  parts.day = static_cast<int>(Val(date[1]));
  parts.year = static_cast<int>(Val(date[2]));
  // Years of two digits belong to the 1900s: "97" is 1997 and "05" is 1905.
  if (parts.year < 100) parts.year += 1900;
  std::vector<std::string> time = Split(time_part, ":");
  // A time needs all three parts; "10:30" has two and is ignored.
  if (time.size() >= 3) {
    // Whatever follows the seconds ("AM", "PM") is not read: "12:00:00 AM" is noon.
    parts.hour = static_cast<int>(Val(time[0]));
    parts.minute = static_cast<int>(Val(time[1]));
    parts.second = static_cast<int>(Val(time[2]));
  }
  return MakeDate(parts);
}

FileVersion ParseVersionText(std::string_view text) {
  FileVersion version{0, 0, 0, 0};
  std::vector<std::string> parts = Split(text, ".");
  int* fields[4] = {&version.major, &version.minor, &version.build, &version.revision};
  for (size_t i = 0; i < parts.size() && i < 4; ++i)
    *fields[i] = static_cast<int>(std::fmod(std::max(0.0, Val(parts[i])), 65536.0));
  return version;
}

std::string ParseFileLine(std::string_view value, FileLine& line, std::string& pending_split) {
  line = FileLine{};
  FieldReader reader(value);
  std::string error;
  auto too_few = [](int field) { return "the line ends before field " + std::to_string(field); };
  // 1: disk.
  std::string disk = Trim(reader.Raw());
  if (!reader.more()) return too_few(2);
  if (!IsNumeric(disk) || Val(disk) < 1 || Val(disk) > 32767 || Val(disk) != std::floor(Val(disk)))
    return "the disk number \"" + disk + "\" is not a number above 0";
  line.disk = static_cast<int>(Val(disk));
  // 2: split.
  line.split = !Trim(reader.Raw()).empty();
  if (!reader.more()) return too_few(3);
  // 3 and 4: source and destination names.
  line.source_name = reader.Token(&error);
  if (!error.empty()) return error;
  if (!reader.more()) return too_few(4);
  line.dest_name = reader.Token(&error);
  if (!error.empty()) return error;
  if (StartsLikeNetworkPath(line.source_name) || StartsLikeNetworkPath(line.dest_name))
    return "a file name starts like a network path";
  // The destination is one name in the destination folder: a separator or a "." or ".." name
  // would put the file somewhere else (or under a name no folder can hold).
  if (line.dest_name.find_first_of("\\/:") != std::string::npos || line.dest_name == "." ||
      line.dest_name == ".." || line.dest_name.find('\0') != std::string::npos)
    return "the destination name \"" + line.dest_name + "\" is not one plain file name";
  bool ends_after_name = !reader.more();
  // The split-file state carried from line to line.
  if (ends_after_name && pending_split.empty())
    return "the line ends after the destination name but no split file is pending";
  if (!pending_split.empty() && !EqualsNoCase(pending_split, line.dest_name))
    return "a split file \"" + pending_split + "\" is still pending";
  pending_split = line.split ? line.dest_name : "";
  if (ends_after_name) return "";
  // 5: destination folder.
  std::string folder = reader.Raw();
  if (!reader.more()) return too_few(6);
  line.has_folder = true;
  line.system = InStrNoCase(folder, "$(WinSysPathSysFile)") != 0;
  line.dao = InStrNoCase(folder, "$(MSDAOPath)") != 0;
  std::string expanded = ExpandDestination(folder, true);
  if (expanded == "?") {
    line.dest_folder = "?";
  } else {
    line.dest_folder = ResolveFolder(StripQuotes(expanded), false, false);
    if (line.dest_folder.empty() || StartsLikeNetworkPath(line.dest_folder))
      return "the destination folder \"" + Trim(folder) + "\" is not a valid folder";
  }
  // 6: registration.
  line.registration = Trim(reader.Raw());
  if (!reader.more()) return too_few(7);
  // 7: shared.
  std::string shared = Trim(reader.Raw());
  if (!reader.more()) return too_few(8);
  if (!shared.empty() && shared != "$(Shared)")
    return "the shared field \"" + shared + "\" is neither empty nor $(Shared)";
  line.shared = !shared.empty();
  if (line.shared && line.system) return "a system file cannot be $(Shared)";
  // 8: date.
  std::string date = Trim(reader.Raw());
  if (!reader.more()) return too_few(9);
  auto when = ParseLineDate(date);
  if (!when) return "the date \"" + date + "\" is not a date";
  line.date = *when;
  // 9: size.
  std::string size = Trim(reader.Raw());
  if (!reader.more()) return too_few(10);
  if (!IsNumeric(size) || Val(size) < 0 || Val(size) > 4294967295.0 ||
      Val(size) != std::floor(Val(size)))
    return "the size \"" + size + "\" is not a number of bytes";
  line.size = static_cast<std::uint32_t>(Val(size));
  // 10: version.
  std::string version = Trim(reader.Raw());
  if (!reader.more()) return too_few(11);
  if (!version.empty()) {
    if (!ValidVersionText(version)) return "the version \"" + version + "\" is not a version";
    line.version = ParseVersionText(version);
  }
  // 11: reserved.
  std::string reserved = StripQuotes(reader.Raw());
  if (!reserved.empty()) return "the reserved field 11 is not empty";
  if (EqualsNoCase(line.dest_name, "RACMGR32.EXE") || EqualsNoCase(line.dest_name, "AUTMGR32.EXE"))
    return "";  // no shortcut fields; the rest of the line is not read
  if (!reader.more()) return too_few(12);
  // 12 and 13: the shortcut.
  line.icon_title = Trim(reader.Raw());
  if (!reader.more()) return too_few(13);
  line.icon_command = Trim(reader.Raw());
  return "";
}

bool ReadFileLine(std::string_view section, int n, FileLine& line) {
  SetupState& state = State();
  std::string value = ReadSetupKey(state.setup_list, section, "File" + std::to_string(n));
  // The first missing number ends the list, so File1, File2, File4 stops after File2.
  if (value.empty()) return false;
  // Reading a line also moves the split state. A pass that stops halfway through a split file
  // leaves its name pending for the next line read.
  std::string error = ParseFileLine(value, line, state.pending_split_name);
  if (!error.empty()) {
    InvalidLine(section, value);
    return false;
  }
  // Only ever set here, so one such line marks the whole setup.
  if (line.dao) state.dao_flag = true;
  return true;
}

bool ParseRemoteLine(std::string_view value, RemoteEntry& entry) {
  entry = RemoteEntry{};
  FieldReader reader(value);
  std::string error;
  // With empty names allowed, an error can only come from bad quoting.
  entry.address = reader.Token(&error, true);
  if (!error.empty() || !reader.more()) return false;
  entry.protocol = reader.Token(&error, true);
  if (!error.empty() || !reader.more()) return false;
  std::string level = Trim(reader.Raw());
  // Exactly one digit from 0 to 6; "7" and "06" are refused.
  if (level.size() != 1 || level[0] < '0' || level[0] > '6') return false;
  entry.authentication = level[0] - '0';
  // The fourth field is optional, and text other than DCOM gives false.
  if (reader.more()) entry.dcom = EqualsNoCase(Trim(reader.Raw()), "DCOM");
  return true;
}

bool ReadRemoteLine(std::string_view section, int n, RemoteEntry& entry) {
  SetupState& state = State();
  std::string value = ReadSetupKey(state.setup_list, section, "Remote" + std::to_string(n));
  // An absent key ends the list without a message; only a value that is present but malformed
  // reaches InvalidLine.
  if (value.empty()) return false;
  if (!ParseRemoteLine(value, entry)) {
    InvalidLine(section, value);
    return false;
  }
  return true;
}

bool LoadProtocolList(std::string_view list, std::string_view section) {
  SetupState& state = State();
  // Emptied first, so after a failure the list holds just the pairs read before the bad line.
  state.protocols.clear();
  for (int n = 1;; ++n) {
    std::string value = ReadSetupKey(list, section, "Protocol" + std::to_string(n));
    // A section without protocols is valid and leaves the list empty.
    if (value.empty()) return true;
    size_t comma = value.find(',');
    if (comma == std::string::npos) return false;
    // Only the first comma separates; later commas and blanks stay in the name.
    std::string sequence = value.substr(0, comma), name = value.substr(comma + 1);
    if (sequence.empty() || name.empty()) return false;
    state.protocols.emplace_back(sequence, name);
  }
}

int CountIconLines(std::string_view section) {
  int count = 0;
  FileLine line;
  // Uses the full reader, so counting also checks each line and moves the split state.
  for (int n = 1; ReadFileLine(section, n, line); ++n)
    if (!StripQuotes(line.icon_title).empty()) ++count;
  return count;
}

std::string ExpandDestination(std::string_view text, bool relative_to_root) {
  std::string rest = Trim(text);
  bool quoted = false;
  if (!rest.empty() && rest.front() == '"') {
    quoted = true;
    rest = StripQuotes(rest);
  }
  std::string replacement;
  bool replaced = false;
  // A macro counts only at the very start; "x$(WinPath)" stays as it is.
  if (rest.starts_with("$(")) {
    size_t close = rest.find(')');
    if (close != std::string::npos) {
      // An unknown name is left in the text, which is then treated like other relative text below.
      if (auto value = MacroValue(rest.substr(0, close + 1))) {
        // Before the root folder is chosen a destination under it cannot be named yet.
        if (*value == "?") return "?";
        replacement = WithBackslash(*value);
        replaced = true;
        rest.erase(0, close + 1);
        // WithBackslash already supplied the separator: $(WinPath)\x.dll with C:\WINDOWS gives
        // C:\WINDOWS\x.dll, not two backslashes in a row.
        if (!rest.empty() && rest.front() == '\\') rest.erase(0, 1);
      }
    }
  }
  // Text with a drive letter or a leading backslash is not relative. The root folder is put in
  // front unchanged, so it must already end in a backslash.
  if (!replaced && relative_to_root && !(rest.size() >= 2 && rest[1] == ':') &&
      !(!rest.empty() && rest.front() == '\\'))
    replacement = State().root_folder;
  std::string result = replacement + rest;
  return quoted ? "\"" + result + "\"" : result;
}

std::string ExpandCommand(std::string_view text) {
  // A blank command comes back exactly as given.
  if (StripQuotes(text).empty()) return std::string(text);
  std::vector<std::string> pieces;
  std::string piece;
  bool quoted = false;
  for (char c : text) {
    // Quotes stay in the piece, so a quoted path with blanks reaches ExpandDestination whole and
    // is quoted again there.
    if (c == '"') quoted = !quoted;
    if (c == ' ' && !quoted) {
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  pieces.push_back(piece);
  std::string result;
  for (const std::string& p : pieces) {
    // Runs of blanks produce empty pieces; skipping them leaves single blanks between words.
    if (p.empty()) continue;
    if (!result.empty()) result.push_back(' ');
    // false keeps the root folder away from plain words: in "$(WinPath)\a.exe /s" only the first
    // piece changes.
    result += ExpandDestination(p, false);
  }
  return Trim(result);
}

std::string DaoFolder() {
  const std::string key = "SOFTWARE\\Microsoft\\Shared Tools\\DAO";
  std::string path = ReadRegistryText(key, "Path");
  if (!path.empty()) {
    path = ReplaceAll(path, "/", "\\");
    return WithBackslash(
        path.substr(0, path.find_last_of('\\') == std::string::npos ? 0 : path.find_last_of('\\')));
  }
  std::string folder = NewShell() ? CommonFilesFolder() + ResourceText(463) + "DAO\\"
                                  : WindowsFolderText() + "MSAPPS\\" + "DAO\\";
  KeyHandle handle = 0;
  if (CreateKeyLogged(0x80000002, key, "", handle)) {
    SetTextLogged(handle, "Path", folder + "DAO3032.DLL", false);
    CloseKey(handle);
  }
  return folder;
}

}  // namespace quillora::setup
