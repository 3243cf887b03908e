// Folder entries as they are, links not followed.
#include "platform/entries.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/files.h"

namespace quillora::platform {
namespace {

// Needs a struct filled by lstat: stat resolves a link first, so kLink would never be returned.
EntryKind KindOf(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return EntryKind::kLink;
  if (S_ISREG(info.st_mode)) return EntryKind::kFile;
  if (S_ISDIR(info.st_mode)) return EntryKind::kFolder;
  return EntryKind::kOther;
}

}  // namespace

EntryKind KindOfEntry(std::string_view path) {
  struct stat info {};
  // Every lstat failure counts as missing, including a parent folder that may not be searched.
  if (::lstat(HostPath(path).c_str(), &info) != 0) return EntryKind::kMissing;
  return KindOf(info);
}

void VisitEntries(std::string_view folder, size_t run,
                  const std::function<bool(const FolderEntry&)>& visit) {
  std::string host = HostPath(folder);
  DIR* dir = ::opendir(host.c_str());
  if (!dir) return;
  std::vector<FolderEntry> entries;
  auto hand_over = [&] {
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    for (const auto& e : entries) {
      if (!visit(e)) return false;
    }
    entries.clear();
    return true;
  };
  bool going = true;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry e;
    e.name = name;
    struct stat info {};
    if (::lstat((host + "/" + name).c_str(), &info) == 0) {
      e.kind = KindOf(info);
      if (e.kind == EntryKind::kFile) e.size = static_cast<std::uint64_t>(info.st_size);
    }
    entries.push_back(std::move(e));
    if (entries.size() >= run && !(going = hand_over())) break;
  }
  ::closedir(dir);
  if (going) hand_over();
}

std::vector<FolderEntry> ListEntries(std::string_view folder) {
  std::vector<FolderEntry> entries;
  VisitEntries(folder, SIZE_MAX, [&](const FolderEntry& e) {
    entries.push_back(e);
    return true;
  });
  return entries;
}

std::string DescribeEntryKind(EntryKind kind) {
  switch (kind) {
    case EntryKind::kMissing:
      return "missing";
    case EntryKind::kFile:
      return "a file";
    case EntryKind::kFolder:
      return "a folder";
    case EntryKind::kLink:
      return "a link, not followed";
    case EntryKind::kOther:
      return "not a regular file";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "";
}

}  // namespace quillora::platform
