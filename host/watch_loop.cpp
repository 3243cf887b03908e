// The watch loop of the two watch modes.
#include "host/outlook_quillora.h"
#include "host/state.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace quillora::host {

void WatchLoop() {
  // The loop's passes (deleted items, reminders, clicks on the persona, mail and item events,
  // and the once-a-minute schedule checks) come later; for now it only keeps the program alive
  // at the loop's pace until GoHome or a termination signal ends it.
  while (!State().ending && !platform::TerminationRequested()) {
    platform::Sleep(0.5);
  }
}

}  // namespace quillora::host
