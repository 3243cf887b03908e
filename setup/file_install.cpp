// File installation: every file line of a section found (disks asked for), split files joined,
// versions and dates compared, the version-checked install with its questions, shared counts.
#include <string>

#include "common/text.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/registry_hive.h"
#include "setup/qlsetup.h"
#include "setup/setup_library.h"

namespace quillora::setup {
namespace {

constexpr std::string_view kVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr std::string_view kJoinName = "JOINTEMP.CCT";

// Paths in this file are built by plain concatenation, so folders get their closing backslash here
// first. An empty text becomes a single backslash.
std::string WithBackslash(std::string text) {
  if (text.empty() || text.back() != '\\') text.push_back('\\');
  return text;
}

// Strips every closing backslash, not just one, so MissingSourcePath can add exactly one
// separator: "D:\KIT\\" and "D:\KIT" both give "D:\KIT".
std::string WithoutBackslash(std::string text) {
  while (!text.empty() && text.back() == '\\') text.pop_back();
  return text;
}

// Gives the long spelling of a path, or the path unchanged when GetLongPathName fails. One result
// is remembered between calls, and only for a path with a closing backslash, so a file path never
// displaces the folder. The remembered folder must still exist to be used again.
std::string LongForm(const std::string& path) {
  // Lines in a row mostly share their folder, whose spelling does not change while files are
  // put into it.
  static std::string last_path, last_long;
  if (!last_path.empty() && path == last_path && platform::FolderExists(last_long))
    return last_long;
  std::string long_name;
  std::string result = GetLongPathName(path, long_name, 300) ? long_name : path;
  if (!path.empty() && path.back() == '\\') {
    last_path = path;
    last_long = result;
  }
  return result;
}

// The temporary folder from the setup state wins. Otherwise TMP is used, and a value starting with
// "/" is a host path that must first be turned into Windows form, because the join file's path is
// built with backslashes.
std::string TempFolder() {
  SetupState& state = State();
  if (state.temp_folder.empty()) {
    std::string temp = platform::GetEnv("TMP");
    if (!temp.empty() && temp[0] == '/') temp = platform::WindowsPath(temp);
    return WithBackslash(temp);
  }
  return state.temp_folder;
}

std::string DiskFolder(int disk) { return ResourceText(2210) + std::to_string(disk); }

// The source file of a line as the message of a missing source names it.
std::string MissingSourcePath(int disk, std::string_view source_name) {
  SetupState& state = State();
  std::string disk_folder = state.source_folder + DiskFolder(disk);
  std::string folder = platform::FolderExists(disk_folder) ? disk_folder : state.source_folder;
  return WithoutBackslash(folder) + "\\" + std::string(source_name);
}

bool IsNamed(std::string_view name, std::string_view what) { return EqualsNoCase(name, what); }

}  // namespace

// Returns once the file is found, either in the source folder or in the disk's own folder beside
// it, and records the disk as current. It does not change source_folder; InstallSection does that
// afterwards when the file lies in the folder beside.
void AskForDisk(int disk, std::string_view source_name) {
  SetupState& state = State();
  // A negative kind means not yet determined, so this runs once and the result stays in the state.
  // "\\SRV\KIT\" gives 4; "D:\KIT\" gives 3 when "D:\" maps to a host path and 0 when it does not.
  // The kind selects the message below.
  if (state.drive_kind < 0) {
    const std::string& folder = state.source_folder;
    bool network = folder.size() >= 2 && (folder[0] == '\\' || folder[0] == '/') &&
                   (folder[1] == '\\' || folder[1] == '/');
    // Every drive the path table names is a fixed disk here.
    state.drive_kind = network ? 4 : !platform::HostPath(Left(folder, 2) + "\\").empty() ? 3 : 0;
  }
  std::string prompt;
  for (;;) {
    if (platform::FileExists(state.source_folder + std::string(source_name)) ||
        platform::FileExists(state.source_folder + ".." + "\\" + DiskFolder(disk) + "\\" +
                             std::string(source_name))) {
      state.current_disk = disk;
      return;
    }
    switch (state.drive_kind) {
      case 0:
      case 2:
      case 5:
        prompt = ResourceText(423) + "\n" + ResourceText(424) + std::to_string(disk) +
                 ResourceText(425) + Left(state.source_folder, 2);
        break;
      case 3:
        prompt = ResourceText(2211, {{"|1", MissingSourcePath(disk, source_name)}});
        break;
      case 4:
        prompt = ResourceText(445) + state.source_folder;
        break;
      default:
        break;  // the message of the previous pass
    }
    // Any answer but Cancel looks for the file again. Without dialogs nobody can change a disk, so
    // setup is ended whatever the answer is.
    int answer = AskUser(prompt, kOkCancel | kExclamation, state.message_title);
    if (state.NoDialogs() || answer == kCancel) FinishSetup(kFinishQuit);
  }
}

// Appends one part of a split file to the join file, which InstallSection must have created empty
// beforehand. Parts are appended in the order of the calls, so the section's line order decides
// the joined contents. On Ignore it returns kSkipped and leaves it to the caller to abort the log
// action.
InstallResult JoinPart(std::string_view file) {
  SetupState& state = State();
  const std::string path(file);
  for (;;) {
    int stage = 0;  // 403 opening, 404 reading, 405 writing
    std::optional<std::string> bytes;
    if (!platform::FileExists(path)) {
      stage = 403;
    } else if (!(bytes = platform::ReadFile(path))) {
      stage = 404;
    } else {
      // In chunks of 64512 bytes, as the join always wrote them.
      bool written = true;
      // substr shortens the last chunk by itself: a part of 100000 bytes is written as 64512 and
      // then 35488. An empty part writes nothing and still counts as joined.
      for (size_t at = 0; written && at < bytes->size(); at += 64512)
        written = platform::AppendFile(state.join_file, std::string_view(*bytes).substr(at, 64512));
      if (written) return InstallResult::kInstalled;
      stage = 405;
    }
    std::string prompt = "\n\n" + ResourceText(stage) + "\n" + path;
    if (stage == 405) prompt += "\n\n" + ResourceText(406);
    int flags = kAbortRetryIgnore | kExclamation | (state.NoDialogs() ? 0 : kDefaultButton2);
    int answer = AskUserLogged(prompt, flags, state.message_title);
    if (answer == kAbort) FinishSetup(kFinishAbort);
    if (answer == kIgnore) return InstallResult::kSkipped;
  }
}

// The value is named by the file's long path, the same form AddSharedReference writes; another
// spelling would miss the count. No hive, no value or an unsupported type all read as 0.
int SharedReferenceCount(std::string_view file) {
  platform::RegistryHive* hive = platform::RegistryHive::Default();
  if (!hive) return 0;
  auto value =
      hive->GetValue(platform::RootKey::kLocalMachine, std::string(kVersionKey) + "\\SharedDLLs",
                     LongForm(std::string(file)));
  if (!value) return 0;
  const std::string& d = value->data;
  if ((value->type == platform::kRegDword || value->type == platform::kRegBinary) &&
      d.size() == 4) {
    std::uint32_t n = 0;
    // The number is stored low byte first, so the loop starts at the highest byte: 03 01 00 00
    // ends as 0x0103, which is 259. The cast to unsigned char keeps bytes above 0x7F from being
    // sign-extended into the result.
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(d[i]);
    return static_cast<std::int32_t>(n);
  }
  if (value->type == platform::kRegSz || value->type == platform::kRegExpandSz)
    return static_cast<int>(Val(d.substr(0, d.find('\0'))));
  return 0;
}

// Adds one user to the count of a shared or system file; other files are not counted.
// existed_before must describe the file as it was before this setup copied anything, since it
// decides the starting count when no usable one is stored.
void AddSharedReference(std::string_view file, bool shared, bool system, bool existed_before) {
  if (!shared && !system) return;
  KeyHandle key = 0;
  if (!CreateKeyLogged(0x80000002, kVersionKey, "\\SharedDLLs", key)) return;
  std::string name = LongForm(std::string(file));
  platform::RegistryHive* hive = platform::RegistryHive::Default();
  auto value = hive ? hive->GetValue(platform::RootKey::kLocalMachine,
                                     std::string(kVersionKey) + "\\SharedDLLs", name)
                    : std::nullopt;
  bool usable =
      value && (((value->type == platform::kRegDword || value->type == platform::kRegBinary) &&
                 value->data.size() == 4) ||
                value->type == platform::kRegSz);
  // A stored 3 becomes 4. With no usable count, a file that was already there is taken to have one
  // earlier user and gets 2, while a newly installed file gets 1. Without that extra one, removing
  // this program could bring the count to 0 for a file that something else put there.
  int count = usable ? SharedReferenceCount(name) : (existed_before ? 1 : 0);
  SetNumberLogged(key, name, count + 1);
  CloseKey(key);
}

// Installs one file into its folder and closes the log action that the caller opened: aborted when
// false is returned, committed when true. True also covers a file found up to date. Both folders
// must come with a closing backslash, because the names are appended to them directly.
bool InstallOneFile(std::string_view source_folder, std::string_view dest_folder,
                    std::string_view source_name, std::string_view dest_name, bool shared,
                    bool system) {
  SetupState& state = State();
  const std::string source = std::string(source_folder) + std::string(source_name);
  while (!platform::FileExists(source)) {
    int flags = kAbortRetryIgnore | kExclamation | (state.NoDialogs() ? 0 : kDefaultButton2);
    int answer = AskUserLogged(ResourceText(403) + "\n\n" + source, flags, state.message_title);
    if (answer == kAbort) FinishSetup(kFinishAbort);
    if (answer == kIgnore) {
      AbortActionChecked();
      return false;
    }
  }
  std::string dest = std::string(dest_folder) + std::string(dest_name);
  // 260 is the Windows path limit including the terminating null, so 259 characters is the longest
  // path accepted. The action is aborted before the message, so the log has no open entry when
  // setup ends.
  if (dest.size() >= 260) {
    AbortActionChecked();
    AskUserLogged(ResourceText(473) + "\n\n" + ResourceText(460) + "\n\n" + dest, kOkOnly,
                  state.message_title);
    FinishSetup(kFinishFatal);
    return false;
  }
  if (!CreateFolder(dest_folder)) {
    AbortActionChecked();
    return false;
  }
  // The long form is taken only after CreateFolder, when the folder exists and its spelling can be
  // looked up. The destination is then rebuilt from it, so the log and the shared count use that
  // spelling.
  std::string folder = WithBackslash(LongForm(std::string(dest_folder)));
  dest = folder + std::string(dest_name);
  // This has to be read before VerInstallFile runs; afterwards the file would be there in either
  // case, and both the EXISTED fact and the starting shared count would be wrong.
  bool existed_before = platform::FileExists(dest);
  AddActionFactChecked("EXISTED", existed_before ? "1" : "0");
  InstallResult result = InstallResult::kSkipped;
  // The flags live outside the loop so that a force flag set in one pass still holds in the next,
  // including passes that follow a Retry.
  std::uint32_t flags = 0;
  for (bool done = false; !done;) {
    std::string temp;
    std::uint32_t r =
        VerInstallFile(flags, source_name, dest_name, source_folder, folder, "", temp);
    state.last_temp_file = temp;
    // A temporary copy left by this pass is removed before the result is judged, so repeated tries
    // do not pile up copies. The name is held in the state only while the file may exist.
    if (r & VIF_TEMPFILE) {
      platform::DeleteFile(temp);
      state.last_temp_file.clear();
    }
    if (r == 0 || r == VIF_TEMPFILE) {
      result = InstallResult::kInstalled;
      break;
    }
    // The file already there is newer. This is tested before the differences below, so a newer
    // file is not overwritten by force just because its language or type differs too.
    if (r & VIF_SRCOLD) {
      result = InstallResult::kUpToDate;
      break;
    }
    // A different language, code page or file type is no reason to ask: the copy is repeated at
    // once with the force flag.
    if (r & (VIF_DIFFLANG | VIF_DIFFCODEPG | VIF_DIFFTYPE)) {
      flags |= VIFF_FORCEINSTALL;
      continue;
    }
    // Causes the user may be able to remove, each with its message number. The first bit found in
    // table order decides, so a result with both VIF_WRITEPROT and VIF_FILEINUSE asks about write
    // protection.
    const std::pair<std::uint32_t, int> questions[] = {
        {VIF_WRITEPROT, 432},       {VIF_FILEINUSE, 433},        {VIF_OUTOFSPACE, 434},
        {VIF_ACCESSVIOLATION, 435}, {VIF_SHARINGVIOLATION, 436}, {VIF_OUTOFMEMORY, 437}};
    int text = 0;
    for (auto [bit, number] : questions)
      if (r & bit) {
        text = number;
        break;
      }
    if (text) {
      std::string reason = ResourceText(text);
      // The message about missing space ends with the drive, the first two characters of the
      // folder, such as "C:".
      if (text == 434) reason += Left(folder, 2);
      std::string prompt = dest + "\n\n" + reason;
      int box = kAbortRetryIgnore | kExclamation | (state.NoDialogs() ? 0 : kDefaultButton2);
      int answer = AskUserLogged(prompt, box, state.message_title);
      if (answer == kAbort) FinishSetup(kFinishAbort);
      if (answer == kIgnore) {
        if (state.ignore_asked) break;  // skipped without asking again
        // Set before the question is asked, so even a No uses up the confirmation. As the flag is
        // kept in the setup state and not reset here, a later Ignore, also for another file, skips
        // at once.
        state.ignore_asked = true;
        if (AskUser(prompt + "\n\n" + ResourceText(446), kYesNo | kQuestion | kDefaultButton2,
                    state.message_title) == kYes)
          break;
      }
      continue;  // Retry, or No to skipping
    }
    // Causes for which no retry is offered. If none of these bits is set, the reason stays empty
    // and the user sees only the general text 444. The result remains kSkipped, so the action is
    // aborted below.
    const std::pair<std::uint32_t, int> failures[] = {
        {VIF_CANNOTCREATE, 438},  {VIF_CANNOTDELETE, 439},  {VIF_CANNOTRENAME, 440},
        {VIF_CANNOTREADSRC, 441}, {VIF_CANNOTREADDST, 442}, {VIF_BUFFTOOSMALL, 443}};
    std::string why;
    for (auto [bit, number] : failures)
      if (r & bit) {
        why = ResourceText(number);
        break;
      }
    AskUserLogged(why + ResourceText(444), kOkOnly | kExclamation, state.message_title);
    if (state.status_mode) FinishSetup(kFinishFatal);
    done = true;
  }
  if (result == InstallResult::kSkipped) {
    AbortActionChecked();
    return false;
  }
  // An up-to-date file is counted as well, since this program now depends on it too. Count and
  // note come before the commit because they belong to the action that it closes.
  AddSharedReference(dest, shared, system, existed_before);
  AddActionNoteChecked(ResourceText(result == InstallResult::kInstalled ? 2001 : 2000));
  CommitActionChecked();
  return true;
}

// Works through the numbered lines of a section until ReadFileLine finds no more. A line with a
// folder starts a file; a split file runs over several lines, whose parts are joined and then
// installed as one. The state of the current file is therefore kept outside the loop.
void InstallSection(std::string_view section) {
  SetupState& state = State();
  platform::DriveTableSnapshot drives;  // the table does not change while files are copied
  FileLine line, first;                 // the line read, and the first (or only) line of the file
  std::string folder;                   // the destination folder of the file, in its long form
  // split_state means that parts are still being collected. finished means that nothing more is to
  // be done for the current file, whether it was installed, skipped or found up to date.
  bool split_state = false, skipped = false, finished = false;
  // The previous line ended its file (skipped, or up to date) while its split flag was set: the
  // lines that follow with the same name are the rest of that file and are passed over.
  bool previous_passed = false, previous_split = false;
  std::string previous_name;
  for (int n = 1; ReadFileLine(section, n, line); ++n) {
    StopWhenInterrupted();
    // Take a split file of three lines that is up to date at its first: lines two and three are
    // passed over, with no disk asked for. The third has no split flag, which ends the passing
    // over, so a later line of the same name is treated as a new file.
    bool pass_over = previous_passed && previous_split && IsNamed(line.dest_name, previous_name);
    if (!pass_over) {
      // The source, from the disk in the drive or a "DISK<n>" folder beside the source folder.
      if (!state.NoDialogs() &&
          !(line.disk == state.current_disk && platform::FolderExists(state.source_folder)))
        AskForDisk(line.disk, line.source_name);
      if (!platform::FileExists(state.source_folder + line.source_name)) {
        std::string beside = state.source_folder + "..\\" + DiskFolder(line.disk) + "\\";
        if (platform::FileExists(beside + line.source_name)) {
          // The new source folder stays in force for the lines that follow. Resolving the ".."
          // keeps the path from growing by another "..\DISK" step at each change of disk.
          std::string resolved = FullPathName(beside);
          state.source_folder = WithBackslash(resolved.empty() ? beside : resolved);
        } else {
          AskUserLogged(
              ResourceText(2211, {{"|1", MissingSourcePath(line.disk, line.source_name)}}),
              kOkOnly | kExclamation, state.dialog_title);
          FinishSetup(kFinishFatal);
          return;
        }
      }
      if (line.has_folder) {
        // Kept because a split file is installed only at its last line, while its name, flags,
        // registration and size are taken from this one.
        first = line;
        split_state = line.split;
        skipped = finished = false;
        // A failure is only noted here, because the log action is not open yet; it is opened and
        // then aborted further down, so the skipped file still passes through the log.
        if (!CreateFolder(line.dest_folder)) skipped = true;
        folder = WithBackslash(LongForm(line.dest_folder));
        state.copy_destination = folder + line.dest_name;
        std::string key = "PrivateFile";
        if (IsNamed(line.dest_name, "AXDIST.EXE") || IsNamed(line.dest_name, "WINt351.EXE")) {
          key = "TempFile";
          int which = IsNamed(line.dest_name, "AXDIST.EXE") ? 0 : 1;
          state.special_programs[which] = folder + line.dest_name;
          // The order decides the log key: a file marked both shared and system is logged as
          // "SharedFile".
          state.special_program_installed[which] = true;
        } else if (line.shared) {
          key = "SharedFile";
        } else if (line.system) {
          key = "SystemFile";
        }
        // Opens the log action for this file. Whichever way the file ends, one of the branches
        // below or InstallOneFile must abort or commit it before the next file opens its own.
        NewActionChecked(key, "\"" + folder + line.dest_name + "\"");
        if (IsNamed(line.dest_name, state.app_exe)) state.application_folder = folder;
        // Files this platform does not take.
        bool new_shell = (GetWinPlatform() & kPlatformWindows95) || fNTWithShell();
        int skip_note = 0;
        if (IsNamed(line.dest_name, "CTL3D32.DLL") && new_shell) skip_note = 2208;
        if (IsNamed(line.dest_name, "RICHED32.DLL") && !(GetWinPlatform() & kPlatformWindows95))
          skip_note = 2213;
        // AXDIST.EXE is for systems with the new shell, WINt351.EXE for those without it. Both
        // were entered in the state above, so the entry must be taken back when the file is not
        // installed, or it would name a program that was not copied.
        if (IsNamed(line.dest_name, "AXDIST.EXE") && !new_shell) {
          skip_note = 2214;
          state.special_programs[0].clear();
          state.special_program_installed[0] = false;
        }
        if (IsNamed(line.dest_name, "WINt351.EXE") && new_shell) {
          skip_note = 2215;
          state.special_programs[1].clear();
          state.special_program_installed[1] = false;
        }
        if (skip_note && !skipped) {
          AddActionNoteChecked(ResourceText(skip_note, {{"|1", line.dest_name}}));
          AbortActionChecked();
          skipped = finished = true;
        } else if (skipped) {
          AbortActionChecked();
          finished = true;
        }
        if (!skipped) {
          FileVersion source_version = line.version;
          if (!source_version.Known())
            ReadFileVersion(state.source_folder + line.source_name, source_version, false);
          std::string dest = folder + line.dest_name;
          bool exists = platform::FileExists(dest);
          FileVersion dest_version;
          // For a "$(REMOTE)" file the installed version is read from its "Version=" line, not
          // from a version resource.
          bool dest_has_version =
              exists && ReadFileVersion(dest, dest_version, line.registration == "$(REMOTE)");
          bool install;
          if (!dest_has_version) {
            auto modified = platform::FileModified(dest);
            // With no version at the destination, dates decide only if the source has none either
            // and the existing file's date can be read. An equal date keeps the existing file.
            install = source_version.Known() || !exists || !modified ||
                      line.date.serial > modified->serial;
          } else {
            install = !source_version.Known() || CompareVersions(source_version, dest_version) > 0;
          }
          if (!install) {
            // The removal program was put there by this setup's own bootstrap, before the log
            // began: it is the installation's, and goes with it.
            if (!state.removal_program.empty() &&
                platform::HostPath(dest) == platform::HostPath(state.removal_program))
              AddActionFactChecked("WRITTEN", "1");
            // The file stays as it is but gains a user. It was here before, so without a stored
            // count it goes to 2.
            AddSharedReference(dest, line.shared, line.system, true);
            AddActionNoteChecked(ResourceText(2000));
            CommitActionChecked();
            finished = true;
          } else if (line.split) {
            state.join_file = TempFolder() + std::string(kJoinName);
            // A setup that dies while joining leaves the removal program the join file's name.
            AddActionFactChecked("TEMP", platform::HostPath(state.join_file));
            for (;;) {
              // Leftovers of an earlier join must go first, since JoinPart only appends. Appending
              // an empty text then creates the file and shows, before any part is read, whether
              // the folder can be written.
              platform::DeleteFile(state.join_file);
              if (platform::AppendFile(state.join_file, "")) {
                state.join_open = true;
                break;
              }
              int flags =
                  kAbortRetryIgnore | kExclamation | (state.NoDialogs() ? 0 : kDefaultButton2);
              int answer =
                  AskUser(ResourceText(421) + "\n" + state.join_file + "\n" + ResourceText(422),
                          flags, state.message_title);
              if (answer == kAbort) FinishSetup(kFinishAbort);
              if (answer == kIgnore) {
                AbortActionChecked();
                skipped = finished = true;
                break;
              }
            }
          }
        }
      }
      if (!finished) {
        if (split_state) {
          if (JoinPart(state.source_folder + line.source_name) == InstallResult::kSkipped) {
            skipped = finished = true;
            AbortActionChecked();
            // Without this, the next file would be installed from the join file instead of from
            // its own source.
            state.join_open = false;
          }
          // The flag is moved on only after the part is appended. For lines with split set, set
          // and clear, three parts are joined, and at the third the condition below becomes true
          // and the whole is installed.
          split_state = line.split;
        }
        if (!split_state && !finished) {
          // Copies, because a joined file is taken from the temporary folder while
          // state.source_folder must go on naming the disk for later lines.
          std::string source_folder = state.source_folder, source_name = line.source_name;
          bool joined = state.join_open;
          if (joined) {
            state.join_open = false;
            source_folder = TempFolder();
            source_name = std::string(kJoinName);
          }
          bool ok = InstallOneFile(source_folder, folder, source_name, first.dest_name,
                                   first.shared, first.system);
          finished = true;
          skipped = !ok;
          if (ok) {
            if (IsNamed(first.dest_name, "AUTMGR32.EXE")) state.automation_managers[0] = folder;
            if (IsNamed(first.dest_name, "RACMGR32.EXE")) state.automation_managers[1] = folder;
            if (!first.registration.empty()) {
              Registration entry{folder + first.dest_name, first.registration, std::nullopt};
              const std::string& r = first.registration;
              if (r == "$(REMOTE)") {
                RemoteEntry remote;
                if (!ReadRemoteLine(section, n, remote)) {
                  AskUserLogged(ResourceText(470, {{"|1", first.dest_name},
                                                   {"|2", "Remote" + std::to_string(n)}}),
                                kOkOnly | kExclamation, state.dialog_title);
                  FinishSetup(kFinishFatal);
                  return;
                }
                entry.remote = remote;
              } else if (r != "$(DLLSELFREGISTER)" && r != "$(EXESELFREGISTER)" &&
                         r != "$(TLBREGISTER)") {
                // Anything but the fixed markers is a command. One without a backslash is taken to
                // lie beside the file: if expansion leaves "REG.EXE /s" as it is, the entry
                // becomes "C:\APP\REG.EXE /s" for the folder "C:\APP\".
                std::string command = ExpandCommand(r);
                entry.registration =
                    command.find('\\') == std::string::npos ? folder + command : command;
              }
              // Registrations are only collected here, not run. A file kept as up to date by the
              // comparison above does not get this far and adds none.
              state.registrations.push_back(entry);
            }
          }
          // Removed whether or not the install succeeded, since its contents belong to this file
          // only.
          if (joined) platform::DeleteFile(state.join_file);
        }
      }
    }
    // The progress counts a file once, with the size of its first line.
    if (!line.split) {
      state.installed_bytes +=
          RoundToUnit(first.size, first.has_folder ? first.dest_folder : folder);
      DrawProgress(state.total_bytes > 0 ? state.installed_bytes / state.total_bytes : 0, false);
    }
    previous_passed = pass_over || finished;
    previous_split = line.split;
    previous_name = line.dest_name;
  }
}

}  // namespace quillora::setup
