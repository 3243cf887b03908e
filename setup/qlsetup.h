// QLSetup, the installer: its state for the run and its procedures, grouped by the file that
// defines them.
//
// The installer runs once, as one thread. Its state is held for the whole run in one
// SetupState (State()). Every end of the run goes through FinishSetup, which ends the program
// (tests put a handler of their own in its place).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value.h"

namespace quillora::setup {

// --- Types -------------------------------------------------------------------------------------

/// A file version: major, minor, build, revision. Major 32767 means "no version".
struct FileVersion {
  int major = 32767, minor = 0, build = 0, revision = 0;
  bool Known() const { return major != 32767; }
  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};
/// Negative, 0 or positive as a is older than, the same as or newer than b (major, minor, build,
/// revision, the first difference decides).
int CompareVersions(const FileVersion& a, const FileVersion& b);
std::string VersionText(const FileVersion& version);  // "1.2.0.4"

/// One line of the "Files" section of the setup list.
struct FileLine {
  int disk = 0;
  bool split = false;
  std::string source_name;
  std::string dest_name;
  bool has_folder = false;  // false for a later part of a split file that ends after its name
  std::string dest_folder;  // full folder with a trailing "\", or "?" before the root is known
  std::string registration;
  bool shared = false;
  bool system = false;  // the folder is "$(WinSysPathSysFile)"
  bool dao = false;     // the folder is "$(MSDAOPath)"
  Date date;
  std::uint32_t size = 0;
  FileVersion version;  // not Known() when the line gives none
  std::string icon_title;
  std::string icon_command;
};

/// A "Remote" line: how a remote component is reached.
struct RemoteEntry {
  std::string address;
  std::string protocol;
  int authentication = 0;
  bool dcom = false;
};

/// An entry of the registration list, made while files are installed.
struct Registration {
  std::string file;
  std::string registration;
  std::optional<RemoteEntry> remote;
};

/// Message-box flags and answers (the Windows values).
enum MessageFlags : int {
  kOkOnly = 0,
  kOkCancel = 1,
  kAbortRetryIgnore = 2,
  kYesNoCancel = 3,
  kYesNo = 4,
  kRetryCancel = 5,
  kCritical = 16,
  kQuestion = 32,
  kExclamation = 48,
  kInformation = 64,
  kDefaultButton2 = 256,
  kDefaultButton3 = 512,
};
enum Answer : int { kOk = 1, kCancel = 2, kAbort = 3, kRetry = 4, kIgnore = 5, kYes = 6, kNo = 7 };

/// Codes of FinishSetup.
enum FinishCode : int { kFinishQuit = 3, kFinishAbort = 4, kFinishFatal = 5, kFinishSuccess = 6 };

/// One drive of the space tables.
struct DriveSpace {
  char letter = 0;
  std::int64_t free = 0, needed = 0, unit = 0;
  std::string folder;             // where the drive was measured
  std::uint64_t file_system = 0;  // the file system measured: a drive letter may hold several
};

/// The run's state.
struct SetupState {
  // The run (command line, folders, texts).
  std::string source_folder;  // with a trailing "\"
  std::string setup_list;
  std::string title, dialog_title, message_title;
  std::string default_group, app_exe, app_to_uninstall;
  std::string root_folder;  // with a trailing "\" once chosen
  bool fixed_root = false;
  std::string windows_folder, system_folder;  // each with a trailing "\"
  bool silent = false;
  std::string message_file;
  bool status_mode = false;
  std::string status_file, status_text;
  bool success = false;
  bool test_run = false;
  std::string temp_log, removal_program;
  int current_disk = 1;
  std::string persona_name;
  bool group_chosen = false;
  std::string chosen_group;
  int icon_line_count = 0;
  bool dao_flag = false;
  std::string special_programs[2];  // AXDIST.EXE, WINt351.EXE
  bool special_program_installed[2] = {false, false};
  std::string automation_managers[2];  // AUTMGR32.EXE, RACMGR32.EXE
  std::string application_folder;
  // Setup list.
  std::string pending_split_name;
  std::vector<std::pair<std::string, std::string>> protocols;
  // File installation.
  bool join_open = false;
  std::string join_file;       // the join file while parts are collected
  std::string last_temp_file;  // temporary file of the last single-file install
  std::vector<Registration> registrations;
  double installed_bytes = 0;
  bool ignore_asked = false;
  int drive_kind = -1;  // found once per run
  // Disk space.
  std::vector<DriveSpace> drives;
  double total_bytes = 0;
  double largest_split = 0;
  std::string temp_folder;
  bool shortage_accepted = false;
  // The log.
  bool log_failure_handled = false;
  std::string log_path;       // the log's place once it is in the root folder
  std::string removal_entry;  // the "Uninstall" entry of an earlier installation in this folder
  // The copy dialog's destination text and progress, for whoever draws them.
  std::string copy_destination;
  double progress = 0;

