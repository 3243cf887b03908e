// The removal program: reads an installation log and undoes what it records, newest first.
//
// Command line (as the installer writes it):
//   qlremove -n "LOG" [/s "MESSAGEFILE"] [/q] [-e MODE -f] [-w PID] [-y]
// -n the log; /s silent mode with its message file; /q status mode; -e the temporary-files mode
// after an aborted setup (3 the user quit, 2 an error, 1 otherwise; -f goes with it, and alone
// removes even a log no removal entry of this state folder names); -w waits
// for that process to end first; -y removes shared files that no program counts any more
// without asking (unattended runs; otherwise they are asked about, and kept when nobody
// answers).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillora::setup {

struct RemovalOptions {
  std::string log_path;
  std::string message_file;
  bool silent = false;
  bool status = false;
  int mode = 0;  // 0 removes an installation; 1 to 3 clean up after an aborted one
  bool force = false;
  long long wait_pid = 0;
  bool remove_unused_shared = false;
};

/// The options of the arguments (without the program name); nullopt with *error naming the
/// argument that is wrong.
std::optional<RemovalOptions> ParseRemovalArguments(const std::vector<std::string>& args,
                                                    std::string* error);

/// Undoes the installation the log records; the program's exit status (0 when done, 1 when the
/// log was refused or some of its entries were, 2 when the user declined).
int RunRemoval(const RemovalOptions& options);

/// The same with the lock of the setups already held by the caller.
int RunRemovalLocked(const RemovalOptions& options);

/// Clears what setups of this user that were killed left behind: each private temporary
/// folder whose bootstrap no longer runs, after taking back what its temporary log names. The
/// caller holds the lock of the setups (SetupLockPath).
void ClearStaleSetups();

}  // namespace quillora::setup
