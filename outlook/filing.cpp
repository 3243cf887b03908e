// Filing and saving messages: a mail put away by the month it was sent, into a year and month
// folder tree under the store's root folder, or as a file in such a tree on disk.
#include <string>

#include "common/dates.h"
#include "common/format.h"
#include "common/text.h"
#include "outlook/qloutlook.h"

namespace quillora::outlook {
namespace {

pim::MailItemPtr MailOf(const Value& value) {
  if (!value.IsObject() || !value.ToObject() || value.ToObject()->ClassName() != "MailItem")
    return nullptr;
  return std::dynamic_pointer_cast<pim::MailItem>(value.ToObject());
}

// The subfolder of that name (found without regard to case), made as a mail folder when it is
// missing. Another program may make it between the look-up and the making (a second copy of
// the assistant filing the same mail): the making then fails because the name is taken, and
// the folder it made is found again, so that each folder exists once. Error when it can be
// neither found nor made.
pim::FolderPtr SubfolderMade(const pim::FolderPtr& parent, const std::string& name) {
  pim::FoldersPtr folders = parent->Folders();
  if (pim::FolderPtr found = folders->Item(name)) return found;
  try {
    return folders->Add(name, pim::olFolderInbox);  // 6: a folder for mail
  } catch (const pim::Error&) {
    if (pim::FolderPtr found = parent->Folders()->Item(name)) return found;
    throw;
  }
}

}  // namespace

void QLOutlook::FileMessage(Value& source) {
  pim::MailItemPtr mail = MailOf(source);
  if (!mail) return;

  // The first failing step ends the filing; the mail then stays where it was.
  try {
    // Reply and forward prefixes go: a subject whose third character is a colon loses its first
    // four characters, again and again (deliberately any two characters, a colon and one more).
    // The shorter subject is stored by the move below, in the same transaction, so that a
    // filing that fails leaves the mail as it was.
    std::string subject = mail->Subject();
    std::string stripped = subject;
    while (Mid(stripped, 3, 1) == ":") stripped = Mid(stripped, 5);

    // A mail never sent has no month to go to (its date is the client's "no date").
    Date sent = mail->SentOn();
    if (IsNoDate(sent)) return;
    std::string year = FormatDate(sent, "yyyy");
    std::string month = FormatDate(sent, "mmmm");
    if (year.empty() || month.empty()) return;

    pim::FolderPtr root = Today();
    if (!root) throw pim::Error("the store has no root folder");
    pim::FolderPtr year_folder = SubfolderMade(root, year);
    filing_folder_ = SubfolderMade(year_folder, month);

    if (stripped != subject) mail->SetSubject(stripped);
    pim::ItemPtr moved = mail->Move(filing_folder_);
    Value taken{ObjectRef(moved)};
    SetItemProperties(taken);
  } catch (const pim::Error&) {
    // Ends the filing; the dispatcher drops the error.
  }
}

// Not carried out yet: leaves Result False until the work on filing and saving fills it.
void QLOutlook::SaveFile(Value& source) {}

}  // namespace quillora::outlook
