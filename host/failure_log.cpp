// The failure log: what went wrong while scripts ran, kept without being asked for, short.
//
// Each line names the time, the script (its file name) and the step that was running, and what
// failed. The running script is the engine's, so a failure outside any script (the watch loop
// finding a file that is no script) names none.
#include <filesystem>
#include <string>

#include "common/format.h"
#include "host/outlook_quillora.h"
#include "host/state.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/files.h"

namespace quillora::host {

std::string FailureLogPath() { return platform::QuilloraHome() + "/failures.log"; }

void LogFailure(std::string_view what) {
  Trace(what);
  std::string script, step;
  if (engine::Secretary* secretary = Secretary()) {
    script = secretary->ScriptFile();
    if (!script.empty()) step = secretary->Label();
  }
  std::string host = platform::HostPath(script);
  size_t slash = host.find_last_of('/');
  std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
  std::string line = FormatDate(platform::Now(), "m/d/yy h:mm:ss ampm") + " - ";
  if (!name.empty()) line += name + (step.empty() ? "" : " [" + step + "]") + ": ";
  line += std::string(what) + "\n";

  const std::string path = FailureLogPath();
  // Moved aside under a lock, so that two copies do not both rotate it.
  auto too_long = [&] {
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(path, error);
    return !error && size > kFailureLogLimit;
  };
  if (too_long()) {
    platform::FileLock lock(path + ".lock");
    if (too_long()) platform::RenameFile(path, path + ".1");
  }
  platform::AppendRecord(path, line);
}

}  // namespace quillora::host
