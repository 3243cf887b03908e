// Sending: items, files and pages sent, posted or saved to a target.
//
// One operation serves the five script names. What it does is chosen by what the source turns
// out to be (a file, a web page, plain text or an item) and what the target is (a folder: post or
// move into it; a disk path: save or copy there; anything else: a recipient list to mail to).
// Contacts and appointments travel as vCard and vCalendar files written for the moment into a
// work folder of this process's own, and removed when the operation ends. Names that come from
// outside (a page's title, an item's subject) are made plain file names before they are joined to
// a folder; a file path the script names itself is used as it is.
#include <optional>
#include <string>

#include "common/dates.h"
#include "common/text.h"
#include "outlook/qloutlook.h"
#include "platform/files.h"
#include "resources/strings.h"

namespace quillora::outlook {
namespace {

// What the source gave.
struct Source {
  Value value;
  pim::ItemPtr item;        // the source item, or null for a text
  std::string path;         // the file to read or attach (or the export file)
  std::string found_name;   // the file name found for a text source, or ""
  std::string title;        // subject or file name of what is made
  std::string extension;    // upper case, of a found file
  std::string body;         // a text file's content or a fetched page, or ""
  std::string export_work;  // the work folder holding an export file, or ""
};

std::string FolderPart(std::string_view path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? "" : std::string(path.substr(0, slash + 1));
}

std::string ClassOf(const pim::ItemPtr& item) { return item ? item->ClassName() : ""; }

using pim::As;

// True when a date falls on the same calendar day as another.
bool SameDay(Date a, Date b) { return DateOnly(a).serial == DateOnly(b).serial; }

}  // namespace

void QLOutlook::Send(Value source_value, Value target) {
  Source source;
  source.value = source_value;
  if (source_value.IsObject()) {
    if (!source_value.ToObject()) return;
    source.item = ItemOf(source_value);
    if (!source.item && std::dynamic_pointer_cast<pim::Item>(source_value.ToObject())) return;
  } else if (!source_value.IsText()) {
    return;  // empty, or no object
  }
  const std::string text = source_value.ToText();  // an item reads as its subject
  source.path = ExpandPath(text);

  // Only a text names a file; an item's subject is never looked up on disk.
  if (!source.item && source_value.IsText() && !Trim(source.path).empty()) {
    std::vector<std::string> found = platform::ListFolder(source.path);
    if (!found.empty()) {
      source.found_name = found.front();
      source.path = FolderPart(source.path) + source.found_name;
    }
  }

  if (!source.found_name.empty()) {
    // A name without "." has no title, and the operation then ends without effect.
    size_t dot = source.found_name.rfind('.');
    if (dot != std::string::npos) {
      source.title = source.found_name.substr(0, dot);
      source.extension = UCase(source.found_name.substr(dot + 1));
    }
    if (source.extension == "HTM" || source.extension == "HTML" || source.extension == "TXT") {
      source.body = platform::ReadFile(source.path).value_or("");
    }
  } else if (!source.item &&
             (StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://"))) {
    // The engine fetches the page with a time limit and a size limit; a page that fails either
    // gives no text, so nothing of it is kept anywhere.
    if (secretary_) source.body = secretary_->GetPage(text);
    if (source.body.empty()) {
      if (secretary_) {
        secretary_->SetIcon("Internet");
        secretary_->SetMessage(LoadString(StringTableId::kQuilsa, 58));
        secretary_->SetExpression(4);
        secretary_->OkOnly();
        secretary_->SetSound("Error");
        secretary_->Show();
        secretary_->Hide();
        secretary_->SetExpression(1);
      }
      return;
    }
    std::string upper = UCase(source.body);
    if (size_t at = InStr(upper, "<TITLE>"); at > 0) {
      source.title = Mid(source.body, at + 7, 60);
      if (size_t end = InStr(source.title, "</"); end > 0)
        source.title = Left(source.title, end - 1);
    }
  } else {
    source.title = SubjectToFileName(text);
    const std::string kind = ClassOf(source.item);
    if (kind == "ContactItem" || kind == "AppointmentItem") {
      source.export_work = MakeWorkFolder();
      std::string name = source.title.empty() ? "Untitled" : source.title;
      source.path = source.export_work + "/" + name + (kind == "ContactItem" ? ".vcf" : ".vcs");
      int format = kind == "ContactItem" ? pim::olVCard : pim::olVCal;
      if (source.export_work.empty() ||
          !pim::Try([&] { source.item->SaveAs(source.path, format); })) {
        source.path.clear();
      }
    }
  }

  if (source.title.empty() && source.body.empty()) {
    RemoveWorkFolder(source.export_work);
    return;
  }

  if (auto folder = FolderOf(target)) {
    SendToFolder(source.value, source.item, folder, source.path, source.title, source.extension,
                 source.body);
  } else if (target.IsText()) {
    std::string expanded = ExpandPath(target.ToText());
    // A path of this system's own ("/home/...") is a disk path as "C:\..." is.
    if (Mid(expanded, 2, 2) == ":\\" || StartsWithNoCase(expanded, "/")) {
      SendToPath(source.item, expanded, source.path, source.found_name, source.title,
                 source.extension, source.body);
    } else {
      SendToRecipients(source.value, source.item, expanded, source.path, source.title,
                       source.extension, source.body);
    }
  }
  // The export was copied into whatever carries it (an attachment holds its own bytes), so it
  // goes in every case.
  RemoveWorkFolder(source.export_work);
}

void QLOutlook::SendToFolder(const Value& source, const pim::ItemPtr& item,
                             const pim::FolderPtr& folder, const std::string& path,
                             const std::string& title, const std::string& extension,
                             const std::string& body) {
  if (item) {
    std::optional<std::string> entry_id;
    pim::Try([&] { entry_id = item->EntryID(); });
    if (entry_id) {
      std::string own_class, folder_class;
      pim::Try([&] { own_class = UCase(item->MessageClass()); });
      pim::Try([&] { folder_class = UCase(folder->DefaultMessageClass()); });
      if (!own_class.empty() && own_class == folder_class) {
        pim::Try([&] { item->Move(folder); });
        return;
      }
      int type = -1;
      pim::Try([&] { type = folder->DefaultItemType(); });
      pim::ItemPtr made;
      if (outlook_app_ && type >= 0) pim::Try([&] { made = outlook_app_->CreateItem(type); });
      if (!made) return;
      program_.current_item = made;
      Value taken{ObjectRef(made)};
      SetItemProperties(taken);
      pim::Try([&] { made->SetCategories(item->Categories()); });
      std::string subject;
      pim::Try([&] { subject = item->Subject(); });
      switch (type) {
        case pim::olAppointmentItem:
        case pim::olTaskItem:
          pim::Try([&] { made->SetSubject(subject); });
          pim::Try([&] { made->Attachments()->Add(item, pim::olByValue, 65535); });
          pim::Try([&] { made->Display(); });
          break;
        case pim::olContactItem:
          if (auto contact = As<pim::ContactItem>(made)) {
            pim::Try([&] { contact->SetFullName(subject); });
          }
          pim::Try([&] { made->Attachments()->Add(item, pim::olByValue, 65535); });
          pim::Try([&] { made->Display(); });
          break;
        case pim::olJournalItem:
          if (auto journal = As<pim::JournalItem>(made)) FillJournalFrom(journal, item);
          pim::Try([&] { made->Display(); });
          pim::Try([&] { made->Save(); });
          break;
        default:
          pim::Try([&] { made->Move(folder); });
          pim::Try([&] { made->Save(); });
          break;
      }
      return;
    }
  }
  if (!source.IsText()) return;
  pim::ItemPtr made;
  if (outlook_app_) pim::Try([&] { made = outlook_app_->CreateItem(pim::olPostItem); });
  auto post = As<pim::PostItem>(made);
  if (!post) return;
  program_.current_item = post;
  Value taken{ObjectRef(post)};
  SetItemProperties(taken);
  if (!body.empty()) {
    pim::Try([&] { post->SetBody(body); });
    if (extension != "TXT") pim::Try([&] { post->SetHTMLBody(body); });
  } else {
    pim::Try([&] { post->Attachments()->Add(path, pim::olByValue); });
  }
  pim::Try([&] { post->SetSubject(title); });
  pim::Try([&] { post->SetImportance(pim::olImportanceHigh); });
  pim::Try([&] { post->Post(); });
  pim::Try([&] { post->Save(); });
  pim::Try([&] { post->Move(folder); });
}

void QLOutlook::FillJournalFrom(const pim::JournalItemPtr& journal, const pim::ItemPtr& item) {
  const std::string kind = ClassOf(item);
  std::string subject;
  pim::Try([&] { subject = item->Subject(); });
  if (kind == "MailItem") {
    auto mail = As<pim::MailItem>(item);
    const bool received = IsReceivedItem(item);
    std::string entry_subject = StripReplyPrefix(subject);
    pim::Try([&] { journal->SetType("E-mail message"); });
    pim::Try([&] { journal->SetSubject(entry_subject); });
    pim::Try([&] { journal->Attachments()->Add(item, pim::olByValue, 65535, entry_subject); });
    if (received) {
      pim::Try([&] { journal->Recipients()->Add(mail->SenderName()); });
      // The entry starts when its own message was received.
      pim::Try([&] { journal->SetStart(mail->ReceivedTime()); });
    } else {
      long count = 0;
      pim::Try([&] { count = mail->Recipients()->Count(); });
      for (long i = 1; i <= count; ++i) {
        pim::Try([&] { journal->Recipients()->Add(mail->Recipients()->Item(i)->Name()); });
      }
      pim::Try([&] { journal->SetStart(mail->CreationTime()); });
      pim::Try([&] { journal->SetEnd(mail->SentOn()); });
    }
  } else if (kind == "ContactItem") {
    auto contact = As<pim::ContactItem>(item);
    pim::Try([&] { journal->SetType("Phone call"); });
    pim::Try([&] { journal->Attachments()->Add(item, pim::olByReference, 65535); });
    pim::Try([&] { journal->Recipients()->Add(contact->FullName()); });
    pim::Try([&] { journal->StartTimer(); });
  } else if (kind == "AppointmentItem") {
    auto appointment = As<pim::AppointmentItem>(item);
    pim::Try([&] { journal->SetType("Meeting"); });
    pim::Try([&] { journal->SetSubject(subject); });
    pim::Try([&] { journal->Attachments()->Add(item, pim::olByReference, 65535); });
    pim::Try([&] { journal->SetStart(appointment->Start()); });
    pim::Try([&] { journal->SetEnd(appointment->End()); });
  } else if (kind == "NoteItem" || kind == "PostItem") {
    pim::Try([&] { journal->SetType("Note"); });
    pim::Try([&] { journal->SetSubject(subject); });
    pim::Try([&] { journal->Attachments()->Add(item, pim::olByValue, 65535); });
    pim::Try([&] { journal->SetStart(item->LastModificationTime()); });
  } else if (kind == "TaskItem") {
    auto task = As<pim::TaskItem>(item);
    pim::Try([&] { journal->SetType("Task"); });
    pim::Try([&] { journal->SetSubject(subject); });
    pim::Try([&] { journal->Attachments()->Add(item, pim::olByReference, 65535); });
    pim::Try([&] { journal->Recipients()->Add(task->ContactNames()); });
    pim::Try([&] {
      if (!task->Complete()) return;
      Date done = task->DateCompleted();
      Date modified = task->LastModificationTime();
      journal->SetStart(SameDay(modified, done) ? modified : done);
    });
  }
}

void QLOutlook::SendToPath(const pim::ItemPtr& item, const std::string& target,
                           const std::string& path, const std::string& found_name,
                           const std::string& title, const std::string& extension,
                           const std::string& body) {
  std::string folder = target;
  if (folder.back() != '\\' && folder.back() != '/') folder += "\\";
  const bool is_folder = !platform::ListFolder(folder + "*.*").empty();
  // A title from a page or a subject is one plain name inside the folder.
  auto in_folder = [&](const std::string& name) { return folder + PlainFileName(name); };
  if (!body.empty() && !extension.empty()) {
    std::string to = is_folder ? in_folder(title + "." + extension) : target;
    platform::CopyFile(path, to);
  } else if (!body.empty()) {
    std::string to = is_folder ? folder + PlainFileName(title) + ".htm" : target;
    platform::WriteFileAtomic(to, body + "\r\n");
  } else if (!item) {
    std::string to = is_folder ? in_folder(found_name) : target;
    platform::CopyFile(path, to);
  } else {
    std::string to = is_folder ? folder + PlainFileName(title) + ".msg" : target;
    pim::Try([&] { item->SaveAs(to, pim::olMSG); });
  }
}

void QLOutlook::SendToRecipients(const Value& source, const pim::ItemPtr& item,
                                 const std::string& target, const std::string& path,
                                 const std::string& title, const std::string& extension,
                                 const std::string& body) {
  const std::string kind = ClassOf(item);
  pim::MailItemPtr mail;
  bool not_attached = false;
  if (kind == "TaskItem") {
    // A task is assigned instead; the user sends the request from its window.
    auto task = As<pim::TaskItem>(item);
    pim::Try([&] { task->Assign(); });
    pim::Try([&] { task->Recipients()->Add(target); });
    pim::Try([&] { task->Display(); });
    pim::Try([&] { task->Recipients()->ResolveAll(); });
    // Kept, so that the window the user sends it from shows the assignment.
    pim::Try([&] { task->Save(); });
    return;
  }
  auto new_mail = [&] {
    pim::MailItemPtr made;
    if (outlook_app_) {
      pim::Try([&] { made = As<pim::MailItem>(outlook_app_->CreateItem(pim::olMailItem)); });
    }
    return made;
  };
  if (kind == "MailItem") {
    pim::Try([&] { mail = As<pim::MailItem>(item)->Forward(); });
  } else if (kind == "PostItem" || kind == "JournalItem") {
    // Forwarded as the client forwards them: their text, and the item itself attached.
    mail = new_mail();
    if (mail) {
      pim::Try([&] { mail->SetBody(item->Body()); });
      pim::Try([&] { mail->Attachments()->Add(item, pim::olByValue, 65535); });
    }
  } else {
    mail = new_mail();
    if (mail) {
      if (!body.empty()) {
        pim::Try([&] { mail->SetBody(body); });
        if (extension != "TXT") pim::Try([&] { mail->SetHTMLBody(body); });
      } else if (!pim::Try([&] { mail->Attachments()->Add(path, pim::olByValue, 65535); })) {
        bool attached = false;
        if (item) {
          attached = pim::Try([&] { mail->Attachments()->Add(item, pim::olByValue, 65535); });
        } else {
          attached =
              pim::Try([&] { mail->Attachments()->Add(source.ToText(), pim::olByValue, 65535); });
        }
        // A file that is there and still could not be attached (it changed while it was
        // copied, the disk is full) is not left out of the mail silently: the mail is shown
        // instead of sent, so that the user sees what it lacks.
        if (!attached && !item && platform::FileExists(path)) not_attached = true;
      }
    }
  }
  if (!mail) return;
  last_message_ = mail;
  Value taken{ObjectRef(mail)};
  SetItemProperties(taken);
  pim::Try([&] { mail->SetSubject(title); });
  pim::Try([&] { mail->SetImportance(pim::olImportanceHigh); });

  if (target == "?") {
    pim::Try([&] { mail->Display(); });
    return;
  }
  for (const std::string& part : Split(target, ";")) {
    std::string name = Trim(part);
    if (!name.empty()) pim::Try([&] { mail->Recipients()->Add(name); });
  }
  bool resolved = false;
  pim::Try([&] { resolved = mail->Recipients()->ResolveAll(); });
  // Recipients that do not resolve never block: the mail opens for the user to correct.
  if (!resolved || not_attached || !pim::Try([&] { mail->Send(); }))
    pim::Try([&] { mail->Display(); });
}

}  // namespace quillora::outlook
