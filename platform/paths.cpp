// Windows-style paths mapped to host paths through the drive table, and Windows name patterns.
//
// A path is split into a root (a drive of the table, a share of the table, "/" or the current
// folder) and components. Each component that does not exist as written is looked up in its
// folder without regard to case; the first that is missing ends the look-up and the rest is kept
// as written.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/settings.h"

namespace quillora::platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// "\\server\share" in one spelling: backslashes, ASCII lower case (shares compare without case).
std::string ShareKey(std::string_view server, std::string_view share) {
  std::string key = "\\\\";
  for (char c : server) key.push_back((c >= 'A' && c <= 'Z') ? c + 32 : c);
  key.push_back('\\');
  for (char c : share) key.push_back((c >= 'A' && c <= 'Z') ? c + 32 : c);
  return key;
}

std::string TrimTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Set while the drive table is read, so that a settings store which itself asks for paths
// cannot recurse into the table.
thread_local bool reading_drive_table = false;

}  // namespace

thread_local const std::vector<DriveEntry>* g_drive_table_snapshot = nullptr;

std::vector<DriveEntry> DriveTable() {
  if (g_drive_table_snapshot) return *g_drive_table_snapshot;
  std::vector<DriveEntry> table;
  if (!reading_drive_table) {
    reading_drive_table = true;
    auto settings = GetAllSettings(kApplication, "Drives");
    reading_drive_table = false;
    for (auto& [raw_key, raw_root] : settings) {
      std::string key;
      if (raw_key.size() >= 1 && raw_key.size() <= 2 && IsDriveLetter(raw_key[0]) &&
          (raw_key.size() == 1 || raw_key[1] == ':')) {
        key = std::string(1, UpperAscii(raw_key[0])) + ":";
      } else if (raw_key.size() > 2 && IsSeparator(raw_key[0]) && IsSeparator(raw_key[1])) {
        std::string_view rest = std::string_view(raw_key).substr(2);
        size_t sep = rest.find_first_of("\\/");
        if (sep == std::string_view::npos || sep == 0) continue;
        std::string_view share = rest.substr(sep + 1);
        while (!share.empty() && IsSeparator(share.back())) share.remove_suffix(1);
        if (share.empty() || share.find_first_of("\\/") != std::string_view::npos) continue;
        key = ShareKey(rest.substr(0, sep), share);
      } else {
        continue;
      }
      std::string root = raw_root;
      if (root == "~" || root.starts_with("~/")) root = HomeFolder() + root.substr(1);
      if (root.empty() || root[0] != '/') continue;  // only absolute host folders
      root = TrimTrailingSlashes(root);
      auto same = [&](const DriveEntry& e) { return e.key == key; };
      if (std::find_if(table.begin(), table.end(), same) != table.end()) continue;
      table.push_back({key, root});
    }
  }
  auto has = [&](std::string_view key) {
    return std::any_of(table.begin(), table.end(),
                       [&](const DriveEntry& e) { return e.key == key; });
  };
  if (!has("C:")) table.push_back({"C:", TrimTrailingSlashes(HomeFolder())});
  if (!has("Z:")) table.push_back({"Z:", "/"});
  return table;
}

namespace {

std::optional<std::string> RootOf(std::string_view key) {
  for (const auto& entry : DriveTable())
    if (entry.key == key) return entry.root;
  return std::nullopt;
}

std::string Join(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A name folded for comparison without regard to case: two names compare equal exactly when
// their keys do. A folded letter below 0x80 is its byte, any other 0xFF and its four bytes, so
// ASCII names (nearly all) fold without decoding and give the same key as a name whose letters
// fold to theirs.
std::string FoldedKey(std::string_view name) {
  std::string key(name);
  bool ascii = true;
  for (char& c : key) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  if (ascii) return key;
  key.clear();
  for (char32_t c : FoldName(name)) {
    if (c < 0x80) {
      key += static_cast<char>(c);
    } else {
      key += '\xFF';
      for (int shift = 24; shift >= 0; shift -= 8) key += static_cast<char>((c >> shift) & 0xFF);
    }
  }
  return key;
}

// The entries of one folder by folded name, each with its first spelling in name order (the
// spelling a case-blind look-up gives when several differ only in case).
struct FolderNames {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{}, changed{};
  std::unordered_map<std::string, std::string> best;
};

bool SameStamp(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads the folder's entries; false when it cannot be listed.
bool ReadFolderNames(const std::string& folder, FolderNames& names) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    auto [it, added] = names.best.try_emplace(FoldedKey(candidate), candidate);
    if (!added && CompareNames(candidate, it->second) < 0) it->second = std::string(candidate);
  }
  ::closedir(dir);
  return true;
}

// Listings of the folders looked up without regard to case, so that a look-up costs the same in
// a folder of ten entries and of ten thousand (the watch loop asks the Schedule folder for a name
// every minute). A listing is used again only while the folder's identity and its modification
// and change times are those it was read at; any entry made, removed or renamed there changes
// them. A folder changed within the last two seconds is read afresh on every look-up: a file
// system's time stamps are coarser than its changes, so a listing read in the same tick as a
// change could miss it and still carry the same stamp.
class FolderNameCache {
 public:
  std::optional<std::string> Find(const std::string& folder, std::string_view name) {
    struct stat st;
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return std::nullopt;
    }
    std::string key = FoldedKey(name);
    std::lock_guard<std::mutex> lock(mutex_);
    auto cached = folders_.find(folder);
    if (cached != folders_.end()) {
      const FolderNames& names = cached->second;
      if (names.device == st.st_dev && names.inode == st.st_ino &&
          SameStamp(names.modified, st.st_mtim) && SameStamp(names.changed, st.st_ctim)) {
        return Lookup(names, key);
      }
      folders_.erase(cached);
    }
    FolderNames names;
    if (!ReadFolderNames(folder, names)) return std::nullopt;
    std::optional<std::string> found = Lookup(names, key);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    bool settled = st.st_mtim.tv_sec + 2 < now.tv_sec && st.st_ctim.tv_sec + 2 < now.tv_sec;
    if (settled) {
      if (folders_.size() >= kMostFolders) folders_.clear();
      names.device = st.st_dev;
      names.inode = st.st_ino;
      names.modified = st.st_mtim;
      names.changed = st.st_ctim;
      folders_.emplace(folder, std::move(names));
    }
    return found;
  }

