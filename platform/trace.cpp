// The optional trace, appended one line at a time so that every process can add to it.
#include "platform/trace.h"

#include <string>

#include "platform/files.h"

namespace quillora::platform {

void Trace(std::string_view line) {
  // Read on every line: a test program points it at each test's own folder.
  std::string path = GetEnv("QUILLORA_TRACE");
  if (path.empty()) return;
  std::string text(line);
  text += '\n';
  AppendFile(path, text);
}

}  // namespace quillora::platform
