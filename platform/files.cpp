// Files and folders: listings, copies, renames, whole-file reads and writes, queries, environment.
//
// Every routine maps its path with HostPath first. Writes that replace a file go to a temporary
// file beside the target that is renamed into place, so that a reader never sees half a file.
#include "platform/files.h"
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/file_names.h"
#include "platform/local_time.h"

extern char** environ;

namespace quillora::platform {
namespace {

std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsFolder(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegular(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// mkdir -p on a host path.
// The state folder as QUILLORA_HOME (or its default) names it, without creating it.
std::string StateFolderPath() {
  std::string home;
  const char* set = std::getenv("QUILLORA_HOME");
  const char* data = std::getenv("XDG_DATA_HOME");
  if (set && *set) {
    home = set;
  } else if (data && data[0] == '/') {
    home = std::string(data) + "/quillora";
  } else {
    home = HomeFolder() + "/.local/share/quillora";
  }
  return WithoutTrailingSlash(home);
}

// Mail, settings and everything else in the state folder are the user's alone: what is made
// there is 0700 (folders) or 0600 (files), whatever the umask.
bool InStateFolder(const std::string& host) {
  std::string home = StateFolderPath();
  if (home.empty()) return false;
  return host == home || (host.size() > home.size() && host.compare(0, home.size(), home) == 0 &&
                          host[home.size()] == '/');
}

// Gives a file just made in the state folder its private mode (the umask may have taken bits
// from the mode it was opened with, or left group and other bits).
void MakePrivate(int fd, const std::string& host) {
  if (InStateFolder(host)) ::fchmod(fd, 0600);
}

bool MakeFolders(const std::string& host) {
  std::string path = WithoutTrailingSlash(host);
  if (path.empty()) return false;
  if (IsFolder(path)) return true;
  std::string parent = ParentOf(path);
  if (parent != path && parent != "." && !MakeFolders(parent)) return false;
  bool private_folder = InStateFolder(path);
  if (::mkdir(path.c_str(), private_folder ? 0700 : 0777) == 0) {
    if (private_folder) ::chmod(path.c_str(), 0700);
    return true;
  }
  return errno == EEXIST && IsFolder(path);
}

// Syncs the folder that holds a renamed file, so that the rename survives a crash.
void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The open file write batch of this thread: how deeply batches are nested, and the folders
// that took renamed files since the outermost one opened, each once.
struct OpenWriteBatch {
  int depth = 0;
  std::vector<std::string> folders;
};
thread_local OpenWriteBatch open_batch;

// A file renamed into a folder: inside a batch the folder is synced once, when the batch ends.
// Outside one nothing more is synced: the file's contents were flushed before the rename, so a
// crash leaves either the old file or the whole new one under the name, and the file system
// makes the rename itself lasting with its next journal commit.
void FolderTookFile(const std::string& folder) {
  if (open_batch.depth == 0) return;
  auto& folders = open_batch.folders;
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
}

// A new file beside target, created exclusively with mode 0666 less the umask (0600 in the state
// folder); -1 on failure.
int CreateBeside(const std::string& target, std::string& temp_path) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  size_t slash = target.find_last_of('/');
  std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%d.%u.%08x.tmp", static_cast<int>(::getpid()),
                  counter.fetch_add(1), static_cast<unsigned>(random()));
    temp_path = folder + "." + NameOf(target) + suffix;
    int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) MakePrivate(fd, target);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Finishes a file written beside target: flush, close, rename into place. Removes the
// temporary file on failure.
bool CommitBeside(int fd, const std::string& temp_path, const std::string& target) {
  bool ok = ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp_path.c_str(), target.c_str()) == 0) {
    FolderTookFile(ParentOf(target));
    return true;
  }
  ::unlink(temp_path.c_str());
  return false;
}

// Where a copy or rename of a desktop entry to a shortcut name X.lnk lands: X.desktop, so that
// the shortcut stays a desktop entry (unless a file named X.lnk is already there).
std::string AdaptLinkTarget(const std::string& source_host, const std::string& target_host) {
  struct stat st;
  if (HasDesktopEnding(NameOf(source_host)) && HasLinkEnding(NameOf(target_host)) &&
      ::lstat(target_host.c_str(), &st) != 0)
    return LinkToDesktopName(target_host);
  return target_host;
}

