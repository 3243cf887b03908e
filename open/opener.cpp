// The document opener.
#include "open/opener.h"

#include "platform/files.h"
#include "platform/shell.h"

namespace quillora::open {

void OpenDocument(std::string_view command_line) {
  if (command_line.empty()) return;
  // The associated program inherits this working folder, as it would from the shell's open.
  platform::SetCurrentFolder(platform::HostPath("C:\\"));
  platform::ShellOpen(command_line, "Open", platform::kNormalWindow);
}

}  // namespace quillora::open
