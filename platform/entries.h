// The entries of a folder as they are, links not followed: what a reader of outside folders
// (an import) needs to tell messages from links, folders and devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

/// Hands visit every entry of a folder as ListEntries lists them, but in runs of at most run
/// entries, each run sorted by name: a folder of up to run entries comes in name order, a larger
/// one in runs taken in the order the file system keeps its entries, so that what is held at
/// once stays within one run however large the folder (a Maildir of a million messages). visit
/// returns false to stop. Nothing is visited when the folder cannot be listed.
void VisitEntries(std::string_view folder, size_t run,
                  const std::function<bool(const FolderEntry&)>& visit);

/// A text naming a kind for people: "a link", "a folder", "not a regular file", ...
std::string DescribeEntryKind(EntryKind kind);

}  // namespace quillora::platform
