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

}  // namespace quillora::platform
