// Disk space and folders: the space tables and their check, rounding to allocation units,
// creating folders with log actions, resolving typed folders, and drive tests.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/text.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "setup/qlsetup.h"
#include "setup/setup_library.h"

namespace quillora::setup {
namespace {

// When set, this replaces DiskSpaceDialog in EnoughSpace and has to keep its answers: 1 goes on
// with the installation, anything else stops it.
std::function<int()> g_disk_space_dialog;

// Gives the letter in upper case, so that "c:\x" and "C:\y" find the same table row. Shares and
// relative paths give 0, which MeasureSection treats as a failure.
char DriveLetter(std::string_view folder) {
  if (folder.size() >= 2 && folder[1] == ':')
    return static_cast<char>(std::toupper(static_cast<unsigned char>(folder[0])));
  return 0;
}

// The nearest folder of path that exists (the drive's root when none does).
std::string ExistingFolder(std::string_view path) {
  std::string folder(path);
  // Cuts one level per pass: "C:\A\B\" is followed by "C:\A\". When not even the root exists, "C:"
  // has no separator left and the result is empty.
  while (!folder.empty() && !platform::FolderExists(folder)) {
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    size_t sep = folder.find_last_of("\\/");
    if (sep == std::string::npos) return "";
    folder = folder.substr(0, sep + 1);
  }
  return folder;
}

// The file system that holds a folder (0 when unknown); folders in a row mostly share theirs.
std::uint64_t FileSystemOf(std::string_view folder) {
  static std::string last_folder;
  static std::uint64_t last_file_system = 0;
  if (folder == last_folder) return last_file_system;
  auto space = platform::GetDiskSpace(folder);
  last_folder = std::string(folder);
  last_file_system = space ? space->file_system : 0;
  return last_file_system;
}

// The table row of the drive that holds a folder, or null. A drive here is a file system: a
// folder below a mount point (a small disk under Z:\mnt, a separate /home) is a drive of its
// own, even with the same drive letter.
DriveSpace* DriveOf(std::string_view folder) {
  char letter = DriveLetter(folder);
  std::uint64_t file_system = FileSystemOf(folder);
  for (DriveSpace& drive : State().drives)
    if (drive.letter == letter && drive.file_system == file_system) return &drive;
  return nullptr;
}

// Tests the root and not the folder itself, so a folder that is still to be created passes. For
// "\\server\share\dir" the root is "\\server\share\"; a server without a share is refused.
bool DriveReadable(std::string_view path) {
  bool share = path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
               (path[1] == '\\' || path[1] == '/');
  if (share) {
    size_t server_end = path.find_first_of("\\/", 2);
    if (server_end == std::string_view::npos) return false;
    size_t share_end = path.find_first_of("\\/", server_end + 1);
    std::string root(path.substr(0, share_end));
    return platform::FolderExists(root + "\\");
  }
  if (path.size() < 2 || path[1] != ':') return false;
  return platform::FolderExists(std::string(path.substr(0, 2)) + "\\");
}

// Space queries run with the folder current, as the library's disk calls ask of the current
// drive; the previous folder is restored.
std::int64_t QueryAt(std::string_view folder, bool allocation_unit) {
  std::string previous = platform::CurrentFolder();
  std::string place =
      ExistingFolder(folder.size() == 2 ? std::string(folder) + "\\" : std::string(folder));
  if (place.empty() || !platform::SetCurrentFolder(place)) return -1;
  std::int64_t result = allocation_unit ? AllocUnit() : DISKSPACEFREE();
  platform::SetCurrentFolder(previous);
  return result;
}

}  // namespace

void SetDiskSpaceDialog(std::function<int()> dialog) { g_disk_space_dialog = std::move(dialog); }

std::int64_t FreeSpaceOn(std::string_view folder) {
  std::int64_t free = QueryAt(folder, false);
  if (free < 0)
    AskUserLogged("\n\n" + ResourceText(600) + std::string(folder.substr(0, 2)),
                  kOkOnly | kExclamation, State().dialog_title);
  return free;
}

std::int64_t AllocationUnitOf(std::string_view folder) {
  std::int64_t unit = QueryAt(folder, true);
  if (unit < 0) {
    AskUserLogged("\n\n" + ResourceText(419) + std::string(folder.substr(0, 2)),
                  kOkOnly | kExclamation, State().dialog_title);
    if (State().status_mode) FinishSetup(kFinishFatal);
  }
  return unit;
}

void ResetSpaceTables() {
  SetupState& state = State();
  state.drives.clear();
  state.total_bytes = 0;
  state.largest_split = 0;
  std::string temp = platform::GetEnv("TMP");
  if (temp.empty()) temp = platform::GetEnv("TEMP");
  if (!temp.empty() && temp[0] == '/') temp = platform::WindowsPath(temp);
  temp = UCase(temp);
  if (!temp.empty() && temp.back() != '\\') temp.push_back('\\');
  state.temp_folder = temp;
  if (!temp.empty() && DriveReady(temp, ResourceText(447))) {
    DriveSpace drive;
    drive.letter = DriveLetter(temp);
    drive.folder = temp;
    drive.free = FreeSpaceOn(temp);
    drive.unit = AllocationUnitOf(temp);
    drive.file_system = FileSystemOf(temp);
    state.drives.push_back(drive);
  } else {
    state.temp_folder = "";
  }
}

double RoundToUnit(double size, std::string_view folder) {
  DriveSpace* drive = DriveOf(folder);
  std::int64_t unit = drive ? drive->unit : AllocationUnitOf(folder);
  if (unit <= 0) return size;
  double remainder = std::fmod(size, static_cast<double>(unit));
  return remainder != 0 ? size + (static_cast<double>(unit) - remainder) : size;
}

void MeasureSection(std::string_view section) {
  SetupState& state = State();
  platform::DriveTableSnapshot drives;
  auto fail = [&] {
    AskUserLogged("\n\n" + ResourceText(400), kOkOnly | kCritical, state.message_title);
    FinishSetup(kFinishFatal);
  };
  FileLine line;
  bool file_split = false;
  double rounded = 0, existing = 0;
  size_t last_drive = std::string::npos;
  for (int n = 1; ReadFileLine(section, n, line); ++n) {
    if (line.has_folder) {
      file_split = line.split;
      char letter = DriveLetter(line.dest_folder);
      if (!letter) return fail();
      DriveSpace* known = DriveOf(line.dest_folder);
      if (!known) {
        DriveSpace drive;
        drive.letter = letter;
        drive.folder = line.dest_folder;
        drive.free = FreeSpaceOn(line.dest_folder);
        drive.unit = AllocationUnitOf(line.dest_folder);
        drive.file_system = FileSystemOf(line.dest_folder);
        if (drive.free < 0 || drive.unit <= 0) return fail();
        state.drives.push_back(drive);
        known = &state.drives.back();
      }
      last_drive = static_cast<size_t>(known - state.drives.data());
      rounded = RoundToUnit(line.size, line.dest_folder);
      state.total_bytes += rounded;
      auto length = platform::FileLength(line.dest_folder + line.dest_name);
      existing = length ? static_cast<double>(*length) : 0;
    }
    if (!line.split) {
      if (file_split && rounded > state.largest_split) state.largest_split = rounded;
      if (last_drive < state.drives.size())
        state.drives[last_drive].needed +=
            static_cast<std::int64_t>(std::max(rounded - existing, 0.0));
    }
  }
}

bool EnoughSpace() {
  SetupState& state = State();
  // A short drive: asked once per run; true to go on.
  auto shortage = [&]() -> bool {
    if (state.shortage_accepted) return true;
    if (state.NoDialogs()) {
      AskUser(ResourceText(713), kOkOnly, state.dialog_title);
      FinishSetup(kFinishFatal);
      return false;
    }
    int choice = g_disk_space_dialog ? g_disk_space_dialog() : DiskSpaceDialog();
    if (choice != 1) return false;
    state.shortage_accepted = true;
    return true;
  };
  const DriveSpace* temp_drive = state.temp_folder.empty() ? nullptr : DriveOf(state.temp_folder);
  DriveSpace* chosen = nullptr;
  for (DriveSpace& drive : state.drives) {
    std::int64_t spare = drive.free - drive.needed;
    if (spare >= 0) {
      if (!state.temp_folder.empty()) {
        if (&drive == temp_drive) chosen = &drive;
      } else if (!chosen || spare > chosen->free - chosen->needed) {
        chosen = &drive;
      }
    } else if (!shortage()) {
      return false;
    }
  }
  if (!chosen) return true;
  chosen->needed += static_cast<std::int64_t>(state.largest_split);
  if (chosen->free >= chosen->needed) {
    if (state.temp_folder.empty()) state.temp_folder = std::string(1, chosen->letter) + ":\\";
    return true;
  }
  return shortage();
}

bool CreateFolderPath(std::string_view folder) {
  std::string path(folder);
  if (path.empty()) return false;
  if (path.back() != '\\') path.push_back('\\');
  if (platform::FolderExists(path)) return true;  // every level exists: nothing to make
  std::string previous = platform::CurrentFolder();
  bool ok = true;
  // The search begins after the first backslash, so the drive itself is not a level: "C:\A\B\"
  // gives "C:\A", then "C:\A\B". The backslash added above makes the last level appear.
  for (size_t sep = path.find('\\'); ok && (sep = path.find('\\', sep + 1)) != std::string::npos;) {
    std::string level = path.substr(0, sep);
    // Entering the level doubles as the test that it exists, which is why the previous folder is
    // restored at the end.
    if (platform::SetCurrentFolder(level)) continue;
    std::string quoted = "\"" + level + "\"";
    NewActionChecked("CreateDir", quoted);
    if (platform::CreateFolderPath(level) && platform::FolderExists(level)) {
      CommitActionChecked();
    } else {
      LogErrorChecked(ResourceText(407) + " " + level);
      AbortActionChecked();
      ok = false;
    }
  }
  platform::SetCurrentFolder(previous);
  return ok;
}

bool CreateFolder(std::string_view folder, bool ignore_allowed) {
  SetupState& state = State();
  while (!CreateFolderPath(folder)) {
    int flags =
        (ignore_allowed ? kAbortRetryIgnore : kRetryCancel) | kExclamation | kDefaultButton2;
    int answer =
        AskUserLogged(ResourceText(407) + "\n" + std::string(folder), flags, state.message_title);
    if (state.NoDialogs()) {
      FinishSetup(kFinishFatal);
      return false;
    }
    if (answer == kCancel || answer == kAbort) FinishSetup(kFinishAbort);
    if (answer == kIgnore) return false;
  }
  return true;
}

std::string FullPathName(std::string_view path) {
  std::string text = ReplaceAll(path, "/", "\\");
  if (text.empty()) return "";
  std::string prefix, rest;
  if (text.size() >= 2 && text[1] == ':') {
    prefix = text.substr(0, 2);
    rest = text.substr(2);
    if (rest.empty() || rest[0] != '\\') {
      std::string current = platform::WindowsPath(platform::CurrentFolder());
      bool same_drive = current.size() >= 2 && EqualsNoCase(current.substr(0, 2), prefix);
      rest = (same_drive ? current.substr(2) : std::string()) + "\\" + rest;
    }
  } else if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') {
    size_t server_end = text.find('\\', 2);
    size_t share_end =
        server_end == std::string::npos ? server_end : text.find('\\', server_end + 1);
    prefix = text.substr(0, share_end);
    rest = share_end == std::string::npos ? "\\" : text.substr(share_end);
  } else {
    std::string current = platform::WindowsPath(platform::CurrentFolder());
    if (current.size() < 2 || current[1] != ':') return "";
    prefix = current.substr(0, 2);
    rest = text[0] == '\\' ? text : current.substr(2) + "\\" + text;
  }
  bool trailing = rest.back() == '\\';
  std::vector<std::string> parts;
  for (const std::string& part : Split(rest, "\\")) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string result = prefix + "\\" + Join(parts, "\\");
  if (trailing && !parts.empty()) result.push_back('\\');
  if (result.size() >= 260) return "";
  return result;
}

