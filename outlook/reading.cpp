// Reading mail and prior messages: a mail read out in the persona window, prior messages cleared.
#include "outlook/qloutlook.h"

namespace quillora::outlook {

// Not carried out yet: leaves Result False until the work on reading mail fills it.
void QLOutlook::ReadMessage(Value& params) {}

// Not carried out yet: leaves Result False until the work on reading mail fills it.
void QLOutlook::ClearPriorMessages(Value& message) {}

}  // namespace quillora::outlook
