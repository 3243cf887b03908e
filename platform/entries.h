// The entries of a folder as they are, links not followed: what a reader of outside folders
// (an import) needs to tell messages from links, folders and devices.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::platform {

enum class EntryKind {
  kMissing,  // nothing by that name
  kFile,     // a regular file
  kFolder,
  kLink,   // a symbolic link, whatever it points at
  kOther,  // a device, pipe or socket
};

/// What the path names, the link itself when it is one (a Windows-style or host path).
EntryKind KindOfEntry(std::string_view path);

struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::kMissing;
  std::uint64_t size = 0;  // of a regular file
};

/// Every entry of a folder ("." and ".." left out, hidden ones kept), sorted by name, links not
/// followed. Empty when the folder cannot be listed.
std::vector<FolderEntry> ListEntries(std::string_view folder);

/// A text naming a kind for people: "a link", "a folder", "not a regular file", ...
std::string DescribeEntryKind(EntryKind kind);

}  // namespace quillora::platform
