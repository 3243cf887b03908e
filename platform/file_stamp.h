// A file's stamp: what tells, without reading it, whether a file may have changed since a cache
// was filled from it.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillora::platform {

/// The identity, size and modification time of a file; all zero when it does not exist.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // nanoseconds since the epoch, as the file system keeps them
  bool operator==(const FileStamp&) const = default;
};

/// The stamp of a host path (a link is followed).
FileStamp StampOf(std::string_view host_path);

/// True while a stamp is too recent to tell changes apart: a file system's times are coarser
/// than its writes, so two writes in the same tick can leave one time (and, after a file is
/// rewritten from its start, one size). A cache must not trust a stamp this young.
bool StampIsRecent(const FileStamp& stamp);

/// Whether path (Windows-style or POSIX) names a regular file, as FileExists says, for a file that
/// is asked after again and again (the event scripts the watch loop looks for twice a second).
/// The answer is kept for each path with the stamp of the folder that holds the file (and the
/// drive table it was mapped through) and given again, at the cost of one look at the folder,
/// while that stamp stays the same and is old enough to be trusted: a file made, removed or
/// renamed there moves it. With change notices on (platform/change_notice.h) the folder is not
/// even looked at while the kernel tells of no change in it or on its path. A file reached
/// through a link is looked up every time.
bool FileExistsByFolderStamp(std::string_view path);

}  // namespace quillora::platform
