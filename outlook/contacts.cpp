// Contacts and phone messages: phone messages taken for a contact, calls resolved, maps of
// addresses.
#include "outlook/qloutlook.h"

namespace quillora::outlook {

// Not carried out yet: leaves Result False until the work on contacts and phone messages fills it.
void QLOutlook::PhoneMessage() {}

// Not carried out yet: leaves Result False until the work on contacts and phone messages fills it.
void QLOutlook::ResolveCall() {}

// Not carried out yet: leaves Result False until the work on contacts and phone messages fills it.
void QLOutlook::DisplayMap(Value& contact) {}

}  // namespace quillora::outlook
