// Expenses: expense entries and the expense report.
#include "outlook/qloutlook.h"

namespace quillora::outlook {

// Not carried out yet: leaves Result False until the work on expenses fills it.
void QLOutlook::PostExpense() {}

}  // namespace quillora::outlook
