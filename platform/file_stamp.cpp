// File stamps for caches that must notice every change to a file.
#include "platform/file_stamp.h"

#include <sys/stat.h>
#include <time.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/change_notice.h"
#include "platform/files.h"
#include "platform/files_internal.h"

namespace quillora::platform {

namespace {
// Longer than the coarsest time-stamp tick of the file systems in use (a few milliseconds).
constexpr std::int64_t kSettleNs = 50'000'000;
}  // namespace

FileStamp StampOf(std::string_view host_path) {
  struct stat st;
  if (::stat(std::string(host_path).c_str(), &st) != 0) return {};
  FileStamp stamp;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.modified_ns =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return stamp;
}

namespace {

bool SameDrives(const std::vector<DriveEntry>& a, const std::vector<DriveEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].key != b[i].key || a[i].root != b[i].root) return false;
  }
  return true;
}

// A path that goes through the drive table (a drive letter or a share) rather than naming a host
// folder directly.
bool UsesDriveTable(std::string_view path) {
  return (path.size() >= 2 && path[1] == ':') ||
         (path.size() >= 2 && path[0] == '\\' && (path[1] == '\\' || path[1] == '/'));
}

struct KeptAnswer {
  std::string folder;  // the host folder that holds the file
  FileStamp folder_stamp;
  std::vector<DriveEntry> drives;  // the table the path was mapped through (drive paths only)
  bool exists = false;
  // With change notices on: the folder's notice, asked instead of looking at the folder while
  // it tells of no change.
  std::shared_ptr<ChangeNotice> notice;
};

}  // namespace

bool FileExistsByFolderStamp(std::string_view path) {
  static std::mutex mutex;
  static std::unordered_map<std::string, KeptAnswer> kept;
  constexpr size_t kMostKept = 256;

  std::string key(path);
  const bool drive_path = UsesDriveTable(path);
  std::vector<DriveEntry> drives;
  if (drive_path) drives = DriveTable();
  std::shared_ptr<ChangeNotice> notice;
  std::string noticed_folder;
  {
    std::lock_guard lock(mutex);
    auto found = kept.find(key);
    if (found != kept.end()) {
      KeptAnswer& answer = found->second;
      const bool same_drives = !drive_path || SameDrives(drives, answer.drives);
      // Asked first, so that what happens from here on is noticed by the next call.
      const bool noticed = !answer.notice || answer.notice->Changed();
      if (!noticed && same_drives) return answer.exists;
      FileStamp now = StampOf(answer.folder);
      if (now == answer.folder_stamp && !StampIsRecent(now) && same_drives) return answer.exists;
      notice = std::move(answer.notice);
      noticed_folder = answer.folder;
      kept.erase(found);
    }
  }

  std::string host = HostPath(path);
  if (host.empty()) return false;
  size_t slash = host.rfind('/');
  KeptAnswer answer;
  answer.folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
  if (notice && noticed_folder != answer.folder) notice.reset();  // the drive table moved it
  if (notice) {
    notice->Changed();
  } else if (ChangeNoticesInUse()) {
    notice = ChangeNotice::Watch(answer.folder, {}, ChangeNotice::Reach::kEntriesByPath);
    if (notice) notice->Changed();
  }
  // The folder's stamp is taken before the file is looked at: a change in between moves the stamp
  // the next look compares with.
  answer.folder_stamp = StampOf(answer.folder);
  struct stat st;
  bool linked = false;
  if (::lstat(host.c_str(), &st) == 0) {
    linked = S_ISLNK(st.st_mode);
    answer.exists = linked ? FileExists(path) : S_ISREG(st.st_mode);
  }
  if (!linked && answer.folder_stamp.inode != 0 && !StampIsRecent(answer.folder_stamp)) {
    answer.drives = std::move(drives);
    answer.notice = std::move(notice);
    std::lock_guard lock(mutex);
    if (kept.size() >= kMostKept) kept.clear();
    kept.insert_or_assign(std::move(key), answer);
  }
  return answer.exists;
}

bool StampIsRecent(const FileStamp& stamp) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::int64_t now_ns = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  return now_ns - stamp.modified_ns < kSettleNs;
}

}  // namespace quillora::platform
