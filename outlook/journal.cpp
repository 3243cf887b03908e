// The journal and the diary: journal entries made, found and shown, mail filed in the diary.
#include "outlook/qloutlook.h"

namespace quillora::outlook {

// Not carried out yet: leaves Result False until the work on the journal and diary fills it.
void QLOutlook::MakeJournal(Value& source) {}

// Not carried out yet: leaves Result False until the work on the journal and diary fills it.
void QLOutlook::FindJournal(Value& source) {}

// Not carried out yet: leaves Result False until the work on the journal and diary fills it.
void QLOutlook::GetJournal(Value& source) {}

// Not carried out yet: leaves Result False until the work on the journal and diary fills it.
void QLOutlook::ShowJournalItem(Value& params) {}

// Not carried out yet: leaves Result False until the work on the journal and diary fills it.
void QLOutlook::Diary(Value& source, Value& days) {}

}  // namespace quillora::outlook