// The folder part and the name pattern of a listing pattern ("C:\Scripts\*.qls").
void SplitPattern(std::string_view pattern, std::string& folder, std::string& name) {
  size_t sep = pattern.find_last_of("\\/");
  if (sep != std::string_view::npos) {
    folder = std::string(pattern.substr(0, sep + 1));
    name = std::string(pattern.substr(sep + 1));
  } else if (pattern.size() >= 2 && pattern[1] == ':' &&
             ((pattern[0] >= 'A' && pattern[0] <= 'Z') ||
              (pattern[0] >= 'a' && pattern[0] <= 'z'))) {
    folder = std::string(pattern.substr(0, 2)) + "\\";
    name = std::string(pattern.substr(2));
  } else {
    folder.clear();
    name = std::string(pattern);
  }
  if (name.empty()) name = "*";
}

}  // namespace

bool FileExists(std::string_view path) {
  std::string host = HostPath(path);
  return !host.empty() && IsRegular(host);
}

bool FolderExists(std::string_view path) {
  std::string host = HostPath(path);
  return !host.empty() && IsFolder(host);
}

std::vector<std::string> ListFolder(std::string_view pattern, unsigned attributes) {
  std::string folder_part, name_pattern;
  SplitPattern(pattern, folder_part, name_pattern);
  std::string folder = folder_part.empty() ? "." : HostPath(folder_part);
  if (folder.empty()) return {};
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return {};
  struct Entry {
    std::string name;
    unsigned char type;
  };
  std::vector<Entry> all;
  std::set<std::u32string> links;  // real .lnk files, folded
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name[0] == '.' && !(attributes & kHidden)) continue;
    if (HasLinkEnding(name)) links.insert(FoldName(name));
    all.push_back({std::move(name), entry->d_type});
  }
  ::closedir(dir);

  std::string prefix = folder.back() == '/' ? folder : folder + "/";
  std::vector<std::pair<std::u32string, std::string>> found;  // folded name, name
  for (const Entry& entry : all) {
    std::string shown;
    if (MatchesPattern(entry.name, name_pattern)) {
      shown = entry.name;
    } else if (HasDesktopEnding(entry.name)) {
      // The desktop entry X.desktop is the shortcut X.lnk: list it by that name when asked so.
      std::string link = DesktopToLinkName(entry.name);
      if (!links.count(FoldName(link)) && MatchesPattern(link, name_pattern)) shown = link;
    }
    if (shown.empty()) continue;
    bool is_folder = entry.type == DT_DIR, system = false;
    if (entry.type != DT_REG && entry.type != DT_DIR) {
      struct stat st;
      if (::stat((prefix + entry.name).c_str(), &st) != 0) {
        system = true;  // a link that leads nowhere
      } else {
        is_folder = S_ISDIR(st.st_mode);
        system = !S_ISREG(st.st_mode) && !is_folder;  // devices, pipes, sockets
      }
    }
    if (system && !(attributes & kSystem)) continue;
    if (is_folder && !(attributes & kDirectory)) continue;
    if (is_folder && shown != entry.name) continue;  // folders are never shortcuts
    found.emplace_back(FoldName(shown), std::move(shown));
  }
  std::sort(found.begin(), found.end());  // folded, then exact: the order of CompareNames
  std::vector<std::string> names;
  names.reserve(found.size());
  for (auto& [folded, name] : found) names.push_back(std::move(name));
  return names;
}

bool CopyFile(std::string_view source, std::string_view target) {
  std::string from = HostPath(source);
  std::string to = HostPath(target);
  if (from.empty() || to.empty()) return false;
  to = AdaptLinkTarget(from, WithoutTrailingSlash(to));
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || IsFolder(to)) {
    ::close(in);
    return false;
  }
  std::string temp;
  int out = CreateBeside(to, temp);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(out, std::string_view(buffer.data(), static_cast<size_t>(n)))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  // As on Windows, the copy keeps the source's modification time; it keeps its mode bits too.
  if (ok) ok = ::fchmod(out, st.st_mode & (InStateFolder(to) ? 0700 : 07777)) == 0;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (ok) ok = ::futimens(out, times) == 0;
  if (!ok) {
    ::close(out);
    ::unlink(temp.c_str());
    return false;
  }
  return CommitBeside(out, temp, to);
}

