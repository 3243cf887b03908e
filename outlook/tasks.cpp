// Tasks: tasks made from mail or input, and the next task due.
#include "outlook/qloutlook.h"

namespace quillora::outlook {

// Not carried out yet: leaves Result False until the work on tasks fills it.
void QLOutlook::CreateTask(Value& source) {}

// Not carried out yet: leaves Result False until the work on tasks fills it.
void QLOutlook::GetNextTask() {}

}  // namespace quillora::outlook
