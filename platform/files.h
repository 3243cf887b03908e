// Files and folders: host paths from Windows-style paths, listings, copies and queries.
//
// A Windows-style path (a drive letter, "\" separators, any letter case) is mapped to a host
// path through the drive table (settings section "Drives", key "C:" -> host folder; by default
// "C:" is the user's home folder and "Z:" is "/"). A path that does not exist as written is then
// resolved component by component without regard to letter case: where two names differ only
// in case, the exact spelling wins, else the first in the folder's listing order (sorted by
// name). POSIX paths are taken as they are and resolved the same way. Every routine here takes
// either form.
//
// A drive letter that the table does not name, and a share "\\server\share" unless the table
// names it as a key, map to "" (no host path): every routine then fails as on a drive that is
// not ready.
//
// Shortcuts: a file the system names X.lnk is, on this platform, the desktop entry X.desktop
// beside it. A path ending in X.lnk that does not exist as written (in any case) maps to
// X.desktop when that exists, so FileExists, ReadFile, DeleteFile and copies find it; a copy or
// rename of a desktop entry to a new name Y.lnk writes Y.desktop. A listing whose pattern
// matches X.lnk but not X.desktop ("*.lnk", "X.lnk") gives the entry as "X.lnk"; one that
// matches the real name ("*", "X.*") gives "X.desktop".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/value.h"

