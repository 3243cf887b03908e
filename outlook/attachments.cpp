// Attachments, documents and printing: attaching and linking items and files, copying and removing
// attachments, documents from templates, printing.
#include "outlook/qloutlook.h"

namespace quillora::outlook {

// Not carried out yet: leaves Result False until the work on attachments and printing fills it.
void QLOutlook::AttachItem(Value source, Value target) {}

// Not carried out yet: leaves Result False until the work on attachments and printing fills it.
void QLOutlook::LinkItem(Value& source, Value& target) {}

// Not carried out yet: leaves Result False until the work on attachments and printing fills it.
void QLOutlook::CopyAttachments(Value& source, Value& target) {}

// Not carried out yet: leaves Result False until the work on attachments and printing fills it.
void QLOutlook::RemoveAttachments(Value& source) {}

// Not carried out yet: leaves Result False until the work on attachments and printing fills it.
void QLOutlook::CreateDocument(Value& template_name) {}

// Not carried out yet: leaves Result False until the work on attachments and printing fills it.
void QLOutlook::PrintItem(Value& source) {}

// Not carried out yet: leaves Result False until the work on attachments and printing fills it.
void QLOutlook::PrintAttachments(Value& source) {}

}  // namespace quillora::outlook
