// The client's windows beside a watching assistant: the windows its scripts open for the
// person (a reply to write, a mail to read) are only of use where the person sees them.
#include <cstdlib>

#include "common/text.h"
#include "host/outlook_quillora.h"
#include "pim/outlook_model.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/shell.h"

namespace quillora::host {

void StartClientDesktop() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    Trace("client windows: no X display (DISPLAY is not set)");
    return;
  }
  // "Client"/"Desktop" = "No" leaves the client's windows to the person to start.
  if (EqualsNoCase(Trim(platform::GetSetting(platform::kApplication, "Client", "Desktop", "")),
                   "No")) {
    Trace("client windows: not started (\"Client\"/\"Desktop\" is \"No\")");
    return;
  }
  std::string running;
  if (!pim::Try([&] { running = pim::OpenApplication()->DesktopProcess(); })) return;
  if (!running.empty()) {
    Trace("client windows: shown already by process " + running.substr(0, running.find(':')));
    return;
  }
  std::string folder = platform::ProgramFolder();
  std::string qlmail = platform::FindProgram("qlmail", {folder, folder + "/../qlmail"});
  if (qlmail.empty()) {
    Trace("client windows: qlmail not found");
    return;
  }
  // Ended with this program: it looks now and then whether this process still runs.
  if (!platform::StartProgram(
          qlmail, {"desktop", "--no-keys", "--while", platform::CurrentProcessToken()})) {
    Trace("client windows: cannot start " + qlmail);
    return;
  }
  Trace("client windows: started " + qlmail + " desktop");
}

}  // namespace quillora::host
