// The setup library: the installation log, the platform flags, shell folders and links,
// self-registration, long path names and disk queries that the installer calls by the names
// the Windows setup library gives them.
//
// On this platform: the flags report Windows NT with the new shell; a shell folder is a folder
// below the Start-menu Programs folder (the desktop's applications folder), and a shortcut
// "X.lnk" is the desktop entry "X.desktop" there; a self-registering library is a shared object
// with a `DllRegisterServer` entry point; there are no type libraries.
//
// Every logging function returns 0 on success and a non-zero status when the log cannot be
// written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::setup {

// --- The installation log ---------------------------------------------------------------------
/// Starts the log at path (a new log, replacing what the file held), or, while a log is kept,
/// goes on writing at path (a copy of the log made there).
int EnableLogging(std::string_view path);
int DisableLogging();
/// Opens an action. An action opened while another is open nests inside it.
int NewAction(std::string_view key, std::string_view data);
/// Closes the innermost open action as done / as not done.
int CommitAction();
int AbortAction();
int AddActionNote(std::string_view note);
int LogNote(std::string_view note);
int LogWarning(std::string_view label, std::string_view action_label, std::string_view message);
int LogError(std::string_view label, std::string_view action_label, std::string_view message);
/// True while an action is open.
bool fWithinAction();
/// Records for the removal program a fact of the innermost open action (EXISTED, TEMP,
/// CREATED, PREVIOUS; see install_log.h). 0 also when no action is open (nothing is written).
int AddActionFact(std::string_view name, std::string_view value);
/// The file the log is written to, "" while none is kept.
std::string LogFilePath();

// --- The platform -----------------------------------------------------------------------------
inline constexpr int kPlatformWindowsNT = 0x1;
inline constexpr int kPlatformWindows95 = 0x2;
int GetWinPlatform();
bool fNTWithShell();
/// The words of a command line: split at the characters of blanks (blanks and tabs unless told)
/// outside double quotes; the quotes are dropped, and "" is an empty word.
std::vector<std::string> SplitCommandLine(std::string_view line, std::string_view blanks = " \t");
/// Runs the command line (program and arguments, split at blanks and tabs outside double
/// quotes) and waits for it to end; true when the program ran.
bool SyncShell(std::string_view command_line, int window_style);

// --- Components -------------------------------------------------------------------------------
/// Loads the shared object and calls its DllRegisterServer: 0 success, 3 the file does not load,
/// 4 it has no DllRegisterServer, 5 DllRegisterServer reported failure (a negative result).
int DLLSelfRegister(std::string_view file);
/// The same with DllUnregisterServer, for the removal program.
int DLLSelfUnregister(std::string_view file);
/// There are no type libraries on this platform: nothing needs registering, so this gives true
/// and notes in the log that the file was left as installed.
bool RegisterTLB(std::string_view file);

// --- Shell folders and links ------------------------------------------------------------------
/// The Start-menu Programs folder (the "Programs" shell folder), with a trailing "\"; "" when
/// the registry names none.
std::string ProgramsFolderPath();
/// Creates the folder name below the Programs folder (and its missing parents, each recorded as
/// a CREATED fact of the open action); true when it exists afterwards.
bool fCreateShellFolder(std::string_view folder);
/// Writes the shortcut title in folder (relative to the Programs folder) for target with
/// arguments: the desktop entry "<title>.desktop" that the shortcut name "<title>.lnk" stands
/// for. True when written.
bool fCreateShellLink(std::string_view folder, std::string_view title, std::string_view target,
                      std::string_view arguments);
/// Writes the desktop entry "<file_name>.desktop" in folder (relative to the Programs folder),
/// shown as display_name; true when written.
bool WriteDesktopEntry(std::string_view folder, std::string_view file_name,
                       std::string_view display_name, std::string_view target,
                       std::string_view arguments);
/// The desktop entry text of a shortcut (what fCreateShellLink writes).
std::string DesktopEntryText(std::string_view title, std::string_view target,
                             std::string_view arguments);

// --- Where this platform keeps what an installation adds -------------------------------------
/// The desktop's data and configuration folders ($XDG_DATA_HOME or ~/.local/share,
/// $XDG_CONFIG_HOME or ~/.config), host paths.
std::string DesktopDataFolder();
std::string DesktopConfigFolder();
/// The state folder ($QUILLORA_HOME) when it is not the default one, "" otherwise: what desktop
/// entries and command wrappers must set for the installed programs to find it.
std::string StateFolderToCarry();
/// The folder of the user's own command-line programs, which the login's PATH holds
/// (~/.local/bin), host path.
std::string UserProgramsFolder();
/// What is locked to let one setup or removal run at a time for the state folder: the state
/// folder itself (so that nothing is left in it).
std::string SetupLockPath();
/// The desktop entry "Remove <title>" of removal entry n, in the Programs folder (host path).
std::string RemovalEntryPath(std::string_view n);

// --- Paths and disks --------------------------------------------------------------------------
/// Puts the path with every part in its stored spelling into buffer and gives its length; 0
/// (buffer unchanged) when the path does not exist or the result would not fit buffer_size.
size_t GetLongPathName(std::string_view path, std::string& buffer, size_t buffer_size);
/// Free bytes and allocation-unit size of the current drive (the current folder's file
/// system); -1 on failure.
std::int64_t DISKSPACEFREE();
std::int64_t AllocUnit();

}  // namespace quillora::setup
