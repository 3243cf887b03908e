// Contacts: phone messages kept on the contact, calls resolved, and the map of a contact's address.
//
// A pending phone message marks the contact's categories as exactly "Call" or "Left Msg", keeps
// the contact's own categories in YomiFirstName meanwhile and the message in its notes.
#include <string>

#include "common/text.h"
#include "outlook/qloutlook.h"
#include "resources/strings.h"

namespace quillora::outlook {
namespace {

constexpr std::string_view kCall = "Call";
constexpr std::string_view kLeftMsg = "Left Msg";

bool IsMark(const std::string& categories) { return categories == kCall || categories == kLeftMsg; }

// The item in hand when it is a contact, else null.
pim::ContactItemPtr ContactInHand(const ObjectRef& item) {
  auto contact = std::dynamic_pointer_cast<pim::ContactItem>(item);
  int item_class = 0;
  if (contact && pim::Try([&] { item_class = contact->Class(); }) && item_class == pim::olContact) {
    return contact;
  }
  return nullptr;
}

// Takes the mark off: the contact's own categories come back.
void ClearMark(pim::ContactItem& contact, const std::string& categories) {
  if (!IsMark(categories)) return;
  std::string own;
  pim::Try([&] { own = contact.YomiFirstName(); });
  pim::Try([&] { contact.SetCategories(own); });
  pim::Try([&] { contact.SetYomiFirstName(""); });
}

}  // namespace

void QLOutlook::PhoneMessage() {
  pim::ContactItemPtr contact = ContactInHand(program_.current_item);
  engine::Secretary* secretary = secretary_;
  if (!contact || !secretary) return;

  std::string categories;
  pim::Try([&] { secretary->SetCaller(contact->Subject()); });
  pim::Try([&] { secretary->SetCompany(contact->CompanyName()); });
  pim::Try([&] { secretary->SetPhone(contact->BusinessTelephoneNumber()); });
  pim::Try([&] { secretary->SetCallNotes(contact->Body()); });
  pim::Try([&] { categories = contact->Categories(); });
  secretary->SetCallStatus(InStr(categories, std::string(kLeftMsg)) > 0 ? 2 : 1);

  secretary->SetFormType(1);
  // The interview shows the form without buttons, as an example only.
  if (InStr(secretary->ScriptFile(), "nterview") == 0) secretary->OkCancel();
  secretary->SetChoices("");
  secretary->Show();
  secretary->SetResult(true);
  if (secretary->ReplyCode() != engine::kReplyOk) return;

  secretary->Reset();
  secretary->SetMessage(LoadString(StringTableId::kQuilsa, 2));
  secretary->SetIcon("");

  const int status = secretary->CallStatus();
  const std::string notes = secretary->CallNotes();
  switch (status) {
    case 0:
      pim::Try([&] { contact->SetBody(""); });
      ClearMark(*contact, categories);
      break;
    case 1:
    case 2:
      pim::Try([&] { contact->SetBody(notes); });
      // The contact's own categories are kept once, when the first mark is set.
      if (!IsMark(categories)) pim::Try([&] { contact->SetYomiFirstName(categories); });
      pim::Try([&] { contact->SetCategories(status == 1 ? kCall : kLeftMsg); });
      break;
    default:
      break;
  }
  pim::Try([&] { contact->Close(pim::olSave); });
}

void QLOutlook::ResolveCall() {
  pim::ContactItemPtr contact = ContactInHand(program_.current_item);
  if (!contact) return;
  std::string categories;
  pim::Try([&] { categories = contact->Categories(); });
  pim::Try([&] { contact->SetBody(""); });
  ClearMark(*contact, categories);
  pim::Try([&] { contact->Close(pim::olSave); });
}

void QLOutlook::DisplayMap(Value& contact_value) {
  ObjectRef object = contact_value.ToObject();
  if (!object || object->ClassName() != "ContactItem") return;
  auto contact = std::dynamic_pointer_cast<pim::ContactItem>(object);
  engine::Secretary* secretary = secretary_;
  if (!contact || !secretary) return;
  std::string street, city, state, code;
  pim::Try([&] { street = contact->BusinessAddressStreet(); });
  // A two-line street is a company line, then the street: only the street is mapped.
  // (Streets typed on this platform may break a line with a line feed alone.)
  if (size_t crlf = InStr(street, "\r\n"); crlf > 0) {
    street = Mid(street, crlf + 2);
  } else if (size_t lf = InStr(street, "\n"); lf > 0) {
    street = Mid(street, lf + 1);
  }
  pim::Try([&] { city = contact->BusinessAddressCity(); });
  pim::Try([&] { state = contact->BusinessAddressState(); });
  pim::Try([&] { code = contact->BusinessAddressPostalCode(); });
  secretary->ShowMap(street, city, state, code);
}

}  // namespace quillora::outlook
