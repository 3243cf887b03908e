// The assistant's module state.
#include "host/state.h"

namespace quillora::host {

HostState& State() {
  static HostState state;
  return state;
}

void ResetState() { State() = HostState{}; }

}  // namespace quillora::host
