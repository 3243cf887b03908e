// The item context: the item in hand, the item slot of its kind, and the subject, sender and
// date the engine fills into the messages of the following steps.
//
// Every read of the item and every put to the engine is a step of its own with errors ignored:
// a value that cannot be read (an item without recipients, a store that cannot be read) leaves
// that engine value as the item before left it.
#include <optional>
#include <string>

#include "outlook/qloutlook.h"
#include "platform/clock.h"

namespace quillora::outlook {

using pim::As;

void QLOutlook::SetItemProperties(Value& item) {
  ObjectRef taken;
  if (item.IsText()) {
    pim::ItemPtr found;
    if (mapi_name_space_) {
      pim::Try([&] { found = mapi_name_space_->GetItemFromID(item.ToText()); });
    }
    if (!found) return;  // not an entry ID of any item: nothing changes
    taken = found;
  } else if (item.IsObject()) {
    taken = item.ToObject();
  } else if (!item.IsNothing()) {
    return;  // neither text nor an object
  }
  program_.current_item = taken;

  pim::ItemPtr as_item = As<pim::Item>(taken);
  const std::string kind = taken ? taken->ClassName() : "";

  // The slot of the item's kind; other kinds (posts, folders, nothing) leave every slot alone.
  if (kind == "MailItem") {
    if (auto mail = As<pim::MailItem>(taken)) last_message_ = mail;
  } else if (kind == "AppointmentItem") {
    if (auto appointment = As<pim::AppointmentItem>(taken)) last_appointment_ = appointment;
  } else if (kind == "TaskItem") {
    if (auto task = As<pim::TaskItem>(taken)) last_task_ = task;
  } else if (kind == "JournalItem") {
    if (auto journal = As<pim::JournalItem>(taken)) last_journal_ = journal;
  } else if (kind == "ContactItem") {
    if (auto contact = As<pim::ContactItem>(taken)) last_contact_ = contact;
  } else if (kind == "NoteItem") {
    if (auto note = As<pim::NoteItem>(taken)) last_note_ = note;
  }

  if (secretary_) TellEngineOfItem(*secretary_, taken, this);
}

std::string QLOutlook::EngineDate(Date date) { return Value(date).ToText(); }

void QLOutlook::TellEngineOfItem(engine::Secretary& secretary, const ObjectRef& taken,
                                 QLOutlook* outlook) {
  pim::ItemPtr as_item = As<pim::Item>(taken);
  const std::string kind = taken ? taken->ClassName() : "";
  if (as_item) pim::Try([&] { secretary.SetItemSubject(as_item->Subject()); });

  auto sender_from_first_recipient = [&] {
    if (std::optional<std::string> name = pim::FirstRecipientName(as_item)) {
      secretary.SetItemSender(*name);
    }
  };
  auto date_from = [&](auto read) { pim::Try([&] { secretary.SetItemDate(EngineDate(read())); }); };

  if (auto mail = kind == "MailItem" ? As<pim::MailItem>(taken) : nullptr) {
    // Received mail is told apart by its folder's name, so an Inbox of another store counts too.
    if (outlook && outlook->InFolder(outlook->Inbox(), mail)) {
      pim::Try([&] { secretary.SetItemSender(mail->SenderName()); });
      date_from([&] { return mail->ReceivedTime(); });
    } else {
      sender_from_first_recipient();
      date_from([&] { return mail->SentOn(); });
    }
  } else if (auto appointment =
                 kind == "AppointmentItem" ? As<pim::AppointmentItem>(taken) : nullptr) {
    sender_from_first_recipient();
    date_from([&] { return appointment->Start(); });
  } else if (auto task = kind == "TaskItem" ? As<pim::TaskItem>(taken) : nullptr) {
    sender_from_first_recipient();
    date_from([&] { return task->DueDate(); });  // a task's date is its due date
  } else if (auto journal = kind == "JournalItem" ? As<pim::JournalItem>(taken) : nullptr) {
    sender_from_first_recipient();
    date_from([&] { return journal->End(); });
  } else if (auto contact = kind == "ContactItem" ? As<pim::ContactItem>(taken) : nullptr) {
    pim::Try([&] { secretary.SetItemSender(contact->FullName()); });
    secretary.SetItemDate(EngineDate(platform::Now()));
  } else {
    // Notes, other classes and nothing: no sender, and the present time.
    secretary.SetItemSender("");
    secretary.SetItemDate(EngineDate(platform::Now()));
  }
}

void QLOutlook::ItemFromID(std::string_view entry_id) {
  pim::ItemPtr found;
  if (mapi_name_space_) pim::Try([&] { found = mapi_name_space_->GetItemFromID(entry_id); });
  if (!found) return;
  Value item{ObjectRef(found)};
  SetItemProperties(item);
}

}  // namespace quillora::outlook
