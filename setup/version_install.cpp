// The version-checked install of one file: the checks Windows makes before it replaces a file,
// made from the real state of the destination, then a copy beside it renamed into place.
#include <string>

#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/process.h"
#include "setup/qlsetup.h"

namespace quillora::setup {
namespace {

std::string InFolder(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path.push_back('\\');
  return path + std::string(name);
}

}  // namespace

std::uint32_t VerInstallFile(std::uint32_t flags, std::string_view source_name,
                             std::string_view dest_name, std::string_view source_folder,
                             std::string_view dest_folder, std::string_view current_folder,
                             std::string& temp_file) {
  (void)current_folder;  // no file of the name is looked for elsewhere on this platform
  temp_file.clear();
  std::string source = InFolder(source_folder, source_name);
  std::string dest = InFolder(dest_folder, dest_name);
  if (!platform::FileExists(source)) return VIF_CANNOTREADSRC;
  bool exists = platform::FileExists(dest);
  if (exists) {
    if (!(flags & VIFF_FORCEINSTALL)) {
      FileVersion from, to;
      if (ReadFileVersion(source, from, false) && ReadFileVersion(dest, to, false) &&
          CompareVersions(from, to) < 0)
        return VIF_SRCOLD | VIF_MISMATCH;
    }
    if (platform::IsReadOnlyFile(dest)) return VIF_WRITEPROT;
    if (platform::FileHeldOpen(dest)) return VIF_FILEINUSE;
  }
  // The copy goes beside the destination under a hidden name, recorded first so that a setup
  // that dies while copying leaves the removal program a name to clean up.
  std::string host_folder = platform::HostPath(dest_folder);
  if (host_folder.empty()) return VIF_CANNOTCREATE;
  if (host_folder.back() != '/') host_folder.push_back('/');
  std::string beside = host_folder + "." + std::string(dest_name) + ".qlsetup-" +
                       std::to_string(platform::CurrentProcessId());
  std::string host_dest = host_folder + std::string(dest_name);
  if (exists) host_dest = platform::HostPath(dest);  // the name as the folder holds it
  AddActionFactChecked("TEMP", beside);
  platform::CopyError copied = platform::CopyToNewFile(source, beside);
  if (copied == platform::CopyError::kCannotCreate && platform::FileExists(beside)) {
    platform::DeleteFile(beside);  // left by an earlier run of the same process id
    copied = platform::CopyToNewFile(source, beside);
  }
  switch (copied) {
    case platform::CopyError::kNone:
      break;
    case platform::CopyError::kCannotReadSource:
      return VIF_CANNOTREADSRC;
    case platform::CopyError::kCannotCreate:
      return VIF_CANNOTCREATE;
    case platform::CopyError::kOutOfSpace:
      return VIF_OUTOFSPACE;
    case platform::CopyError::kOutOfMemory:
      return VIF_OUTOFMEMORY;
    case platform::CopyError::kWriteFailed:
      return VIF_CANNOTCREATE;
  }
  if (!platform::ReplaceFile(beside, host_dest)) {
    platform::DeleteFile(beside);
    return VIF_CANNOTRENAME;
  }
  return 0;
}

}  // namespace quillora::setup