 private:
  static constexpr size_t kMostFolders = 256;

  static std::optional<std::string> Lookup(const FolderNames& names, const std::string& key) {
    auto it = names.best.find(key);
    if (it == names.best.end()) return std::nullopt;
    return it->second;
  }

  std::mutex mutex_;
  std::unordered_map<std::string, FolderNames> folders_;
};

// The entry of folder whose name equals name without regard to case, first in name order.
std::optional<std::string> FindNoCase(const std::string& folder, std::string_view name) {
  static FolderNameCache cache;
  return cache.Find(folder, name);
}

// The existing spelling of one component in folder (exact first, unless the caller already
// knows it is not there as written), or nullopt.
std::optional<std::string> ResolveComponent(const std::string& folder, std::string_view name,
                                            bool last, bool missing_as_written = false) {
  if (!missing_as_written && Exists(Join(folder, name))) return std::string(name);
  if (name == "." || name == "..") return std::nullopt;
  if (auto found = FindNoCase(folder, name)) return found;
  // A shortcut named X.lnk stands for the desktop entry X.desktop beside it.
  if (last && HasLinkEnding(name)) {
    std::string desktop = LinkToDesktopName(name);
    if (Exists(Join(folder, desktop))) return desktop;
    if (auto found = FindNoCase(folder, desktop)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::string HostPath(std::string_view path) {
  if (path.empty()) return "";
  std::string_view rest = path;
  std::string unc_storage;
  // Win32 long-path prefixes: "\\?\C:\x", "\\.\C:\x", "\\?\UNC\server\share\x".
  if (rest.size() >= 4 && rest[0] == '\\' && rest[1] == '\\' &&
      (rest[2] == '?' || rest[2] == '.') && rest[3] == '\\') {
    rest.remove_prefix(4);
    if (rest.size() >= 4 && (rest.substr(0, 3) == "UNC" || rest.substr(0, 3) == "unc") &&
        rest[3] == '\\') {
      unc_storage = "\\\\" + std::string(rest.substr(4));
      rest = unc_storage;
    }
  }

  if (rest.empty()) return "";

  std::string base;
  if (rest.size() >= 2 && rest[0] == '\\' && IsSeparator(rest[1])) {
    // A share "\\server\share\...": only shares the drive table names exist here.
    rest.remove_prefix(2);
    size_t sep = rest.find_first_of("\\/");
    if (sep == std::string_view::npos || sep == 0) return "";
    std::string_view server = rest.substr(0, sep);
    rest.remove_prefix(sep + 1);
    size_t end = rest.find_first_of("\\/");
    std::string_view share = rest.substr(0, end);
    if (share.empty()) return "";
    auto root = RootOf(ShareKey(server, share));
    if (!root) return "";
    base = *root;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  } else if (rest.size() >= 2 && IsDriveLetter(rest[0]) && rest[1] == ':') {
    auto root = RootOf(std::string(1, UpperAscii(rest[0])) + ":");
    if (!root) return "";  // a drive that is not in the table is not ready
    base = *root;
    rest.remove_prefix(2);  // "C:x" is taken as "C:\x": there is no current folder per drive
  } else if (IsSeparator(rest[0])) {
    base = "/";
  }

  bool trailing = !rest.empty() && IsSeparator(rest.back());
  std::vector<std::string_view> parts;
  for (size_t i = 0; i < rest.size();) {
    size_t j = rest.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = rest.size();
    if (j > i) parts.push_back(rest.substr(i, j - i));
    i = j + 1;
  }

  std::string result = base;
  // Nearly every path names a file that exists as written: one look-up of the whole path then
  // stands for the look-ups of each component in turn, which would all find it as written too.
  for (std::string_view part : parts) result = Join(result, part);
  if (!parts.empty() && Exists(result)) {
    if (trailing && result.back() != '/') result.push_back('/');
    return result;
  }
  // Next most often the folder exists as written and only the file in it is missing or spelt in
  // another case (an event script a user has not written): only the last name is looked up,
  // in the folder's cached listing.
  if (parts.size() > 1) {
    std::string parent = base;
    for (size_t i = 0; i + 1 < parts.size(); ++i) parent = Join(parent, parts[i]);
    if (Exists(parent)) {
      std::string name(parts.back());
      if (auto found = ResolveComponent(parent, name, true, true)) name = *found;
      result = Join(parent, name);
      if (trailing && result.back() != '/') result.push_back('/');
      return result;
    }
  }
  result = base;
  bool resolving = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string name(parts[i]);
    if (resolving) {
      if (auto found = ResolveComponent(result, name, i + 1 == parts.size())) {
        name = *found;
      } else if (name != "." && name != "..") {
        resolving = false;  // the rest does not exist: keep it as written
      }
    }
    result = Join(result, name);
  }
  if (result.empty()) return ".";
  if (trailing && result.back() != '/') result.push_back('/');
  return result;
}

std::string RootedPath(std::string_view root_path, std::string_view tail) {
  std::string root(root_path);
  std::string rest(tail);
  bool posix = root.find('/') != std::string::npos && root.find('\\') == std::string::npos;
  char separator = posix ? '/' : '\\';
  if (posix) std::replace(rest.begin(), rest.end(), '\\', '/');
  while (!root.empty() && root.back() == separator) root.pop_back();
  if (!rest.empty() && rest.front() != separator) rest.insert(rest.begin(), separator);
  return root + rest;
}

std::string WindowsPath(std::string_view host_path) {
  std::string absolute(host_path);
  if (absolute.empty()) return "";
  if (absolute[0] != '/') absolute = Join(CurrentFolder(), absolute);
  const DriveEntry* best = nullptr;
  size_t best_length = 0;
  auto table = DriveTable();
  // Letters first, in order, so that on equal roots C: wins over Z: and drives over shares.
  std::stable_sort(table.begin(), table.end(), [](const DriveEntry& a, const DriveEntry& b) {
    bool ad = a.key.size() == 2, bd = b.key.size() == 2;
    if (ad != bd) return ad;
    return a.key < b.key;
  });
  for (const auto& entry : table) {
    const std::string& root = entry.root;
    bool holds = root == "/" || absolute == root ||
                 (absolute.starts_with(root) && absolute[root.size()] == '/');
    size_t length = root == "/" ? 0 : root.size();
    if (holds && (!best || length > best_length)) best = &entry, best_length = length;
  }
  if (!best) return std::string(host_path);
  std::string tail = absolute.substr(best_length);
  while (!tail.empty() && tail[0] == '/') tail.erase(0, 1);
  std::string result = best->key + "\\" + tail;
  std::replace(result.begin() + best->key.size(), result.end(), '/', '\\');
  return result;
}

namespace {

// Greedy wildcard match with one back-tracking point: linear in practice, never exponential.
// With dots_literal, "*" and "?" do not match ".".
bool MatchFolded(const std::u32string& name, const std::u32string& pattern, bool dots_literal) {
  size_t n = 0, p = 0;
  size_t star = std::u32string::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && ((pattern[p] == U'?' && !(dots_literal && name[n] == U'.')) ||
                                      pattern[p] == name[n])) {
      ++p, ++n;
    } else if (star != std::u32string::npos && !(dots_literal && name[star_n] == U'.')) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  if (name.empty()) return false;
  std::u32string folded_name = FoldName(name);
  std::u32string folded_pattern = FoldName(pattern);
  if (folded_pattern.empty()) return false;
  // "name." matches "name" and "*." the names without an extension, as on Windows.
  bool dots_literal = false;
  if (folded_pattern.size() > 1 && folded_pattern.back() == U'.' &&
      folded_pattern.find_first_not_of(U'.') != std::u32string::npos) {
    folded_pattern.pop_back();
    dots_literal = folded_pattern.find(U'.') == std::u32string::npos;
  }
  if (MatchFolded(folded_name, folded_pattern, dots_literal)) return true;
  // A final ".*" also matches no extension at all: "*.*" lists every name, "Note.*" "Note".
  if (folded_pattern.size() >= 2 && folded_pattern.ends_with(U".*")) {
    folded_pattern.resize(folded_pattern.size() - 2);
    return MatchFolded(folded_name, folded_pattern, false);
  }
  return false;
}

}  // namespace quillora::platform
