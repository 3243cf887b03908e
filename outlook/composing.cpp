// Composing and replying: new messages and replies to a mail item.
#include "outlook/qloutlook.h"

namespace quillora::outlook {

// Not carried out yet: leaves Result False until the work on composing and replying fills it.
void QLOutlook::ComposeMessage() {}

// Not carried out yet: leaves Result False until the work on composing and replying fills it.
void QLOutlook::ReplyToSender(Value& params) {}

// Not carried out yet: leaves Result False until the work on composing and replying fills it.
void QLOutlook::ReplyToAll(Value& params) {}

}  // namespace quillora::outlook
