// File stamps for caches that must notice every change to a file.
#include "platform/file_stamp.h"

#include <sys/stat.h>
#include <time.h>

#include <string>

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
  stamp.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                      st.st_mtim.tv_nsec;
  return stamp;
}

bool StampIsRecent(const FileStamp& stamp) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::int64_t now_ns = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  return now_ns - stamp.modified_ns < kSettleNs;
}

}  // namespace quillora::platform
