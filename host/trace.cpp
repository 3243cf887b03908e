// The optional trace of what the assistant did, one line per action.
#include <string>

#include "host/outlook_quillora.h"
#include "platform/files.h"

namespace quillora::host {

void Trace(std::string_view line) {
  static const std::string path = platform::GetEnv("QUILLORA_TRACE");
  if (path.empty()) return;
  std::string text(line);
  text += '\n';
  platform::AppendFile(path, text);
}

}  // namespace quillora::host