namespace quillora::platform {

/// The host path for a Windows-style or POSIX path; a missing trailing part is kept as written
/// (so that a file can be created there). A relative path stays relative to the current folder;
/// "." and ".." stay as components; a trailing separator is kept. "" for "" and for a drive or
/// share the table does not name.
std::string HostPath(std::string_view path);
/// A file below a root folder: the root and tail ("\Outlook\NewMail.QLS") joined by one
/// separator. A root written the host's way ("/home/ann/Quillora": a "/" and no "\") takes the
/// tail with "/" for each "\"; any other root (a Windows path) takes it as written.
std::string RootedPath(std::string_view root, std::string_view tail);
/// The Windows-style form of a host path under one of the drives ("C:\Letters\note.doc"), or the
/// path unchanged when no drive holds it.
std::string WindowsPath(std::string_view host_path);

bool FileExists(std::string_view path);    // a regular file (or a link to one)
bool FolderExists(std::string_view path);  // a folder

/// Attribute filters of a listing, as Dir's attribute numbers: normal files are always listed.
enum Attributes : unsigned {
  kNormal = 0,
  kReadOnly = 1,
  kHidden = 2,  // a name beginning with "."
  kSystem = 4,
  kDirectory = 16,
};

/// Names (not paths) in the folder of pattern whose name matches its last part without regard
/// to case ("*", "*.QLS", "name.*", "Dly0930.qls", "?" one character). Hidden entries only with
/// kHidden, folders only with kDirectory; "." and ".." never. Sorted by name. Empty when the
/// folder does not exist.
std::vector<std::string> ListFolder(std::string_view pattern, unsigned attributes = kNormal);
/// True when a file name matches a pattern ("*", "?", without regard to case; "*.*" matches every
/// name, as on Windows).
bool MatchesPattern(std::string_view name, std::string_view pattern);

/// Copies a file, replacing the target, with the source's mode bits and modification time (as
/// Windows keeps it); false when the source cannot be read or the target not written (a partly
/// written target is removed and an old target stays as it was).
bool CopyFile(std::string_view source, std::string_view target);
/// Renames (moves) a file or folder; false when that fails, for example when the target exists.
bool RenameFile(std::string_view source, std::string_view target);
/// Deletes a file; false when it does not exist or cannot be deleted.
bool DeleteFile(std::string_view path);
/// Removes an empty folder; false otherwise.
bool RemoveFolder(std::string_view path);
/// Deletes what replacing a file left in a folder when its writer was killed between writing
/// and renaming: our own temporaries (".NAME.PID.N.XXXXXXXX.tmp") whose process no longer runs.
void RemoveStaleTemporaries(std::string_view folder);
/// Length in bytes; nullopt when the file does not exist.
std::optional<std::uint64_t> FileLength(std::string_view path);
/// Last modification time, local time; nullopt when the file does not exist.
std::optional<Date> FileModified(std::string_view path);
/// Creates the folder and its missing parents; true when the folder exists afterwards.
bool CreateFolderPath(std::string_view path);
/// The process's current folder (host path).
std::string CurrentFolder();
bool SetCurrentFolder(std::string_view path);

/// Whole file contents; nullopt when it cannot be read.
std::optional<std::string> ReadFile(std::string_view path);
/// Whole file contents when they are at most most_bytes; nullopt when the file cannot be read or
/// holds more (*too_large then true; a device that never ends is read no further).
std::optional<std::string> ReadFile(std::string_view path, std::uint64_t most_bytes,
                                    bool* too_large);
/// Writes the whole file beside the target, flushes it to disk and renames it into place, so
/// that neither a reader nor a crash ever finds a truncated file under the name: after a crash
/// the name holds the old file or the whole new one. That the new name itself survives a crash
/// is certain only once a FileWriteBatch around the write has ended. A link at the path is kept
/// and the file it leads to replaced, but a link in a sticky world-writable folder (/tmp) is
/// followed only when it is this user's or the folder owner's, as the kernel's protected-links
/// rule follows links: another user's link there fails the write with errno EACCES. False on
/// failure (the old file stays as it was).
bool WriteFileAtomic(std::string_view path, std::string_view contents);
/// The same for a file that a library writes by name: write gets the host path of a new, empty
/// file beside the target and says whether it wrote it whole; the file is then flushed and
/// renamed into place. False on failure or when write throws (which is passed on); the old file
/// stays as it was and nothing is left beside it.
bool WriteFileAtomicBy(std::string_view path, const std::function<bool(const std::string&)>& write);

/// Groups the file replacements of this thread (WriteFileAtomic, CopyFile): when the batch ends,
/// every folder that took a file meanwhile is flushed once, so that the names put in place
/// survive a crash. One file flushed and one folder flushed per batch, not per file. A caller
/// whose next step relies on the file being on disk under its name (a secret moved out of the
/// settings into it) writes it in a batch of its own. A batch made while another is open on the
/// thread joins that one.
class FileWriteBatch {
 public:
  FileWriteBatch();
  ~FileWriteBatch();
  FileWriteBatch(const FileWriteBatch&) = delete;
  FileWriteBatch& operator=(const FileWriteBatch&) = delete;
};
/// Appends to a file, creating it; false on failure.
bool AppendFile(std::string_view path, std::string_view contents);

/// An environment variable, "" when unset. "TEMP" and "TMP" fall back to $TMPDIR or "/tmp",
/// "windir" to the folder that stands in for the Windows folder ($QUILLORA_HOME/windows).
std::string GetEnv(std::string_view name);

struct DiskSpace {
  std::uint64_t free_bytes = 0;
  std::uint64_t allocation_unit = 0;  // bytes per cluster (the file system's block size)
  std::uint64_t file_system = 0;      // which file system holds the path (its device number)
};
/// Free space and allocation unit of the drive or folder that holds path; nullopt on failure.
std::optional<DiskSpace> GetDiskSpace(std::string_view path);

/// QUILLORA_HOME (default $XDG_DATA_HOME/quillora or ~/.local/share/quillora), created if missing
/// with mode 0700; an existing folder that others may enter is narrowed to 0700, with a line on
/// standard error. Files the routines here create in it are 0600, folders 0700, whatever the
/// umask.
std::string QuilloraHome();
/// Makes ready a SQLite database file at path (a host path) that only the user may read: creates
/// it empty with mode 0600 when it is missing, and narrows it and its -wal, -shm and -journal
/// files to 0600 when they are wider. SQLite gives its log files the database's mode.
void PrepareDatabaseFile(const std::string& path);
/// The user's home folder.
std::string HomeFolder();
/// The login name.
std::string LoginName();
/// Folder of the running program.
std::string ProgramFolder();

}  // namespace quillora::platform
