// The optional trace of what the assistant did: one line per action, in the file QUILLORA_TRACE
// names. Nothing is written unless it is asked for.
#pragma once

#include <string_view>

namespace quillora::platform {

/// Appends one line to the trace; nothing when QUILLORA_TRACE is unset or the file cannot be
/// written.
void Trace(std::string_view line);

}  // namespace quillora::platform