bool RenameFile(std::string_view source, std::string_view target) {
  std::string from = WithoutTrailingSlash(HostPath(source));
  std::string to = WithoutTrailingSlash(HostPath(target));
  if (from.empty() || to.empty()) return false;
  struct stat from_st, to_st;
  if (::lstat(from.c_str(), &from_st) != 0) return false;
  if (from == to || (::lstat(to.c_str(), &to_st) == 0 && to_st.st_dev == from_st.st_dev &&
                     to_st.st_ino == from_st.st_ino)) {
    // The target names the same file, perhaps in other letter case: a rename to the spelling
    // given, or nothing to do.
    std::string written(target);
    while (!written.empty() && (written.back() == '/' || written.back() == '\\'))
      written.pop_back();
    size_t sep = written.find_last_of("\\/");
    std::string new_name = sep == std::string::npos ? written : written.substr(sep + 1);
    if (new_name.empty() || new_name == NameOf(from)) return true;
    if (new_name == "." || new_name == "..") return false;
    to = ParentOf(to) + "/" + new_name;
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    return false;
  } else {
    to = AdaptLinkTarget(from, to);
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without a no-replace rename: a hard link fails on an existing target.
  if (S_ISREG(from_st.st_mode) && ::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (::lstat(to.c_str(), &to_st) == 0) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool DeleteFile(std::string_view path) {
  std::string host = WithoutTrailingSlash(HostPath(path));
  struct stat st;
  if (host.empty() || ::lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(host.c_str()) == 0;
}

bool RemoveFolder(std::string_view path) {
  std::string host = WithoutTrailingSlash(HostPath(path));
  return !host.empty() && ::rmdir(host.c_str()) == 0;
}

void RemoveStaleTemporaries(std::string_view folder) {
  std::string host = WithoutTrailingSlash(HostPath(folder));
  if (host.empty()) return;
  DIR* dir = ::opendir(host.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    // ".NAME.PID.N.XXXXXXXX.tmp", as CreateBeside makes them.
    if (name.size() < 8 || name[0] != '.' || name.compare(name.size() - 4, 4, ".tmp") != 0)
      continue;
    std::string rest = name.substr(0, name.size() - 4);
    size_t hex = rest.rfind('.');
    size_t count =
        hex == std::string::npos || hex == 0 ? std::string::npos : rest.rfind('.', hex - 1);
    size_t pid =
        count == std::string::npos || count == 0 ? std::string::npos : rest.rfind('.', count - 1);
    if (pid == std::string::npos || pid == 0) continue;
    std::string pid_text = rest.substr(pid + 1, count - pid - 1);
    if (pid_text.empty() || pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    if (rest.size() - hex - 1 != 8) continue;
    // Still writing while its process runs; a killed writer nobody has reaped yet (a zombie)
    // writes nothing more.
    int writer = std::atoi(pid_text.c_str());
    if (writer > 0 && !ProcessToken(writer).empty()) continue;
    stale.push_back(host + "/" + name);
  }
  ::closedir(dir);
  for (const std::string& path : stale) ::unlink(path.c_str());
}

std::optional<std::uint64_t> FileLength(std::string_view path) {
  std::string host = HostPath(path);
  struct stat st;
  if (host.empty() || ::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<Date> FileModified(std::string_view path) {
  std::string host = HostPath(path);
  struct stat st;
  if (host.empty() || ::stat(host.c_str(), &st) != 0) return std::nullopt;
  return LocalDate(st.st_mtim.tv_sec);  // whole seconds, as file dates are shown
}

bool CreateFolderPath(std::string_view path) {
  std::string host = HostPath(path);
  return !host.empty() && MakeFolders(host);
}

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

bool SetCurrentFolder(std::string_view path) {
  std::string host = HostPath(path);
  return !host.empty() && ::chdir(host.c_str()) == 0;
}

std::optional<std::string> ReadFile(std::string_view path) {
  return ReadFile(path, std::numeric_limits<std::uint64_t>::max(), nullptr);
}

std::optional<std::string> ReadFile(std::string_view path, std::uint64_t most_bytes,
                                    bool* too_large) {
  if (too_large) *too_large = false;
  std::string host = HostPath(path);
  if (host.empty()) return std::nullopt;
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string contents;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;  // a folder, or a read error
    }
    if (n == 0) break;
    if (static_cast<std::uint64_t>(n) > most_bytes - contents.size()) {
      ::close(fd);
      if (too_large) *too_large = true;
      return std::nullopt;
    }
    contents.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return contents;
}

FileWriteBatch::FileWriteBatch() { ++open_batch.depth; }

FileWriteBatch::~FileWriteBatch() {
  if (--open_batch.depth > 0) return;
  std::vector<std::string> folders;
  folders.swap(open_batch.folders);
  for (const auto& folder : folders) SyncFolder(folder);
}

namespace {

// The file a replacement of path lands in, and the mode it keeps: through a link, the file it
// leads to is replaced, not the link. False when path names no regular file and no free name.
// The path with every link on the way to it resolved, following a link only where the kernel's
// protected-links rule would: in a folder that anyone may write to and only owners may delete
// from (sticky and world-writable, as /tmp is), a link is followed only when it belongs to this
// user or to the folder's owner, so that a link another user planted there cannot point a write
// at one of this user's files. nullopt, with errno EACCES, for such a link (ELOOP past 40
// links). Components that do not exist are kept as written.
std::optional<std::string> ResolveLinksAsProtected(const std::string& path) {
  std::vector<std::string> pending;  // the components still to walk, the next one last
  auto push_front = [&](std::string_view text) {
    std::vector<std::string> parts;
    for (size_t start = 0; start <= text.size();) {
      size_t slash = text.find('/', start);
      if (slash == std::string_view::npos) slash = text.size();
      if (slash > start) parts.emplace_back(text.substr(start, slash - start));
      start = slash + 1;
    }
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  };
  std::string resolved = "/";
  if (path.empty() || path[0] != '/') {
    std::string here = CurrentFolder();
    if (here.empty() || here[0] != '/') return std::nullopt;
    push_front(path);
    push_front(here);
  } else {
    push_front(path);
  }
  int links = 0;
  bool missing = false;  // a component was not there: the rest is kept as written
  while (!pending.empty()) {
    std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == ".") continue;
    if (name == ".." && !missing) {
      size_t slash = resolved.rfind('/');
      resolved.resize(slash == 0 ? 1 : slash);
      continue;
    }
    std::string candidate = resolved == "/" ? "/" + name : resolved + "/" + name;
    struct stat link;
    if (!missing && ::lstat(candidate.c_str(), &link) != 0) missing = true;
    if (missing || !S_ISLNK(link.st_mode)) {
      resolved = std::move(candidate);
      continue;
    }
    struct stat folder;
    if (::stat(resolved.c_str(), &folder) != 0) return std::nullopt;
    const bool protected_folder = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    if (protected_folder && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid) {
      errno = EACCES;
      return std::nullopt;
    }
    if (++links > 40) {
      errno = ELOOP;
      return std::nullopt;
    }
    std::string to(static_cast<size_t>(link.st_size > 0 ? link.st_size : 4096) + 1, '\0');
    ssize_t n = ::readlink(candidate.c_str(), to.data(), to.size());
    if (n < 0 || static_cast<size_t>(n) >= to.size()) return std::nullopt;
    to.resize(static_cast<size_t>(n));
    if (!to.empty() && to[0] == '/') resolved = "/";
    push_front(to);
  }
  return resolved;
}

bool ReplacementTarget(std::string_view path, std::string& target, std::optional<mode_t>& mode) {
  target = WithoutTrailingSlash(HostPath(path));
  if (target.empty()) return false;
  const bool state_file = InStateFolder(target);
  // The write replaces the file a link leads to (the link stays), but only through links the
  // protected-links rule lets us follow.
  auto real = ResolveLinksAsProtected(target);
  if (!real) return false;
  target = *std::move(real);
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return true;
  if (!S_ISREG(st.st_mode)) return false;
  mode = st.st_mode & (state_file ? 0700 : 07777);
  return true;
}

}  // namespace

bool WriteFileAtomic(std::string_view path, std::string_view contents) {
  std::string target;
  std::optional<mode_t> mode;
  if (!ReplacementTarget(path, target, mode)) return false;
  std::string temp;
  int fd = CreateBeside(target, temp);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, contents);
  if (ok && mode) ok = ::fchmod(fd, *mode) == 0;
  if (!ok) {
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  return CommitBeside(fd, temp, target);
}

bool WriteFileAtomicBy(std::string_view path,
                       const std::function<bool(const std::string&)>& write) {
  std::string target;
  std::optional<mode_t> mode;
  if (!ReplacementTarget(path, target, mode)) return false;
  std::string temp;
  int fd = CreateBeside(target, temp);
  if (fd < 0) return false;
  ::close(fd);
  bool ok = false;
  try {
    ok = write(temp);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  // The library may have put a new file in the temporary's place: flush what is there now.
  fd = ok ? ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (fd >= 0 && mode) ok = ::fchmod(fd, *mode) == 0;
  if (fd < 0 || !ok) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  return CommitBeside(fd, temp, target);
}

bool AppendFile(std::string_view path, std::string_view contents) {
  std::string host = HostPath(path);
  if (host.empty()) return false;
  int fd = ::open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  MakePrivate(fd, host);
  // One write call for the whole text: appends of other processes never land inside it.
  bool ok = WriteAll(fd, contents);
  ok = (::close(fd) == 0) && ok;
  return ok;
}

std::string GetEnv(std::string_view name) {
  std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (!value) {
    // Environment names compare without case, as on Windows ("Temp", "WINDIR").
    for (char** entry = environ; entry && *entry; ++entry) {
      std::string_view line = *entry;
      size_t eq = line.find('=');
      if (eq != std::string_view::npos && eq == name.size() &&
          SameNameNoCase(line.substr(0, eq), name)) {
        value = *entry + eq + 1;
        break;
      }
    }
  }
  if (value && *value) return value;
  if (SameNameNoCase(name, "TEMP") || SameNameNoCase(name, "TMP")) {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? WithoutTrailingSlash(tmpdir) : "/tmp";
  }
  if (SameNameNoCase(name, "windir")) {
    std::string windows = QuilloraHome() + "/windows";
    MakeFolders(windows);
    return windows;
  }
  return value ? value : "";
}

std::optional<DiskSpace> GetDiskSpace(std::string_view path) {
  std::string host = HostPath(path);
  if (host.empty()) return std::nullopt;
  // The drive that holds a path that does not exist yet is the one of its nearest folder.
  struct statvfs fs;
  for (;;) {
    if (::statvfs(host.c_str(), &fs) == 0) break;
    if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
    std::string parent = ParentOf(WithoutTrailingSlash(host));
    if (parent == host) return std::nullopt;
    host = parent;
  }
  DiskSpace space;
  space.free_bytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  space.allocation_unit = fs.f_bsize;
  struct stat st;
  if (::stat(host.c_str(), &st) == 0) space.file_system = static_cast<std::uint64_t>(st.st_dev);
  return space;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  struct passwd entry, *found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return found->pw_dir;
  return "/";
}

std::string QuilloraHome() {
  std::string home = StateFolderPath();
  MakeFolders(home);
  // A folder made before (by an older copy, or by hand) that others may enter is narrowed, once:
  // afterwards it is 0700 and nothing more is said.
  struct stat st;
  if (::stat(home.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) &&
      st.st_uid == ::geteuid() && ::chmod(home.c_str(), 0700) == 0) {
    std::fprintf(stderr, "quillora: %s was open to other users (mode %04o); it is now 0700\n",
                 home.c_str(), static_cast<unsigned>(st.st_mode & 07777));
  }
  return home;
}

void PrepareDatabaseFile(const std::string& path) {
  if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
  for (const char* ending : {"", "-wal", "-shm", "-journal"}) {
    std::string file = path + ending;
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077)) {
      ::chmod(file.c_str(), st.st_mode & 0700);
    }
  }
}

std::string LoginName() {
  struct passwd entry, *found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name && *found->pw_name)
    return found->pw_name;
  for (const char* name : {"USER", "LOGNAME"})
    if (const char* value = std::getenv(name); value && *value) return value;
  return "user";
}

std::string ProgramFolder() {
  std::vector<char> buffer(4096);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return CurrentFolder();
  return ParentOf(std::string(buffer.data(), static_cast<size_t>(n)));
}

}  // namespace quillora::platform
