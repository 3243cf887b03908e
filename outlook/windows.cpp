// The client's window and folders: starting and closing the client, folder windows, the folders
// chosen for the standard roles, keystrokes.
#include "outlook/qloutlook.h"

namespace quillora::outlook {

// Not carried out yet: leaves Result False until the work on the window and folder functions fills
// it.
void QLOutlook::StartOutlook() {}

// Not carried out yet: leaves Result False until the work on the window and folder functions fills
// it.
void QLOutlook::CloseOutlook() {}

// Not carried out yet: leaves Result False until the work on the window and folder functions fills
// it.
void QLOutlook::StartFolder(Value& folder) {}

// Not carried out yet: leaves Result False until the work on the window and folder functions fills
// it.
void QLOutlook::ShowFolder(Value& folder) {}

// Not carried out yet: leaves Result False until the work on the window and folder functions fills
// it.
void QLOutlook::SelectDefaultFolder() {}

// Not carried out yet: leaves Result False until the work on the window and folder functions fills
// it.
void QLOutlook::SendKeystrokes(Value& keys, Value& window) {}

}  // namespace quillora::outlook
