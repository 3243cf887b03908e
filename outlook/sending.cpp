// Sending: items, files and pages sent, posted or saved to a target.
#include "outlook/qloutlook.h"

namespace quillora::outlook {

// Not carried out yet: leaves Result False until the work on sending fills it.
void QLOutlook::Send(Value source, Value target) {}

}  // namespace quillora::outlook
