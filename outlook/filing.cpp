// Filing and saving messages: mail filed in folders and saved to files.
#include "outlook/qloutlook.h"

namespace quillora::outlook {

// Not carried out yet: leaves Result False until the work on filing and saving fills it.
void QLOutlook::FileMessage(Value& source) {}

// Not carried out yet: leaves Result False until the work on filing and saving fills it.
void QLOutlook::SaveFile(Value& source) {}

}  // namespace quillora::outlook
