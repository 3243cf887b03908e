// Script files and settings functions: picking and scheduling scripts, the start-up entry,
// settings, registry values and profile entries written for scripts.
#include "outlook/qloutlook.h"

namespace quillora::outlook {

// Not carried out yet: leaves Result False until the work on the script file and settings functions
// fills it.
void QLOutlook::PickScript(Value& folder, Value& action) {}

// Not carried out yet: leaves Result False until the work on the script file and settings functions
// fills it.
void QLOutlook::ScheduleScript(Value& script, Value& time) {}

// Not carried out yet: leaves Result False until the work on the script file and settings functions
// fills it.
void QLOutlook::AddToStartupMenu() {}

// Not carried out yet: leaves Result False until the work on the script file and settings functions
// fills it.
void QLOutlook::WriteRegistry(Value& source, Value& target) {}

// Not carried out yet: leaves Result False until the work on the script file and settings functions
// fills it.
void QLOutlook::WriteProfile(Value& source, Value& target) {}

}  // namespace quillora::outlook
