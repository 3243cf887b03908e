// The drive table as the path code reads it, shared by the path and file routines.
#pragma once

#include <string>
#include <vector>

namespace quillora::platform {

/// One drive of the table: key "C:" (upper-case letter and colon) or a share "\\server\share"
/// (lower case), and the host folder it stands for (absolute, no trailing "/" except "/").
struct DriveEntry {
  std::string key;
  std::string root;
};

/// The drives of settings section "Drives", with the defaults "C:" (the home folder) and "Z:"
/// ("/") added where the table lacks them. Entries that name no absolute host folder are left out.
std::vector<DriveEntry> DriveTable();

/// While set (by a DriveTableSnapshot of this thread), DriveTable gives this table instead of
/// reading the settings store.
extern thread_local const std::vector<DriveEntry>* g_drive_table_snapshot;

}  // namespace quillora::platform
