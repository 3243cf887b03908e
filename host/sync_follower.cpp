// The mail accounts' follower, started beside the watching copy.
#include <string>

#include "host/outlook_quillora.h"
#include "host/watch.h"
#include "pim/accounts.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"

namespace quillora::host {

void StartSyncFollower() {
  if (pim::LoadAccounts().empty()) return;
  // qlmail is looked for beside this program (installed together, or the build tree's room),
  // then on PATH.
  const std::string here = platform::ProgramFolder();
  auto pid = platform::StartProgram(
      "qlmail", {"sync", "--follow", "--parent", std::to_string(platform::CurrentProcessId())},
      platform::kMinimizedWindow, false, {here, here + "/../qlmail"});
  Trace(pid ? "the accounts' follower started (qlmail sync --follow, process " +
                  std::to_string(*pid) + ")"
            : std::string("the accounts' follower (qlmail sync --follow) could not be started"));
}

}  // namespace quillora::host