std::string ResolveFolder(std::string_view path, bool source_mode, bool show_messages) {
  SetupState& state = State();
  std::string typed(path);
  // A POSIX path stands for its drive-letter form ("/tmp/x" is "Z:\tmp\x").
  if (!typed.empty() && typed[0] == '/' &&
      (typed.size() == 1 || (typed[1] != '/' && typed[1] != '\\')))
    typed = platform::WindowsPath(typed);
  std::string folder;
  std::string prefix;  // put in front of the message
  bool valid = !platform::FileExists(typed) && InStr(typed, "\\", 3) != 0;
  if (valid) {
    folder = FullPathName(typed);
    if (folder.empty()) {
      if (platform::FolderExists(typed))
        folder = typed;
      else
        valid = false;
    }
  }
  if (valid) {
    valid = show_messages ? DriveReady(folder, state.dialog_title) : DriveReadable(folder);
    if (!folder.empty() && folder.back() != '\\') folder.push_back('\\');
  }
  if (valid && source_mode && !platform::FolderExists(folder)) {
    valid = false;
    prefix = ResourceText(430) + "\n\n";
  }
  if (valid) return folder;
  if (show_messages) {
    AskUserLogged(prefix + ResourceText(428) + "\n\n" + typed + "\n\n" + ResourceText(429),
                  kOkOnly | kExclamation, ResourceText(431));
    if (state.NoDialogs()) FinishSetup(kFinishFatal);
  }
  return "";
}