  bool NoDialogs() const { return silent || status_mode; }
};

/// The state of this run.
SetupState& State();
/// Starts a fresh state (tests, and the start of a run).
void ResetState();

// --- setup_flow.cpp ---------------------------------------------------------------------------
/// Ends the run with a code (3 quit, 4 abort after an error, 5 fatal, 6 success). Returns only
/// when the user declines to quit (codes 3 and 4 outside the no-dialog modes).
void FinishSetup(int code);
/// Puts a handler in the place of the end of the program (tests): FinishSetup calls it with the
/// code once everything before the program's end is done; it must not return. Null restores
/// the end of the program.
void SetFinishHandler(std::function<void(int code)> handler);

/// Ends the run as when the user quits, without asking, once a termination signal (Ctrl-C, a
/// hang-up, SIGTERM) has arrived; returns at once otherwise. Called wherever the run waits or
/// moves on to the next file.
void StopWhenInterrupted();
/// Makes step n of the start (4 to 17, which run under the error handler) fail the next times
/// times it runs (tests).
void FailStepForTesting(int step, int times);

/// The whole run from the command line (the text after the program's name); the program's exit
/// status. Every end goes through FinishSetup.
int RunSetup(std::string_view command_line);
/// Reads the command line into the state: the silent and status switches with their files, then
/// source folder, temporary log and removal program. A bad command line shows its message.
void ReadSetupArguments(std::string_view command_line);

// --- product_config.cpp -----------------------------------------------------------------------
/// The product's own files, icon sources and the files of an older version (run with each pass
/// of the space loop).
void InstallProductFiles();
/// The script file type, the background commands, the settings and "Busy" deleted.
void ConfigureProduct();
/// The ".QLS" type for the desktop: a MIME type, a desktop entry that opens scripts with the
/// assistant, and the default application for the type (one log action, "MimeType").
void RegisterScriptTypeWithDesktop();
/// The assistant's script log in the root folder, which the assistant makes when it first runs a
/// script: recorded as a private file of the product, so that the removal takes it with the
/// folder.
void RecordScriptLog();
/// The command-line programs (quilsa, qlmail) where the user's PATH finds them: small wrappers in
/// ~/.local/bin that start the installed programs (with the state folder when it is not the
/// default), each a logged file; a program of the name that is not ours is left as it is.
void InstallCommandLinePrograms();
/// Puts the quill icon the root folder holds (icons/hicolor/<size>/apps/quillora.png) into the
/// user's icon theme, so the menu entries and the persona's notifications show it; each file is
/// recorded for the removal. Sizes the root folder lacks are skipped.
void InstallThemeIcons();
/// The SendTo shortcut.
void MakeSendToShortcut();
/// The persona's four steps (1 first ... 4 last); without an engine they are passed over.
void PersonaStep(int step);

// --- messages.cpp -----------------------------------------------------------------------------
/// Text n of the string table with each marker replaced (found without regard to case; an
/// inserted value is not searched again).
std::string ResourceText(int n, const std::vector<std::pair<std::string, std::string>>& pairs = {});
/// Shows a message box, or in the no-dialog modes takes its default answer and writes the
/// prompt to the message file or the status text.
int AskUser(std::string_view prompt, int flags, std::string_view title);
/// The same, then logs the prompt and the answer as an error (kind 1) or a warning (kind 2).
int AskUserLogged(std::string_view prompt, int flags, std::string_view title, int kind = 1);
/// The answer a message box with these flags gives when nobody answers.
int DefaultAnswer(int flags);
/// Puts a message box of its own in the place of the platform's (tests, the dialogs).
void SetMessageBoxHandler(
    std::function<int(std::string_view prompt, int flags, std::string_view title)> handler);
/// The status note: a line that tells what setup is doing.
void ShowStatusNote(std::string_view text);
void HideStatusNote();
/// The mouse pointer: the hourglass while shown more often than restored.
void ShowHourglass();
void RestorePointer();
/// Draws the copy progress (fraction of 1); the percent shown: 1 to 99 until final.
int DrawProgress(double fraction, bool final);

// --- dialogs.cpp ------------------------------------------------------------------------------
/// The background window with the dialog title (not in the no-dialog modes).
void ShowSetupBackground();
/// The welcome dialog; returns once OK is pressed (Exit and the close box ask to quit).
void ShowWelcome();
/// The begin dialog: returns when the user starts the installation with a root folder outside
/// the source folder; Change Directory (not with a fixed root) asks for the folder.
void ShowBegin();
/// False, with the message shown, when the folder lies inside the source folder.
bool IsOutsideSource(std::string_view folder);
/// The folder dialog, mode 'S' (source) or 'D' (destination): sets the source folder or, when it
/// ends with OK, the root folder; true when it ended with OK. A destination that does not exist
/// is asked about (it is made when the files are installed).
bool AskForFolder(char mode);
/// The disk-space dialog: 1 Install Now, 2 Change Drive (Exit asks to quit).
int DiskSpaceDialog();
/// The copy dialog, shown without waiting while the files are installed; DrawProgress feeds it.
void ShowCopyDialog();
void DrawCopyProgress(double fraction, int percent);
void CloseCopyDialog();
/// Completes a remote component's address and protocol (asking with the remote-component
/// dialog when one of them is missing); in the no-dialog modes the first protocol of the list.
bool GetServerDetails(std::string_view file, RemoteEntry& entry);

// --- removal_log.cpp --------------------------------------------------------------------------
/// Logging wrappers: each hands the library's status to the log-failure check.
void EnableLoggingChecked(std::string_view path);
void DisableLoggingChecked();
void NewActionChecked(std::string_view key, std::string_view data);
void CommitActionChecked();
void AbortActionChecked();
void AddActionNoteChecked(std::string_view note);
void LogNoteChecked(std::string_view note);
void LogWarningChecked(std::string_view message);
void LogErrorChecked(std::string_view message);
/// Records a fact for the removal program (see install_log.h), checked like the others.
void AddActionFactChecked(std::string_view name, std::string_view value);
/// Moves the log into the root folder and registers the removal program.
void PlaceRemovalLog(std::string_view group);
/// Writes the removal entry (the "Uninstall" key and a desktop entry); true on success.
bool RegisterRemoval(std::string_view removal_program, std::string_view log_path,
                     std::string_view group);
/// The command line that starts the removal program.
std::string RemovalCommand(std::string_view program, std::string_view log_path,
                           std::string_view message_file, bool status_mode, int mode, bool wait);
/// Writes the status file of status mode; failures are not reported.
void WriteStatusFile(std::string_view path, bool success, std::string_view text);

// --- registry_writes.cpp ----------------------------------------------------------------------
/// An open registry key as the installer's logged writes use it: 0 is no key; the predefined
/// roots are their handle values.
using KeyHandle = std::uint32_t;
bool CreateKeyLogged(KeyHandle root, std::string_view key, std::string_view subkey,
                     KeyHandle& handle);
bool SetTextLogged(KeyHandle handle, std::string_view name, std::string_view text, bool log = true);
bool SetNumberLogged(KeyHandle handle, std::string_view name, std::int32_t number, bool log = true);
bool OpenKeyNamed(KeyHandle root, std::string_view key, KeyHandle& handle);
/// Closes a key opened or created above.
void CloseKey(KeyHandle handle);
/// The full name recorded for a handle ("HKEY_LOCAL_MACHINE\SOFTWARE\..."), "" when unknown.
std::string KeyName(KeyHandle handle);

// --- registration.cpp -------------------------------------------------------------------------
void RunRegistrations();
void RegisterRemoteServer(std::string_view file, const RemoteEntry& entry);
void RegisterAppPath(std::string_view program, std::string_view folder,
                     std::string_view path_value);
void RegisterOleLink();
/// True when this platform's remote procedure calls can use the protocol sequence.
bool fIsProtocolSeqSupported(std::string_view sequence, std::string_view friendly_name);

// --- program_groups.cpp -----------------------------------------------------------------------
/// True with the new Windows shell (Start-menu folders); false with the old Program Manager.
bool NewShell();
/// The Start-menu folder of the remote-automation programs and their shortcuts, for the
/// automation managers that were installed.
void MakeAutomationIcons();
/// The group to put the shortcuts in: in the no-dialog modes the default group, tested and made.
std::string GroupName(std::string_view default_group);
bool MakeProgramGroup(std::string_view name, bool give_up, bool log);
void MakeProgramItem(std::string_view group, std::string_view target, std::string_view arguments,
                     std::string_view title, bool log = true);
void MakeShortcut(std::string_view target, std::string_view group, std::string_view arguments,
                  std::string_view title, bool log = true);
void CreateIcons(std::string_view section, std::string_view group);
/// The Start-menu Programs folder with a trailing "", "" when none is known.
std::string ProgramsFolder();

// --- setup_list.cpp ---------------------------------------------------------------------------
/// A value of the setup list: at most 254 characters, cut at a zero character, trailing blanks
/// removed; "" when missing.
std::string ReadSetupKey(std::string_view list, std::string_view section, std::string_view key);
/// File line n of the section of the setup list: true when it exists and is valid, false when
/// there is no line n. An invalid line shows what is wrong and ends the run.
bool ReadFileLine(std::string_view section, int n, FileLine& line);
/// The check of one line's text, for tests and the fuzzer: "" when valid, else why not. The
/// pending split name is taken and updated as ReadFileLine does.
std::string ParseFileLine(std::string_view value, FileLine& line, std::string& pending_split);
bool ReadRemoteLine(std::string_view section, int n, RemoteEntry& entry);
bool ParseRemoteLine(std::string_view value, RemoteEntry& entry);
bool LoadProtocolList(std::string_view list, std::string_view section);
int CountIconLines(std::string_view section);
std::string ExpandDestination(std::string_view text, bool relative_to_root = true);
std::string ExpandCommand(std::string_view text);
/// The date text of a file line (month/day/year [hour:minute:second]); nullopt when invalid.
std::optional<Date> ParseLineDate(std::string_view text);
/// A version text: the numbers between dots; missing parts 0.
FileVersion ParseVersionText(std::string_view text);
/// The DAO folder, with a trailing "\" (its registry value is written when missing).
std::string DaoFolder();

// --- file_version.cpp -------------------------------------------------------------------------
/// The version of a file: the "Version=" line with the remote flag; else the Windows version
/// resource of a PE file or the version stamped into one of our ELF programs; else the
/// "Version=" line of a ".DEP" file. False when none was found.
bool ReadFileVersion(std::string_view file, FileVersion& version, bool remote);
/// The version stamped into this build's programs.
FileVersion BuildVersion();

// --- version_install.cpp ----------------------------------------------------------------------
inline constexpr std::uint32_t VIFF_FORCEINSTALL = 0x1;
inline constexpr std::uint32_t VIF_TEMPFILE = 0x1, VIF_MISMATCH = 0x2, VIF_SRCOLD = 0x4,
                               VIF_DIFFLANG = 0x8, VIF_DIFFCODEPG = 0x10, VIF_DIFFTYPE = 0x20,
                               VIF_WRITEPROT = 0x40, VIF_FILEINUSE = 0x80, VIF_OUTOFSPACE = 0x100,
                               VIF_ACCESSVIOLATION = 0x200, VIF_SHARINGVIOLATION = 0x400,
                               VIF_CANNOTCREATE = 0x800, VIF_CANNOTDELETE = 0x1000,
                               VIF_CANNOTRENAME = 0x2000, VIF_CANNOTDELETECUR = 0x4000,
                               VIF_OUTOFMEMORY = 0x8000, VIF_CANNOTREADSRC = 0x10000,
                               VIF_CANNOTREADDST = 0x20000, VIF_BUFFTOOSMALL = 0x40000;
/// The version-checked install: copies the source beside the destination and renames it into
/// place, unless the destination is newer (VIF_SRCOLD, not with VIFF_FORCEINSTALL), read-only
/// (VIF_WRITEPROT) or held open by a running process (VIF_FILEINUSE). A copy that fails leaves
/// nothing beside the destination. The copy beside is recorded as a TEMP fact of the open log
/// action before it is made. Gives the VIF_ result bits; 0 when installed.
std::uint32_t VerInstallFile(std::uint32_t flags, std::string_view source_name,
                             std::string_view dest_name, std::string_view source_folder,
                             std::string_view dest_folder, std::string_view current_folder,
                             std::string& temp_file);

// --- file_install.cpp -------------------------------------------------------------------------
enum class InstallResult { kInstalled, kUpToDate, kSkipped };
void InstallSection(std::string_view section);
bool InstallOneFile(std::string_view source_folder, std::string_view dest_folder,
                    std::string_view source_name, std::string_view dest_name, bool shared,
                    bool system);
void AskForDisk(int disk, std::string_view source_name);
void AddSharedReference(std::string_view file, bool shared, bool system, bool existed_before);
InstallResult JoinPart(std::string_view file);
/// The shared-file count of a file under "SharedDLLs" (0 when it has none).
int SharedReferenceCount(std::string_view file);

// --- disk_space.cpp ---------------------------------------------------------------------------
void ResetSpaceTables();
void MeasureSection(std::string_view section);
bool EnoughSpace();
double RoundToUnit(double size, std::string_view folder);
bool CreateFolderPath(std::string_view folder);
bool CreateFolder(std::string_view folder, bool ignore_allowed = true);
std::string ResolveFolder(std::string_view path, bool source_mode, bool show_messages);
bool DriveReady(std::string_view path, std::string_view title);
bool CanWriteIn(std::string_view folder);
/// Free bytes and allocation unit of the drive that holds a folder ("C:" for the drive's root).
/// A drive here is the file system the folder lies on: a folder below a mount point is measured
/// there, not at its drive letter's root. -1 on failure (with the message shown).
std::int64_t FreeSpaceOn(std::string_view folder);
std::int64_t AllocationUnitOf(std::string_view folder);
/// The disk-space dialog (Install Now 1, Change Drive 2); tests and the dialogs may replace it.
void SetDiskSpaceDialog(std::function<int()> dialog);
/// The Windows full-path function: "." and ".." folded, "/" read as "\", a relative path put
/// under the current folder; "" when it cannot be made.
std::string FullPathName(std::string_view path);

}  // namespace quillora::setup
