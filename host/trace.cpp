// The optional trace of what the assistant did, one line per action.
#include "host/outlook_quillora.h"
#include "platform/trace.h"

namespace quillora::host {

void Trace(std::string_view line) { platform::Trace(line); }

}  // namespace quillora::host