// The hourglass stays through the retries, so every return has to restore the pointer first.
bool DriveReady(std::string_view path, std::string_view title) {
  ShowHourglass();
  bool share = path.size() >= 2 && (path[0] == '\\' || path[0] == '/');
  while (!DriveReadable(path)) {
    std::string prompt =
        share ? "\n\n" + ResourceText(449, {{"|1", std::string(path)}}) + "\n\n" + ResourceText(450)
              : "\n\n" + ResourceText(401) + std::string(path) + "\n\n" + ResourceText(402);
    int answer = AskUserLogged(prompt, kRetryCancel | kExclamation, title);
    if (State().NoDialogs()) {
      RestorePointer();
      FinishSetup(kFinishFatal);
      return false;
    }
    if (answer != kRetry) {
      RestorePointer();
      return false;
    }
  }
  RestorePointer();
  return true;
}

bool CanWriteIn(std::string_view folder) {
  std::string file(folder);
  if (!file.empty() && file.back() != '\\' && file.back() != '/') file.push_back('\\');
  // The probe has the name of the join file and is deleted afterwards, so this must not be called
  // on the temp folder while parts are being joined.
  file += "JOINTEMP.CCT";
  if (!platform::AppendFile(file, "")) return false;
  platform::DeleteFile(file);
  return true;
}

}  // namespace quillora::setup
