// The item commands: opening, showing, closing, deleting, moving, copying and flagging items, and
// the branches by item type and version.
#include "outlook/qloutlook.h"

namespace quillora::outlook {

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::OpenItem(Value& params) {}

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::DisplayItem(Value& source) {}

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::CloseItem(Value& target) {}

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::DeleteItem(Value& target) {}

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::MoveItem(Value& source, Value& target) {}

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::CopyItem(Value& source, Value& target) {}

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::Flag(Value& source, Value& target) {}

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::FollowUp(Value& params) {}

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::BranchToItemType(Value& params) {}

// Not carried out yet: leaves Result False until the work on the item commands fills it.
void QLOutlook::BranchToVersion() {}

}  // namespace quillora::outlook
