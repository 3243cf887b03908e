// The optional trace of what the assistant did, one line per action.
#include "platform/trace.h"
#include "host/outlook_quillora.h"

namespace quillora::host {

void Trace(std::string_view line) { platform::Trace(line); }

}  // namespace quillora::host
