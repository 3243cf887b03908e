// Attachments, documents and printing: attaching and linking items and files, copying and removing
// attachments, documents from templates, printing.
//
// Files written for a moment (attachments on their way into another item or to the printer, an
// item's printed text) go into a work folder of this process's own under the state folder, never
// beside the user's files: an attachment's name comes from mail, and a file of that name in the
// root path or in TEMP would otherwise be replaced and then deleted. Names from mail are reduced
// to one plain file name before they are joined to that folder.
#include <random>
#include <string>

#include "common/text.h"
#include "outlook/qloutlook.h"
#include "pim/mail_text.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "resources/strings.h"

namespace quillora::outlook {
namespace {

std::string Text(int number) { return LoadString(StringTableId::kQuilsa, number); }

// The attachment count of an item; 0 when it cannot be read.
long AttachmentCount(const pim::ItemPtr& item) {
  long count = 0;
  if (item) pim::Try([&] { count = item->Attachments()->Count(); });
  return count;
}

// The file name part of a path (after its last "\" or "/").
std::string FileNamePart(std::string_view path) {
  size_t slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Saves an attachment into the work folder under its file name made plain; the path, or "" when
// it could not be written.
std::string SaveAttachment(const pim::AttachmentPtr& attachment, const std::string& folder) {
  std::string name;
  pim::Try([&] { name = attachment->FileName(); });
  std::string path = folder + "/" + pim::SafeFileName(name);
  if (!pim::Try([&] { attachment->SaveAsFile(path); })) return "";
  return path;
}

// Tries for a while to delete a file the printing program may still hold; a copy that stays goes
// with its work folder at the latest.
void DeleteWhenFree(const std::string& path) {
  for (int tries = 0; tries < 50 && platform::FileExists(path); ++tries) {
    if (platform::DeleteFile(path)) return;
    platform::Sleep(0.1);
  }
}

}  // namespace

std::string QLOutlook::MakeWorkFolder() {
  static std::random_device random;
  std::string parent = platform::QuilloraHome() + "/work";
  if (!platform::CreateFolderPath(parent)) return "";
  for (int tries = 0; tries < 10; ++tries) {
    std::string folder = parent + "/" + std::to_string(platform::CurrentProcessId()) + "-" +
                         std::to_string(random());
    if (platform::FolderExists(folder) || platform::FileExists(folder)) continue;
    if (platform::CreateFolderPath(folder)) return folder;
  }
  return "";
}

void QLOutlook::RemoveWorkFolder(const std::string& folder) {
  if (folder.empty()) return;
  for (const std::string& name : platform::ListFolder(folder + "/*", platform::kHidden)) {
    platform::DeleteFile(folder + "/" + name);
  }
  platform::RemoveFolder(folder);
}

void QLOutlook::AttachItem(Value source, Value target) {
  const std::string to = target.IsText() ? UCase(target.ToText()) : "";
  if (to == "RECIPIENT" || to == "SENDER") {
    auto item = ItemOf(source);
    if (!item) return;
    pim::AddressEntryPtr entry;
    if (to == "RECIPIENT") {
      pim::Try([&] { entry = item->Recipients()->Item(1)->AddressEntry(); });
    } else if (auto mail = MailOf(source)) {
      // The reply's first recipient is the sender as the client resolves a reply to them.
      pim::MailItemPtr reply;
      pim::Try([&] { reply = mail->Reply(); });
      if (reply) {
        pim::Try([&] { entry = reply->Recipients()->Item(1)->AddressEntry(); });
        pim::Try([&] { reply->Close(pim::olDiscard); });
      }
    }
    if (!entry) return;  // nobody to file the item with: no empty contact is made
    std::string name, address, type;
    pim::Try([&] { name = entry->Name(); });
    pim::Try([&] { address = entry->Address(); });
    pim::Try([&] { type = entry->Type(); });

    last_contact_ = nullptr;
    if (pim::FolderPtr contacts = Contacts()) {
      // The address comes from mail: a quote in it is doubled so it stays inside the value.
      std::string filter = "[EMail1Address] = \"" + ReplaceAll(address, "\"", "\"\"") + "\"";
      pim::Try([&] {
        last_contact_ =
            std::dynamic_pointer_cast<pim::ContactItem>(contacts->Items()->Find(filter));
      });
    }
    if (!last_contact_ && outlook_app_) {
      pim::ContactItemPtr contact;
      pim::Try([&] {
        contact = std::dynamic_pointer_cast<pim::ContactItem>(
            outlook_app_->CreateItem(pim::olContactItem));
      });
      if (!contact) return;
      pim::Try([&] { contact->SetFullName(name); });
      pim::Try([&] { contact->SetEmail1Address(address); });
      pim::Try([&] { contact->SetEmail1AddressType(type); });
      pim::Try([&] { contact->Save(); });
      last_contact_ = contact;
    }
    // Not saved here: the contact stays in "LASTCONTACT" for the script's next functions (a
    // script shows it, and closing its window keeps the attachment).
    if (last_contact_) {
      pim::Try([&] { last_contact_->Attachments()->Add(item, pim::olByValue, 65535); });
    }
    return;
  }

  auto to_item = ItemOf(target);
  if (!to_item) return;
  if (auto item = ItemOf(source)) {
    pim::Try([&] { to_item->Attachments()->Add(item, pim::olByValue); });
  } else {
    std::string path = source.ToText();
    pim::Try([&] { to_item->Attachments()->Add(path, pim::olByValue); });
  }
  pim::Try([&] { to_item->Save(); });
  SetItemProperties(target);
}

void QLOutlook::LinkItem(Value& source, Value& target) {
  auto to_item = ItemOf(target);
  if (!to_item) return;
  std::string display_name;
  if (source.IsText()) {
    if (platform::FileExists(source.ToText())) display_name = FileNamePart(source.ToText());
  } else {
    display_name = source.ToText();  // an item reads as its subject
  }
  long position = 1;
  pim::Try([&] { position = static_cast<long>(to_item->Body().size()) + 1; });
  if (auto item = ItemOf(source)) {
    pim::Try(
        [&] { to_item->Attachments()->Add(item, pim::olByReference, position, display_name); });
  } else {
    std::string path = source.ToText();
    pim::Try(
        [&] { to_item->Attachments()->Add(path, pim::olByReference, position, display_name); });
  }
  pim::Try([&] { to_item->Save(); });
  SetItemProperties(target);
}

void QLOutlook::CopyAttachments(Value& source, Value& target) {
  auto from = ItemOf(source);
  auto to = ItemOf(target);
  long count = AttachmentCount(from);
  if (count == 0 || !to) return;  // nothing to copy: the target is not saved
  const std::string work = MakeWorkFolder();
  if (work.empty()) return;
  // The copies saved on the way are written as one batch: each is flushed before it takes its
  // name, the work folder once at the end.
  platform::FileWriteBatch batch;
  for (long i = 1; i <= count; ++i) {
    pim::AttachmentPtr attachment;
    pim::Try([&] { attachment = from->Attachments()->Item(i); });
    if (!attachment) continue;
    std::string file = SaveAttachment(attachment, work);
    // The first "<<" ... ">>" marker of the body gives the attachment's place and disappears.
    long position = 0;
    pim::Try([&] {
      std::string body = to->Body();
      size_t open = InStr(body, "<<");
      size_t close = open ? InStr(body, ">>", open + 2) : 0;
      if (open == 0 || close == 0) return;
      to->SetBody(Left(body, open - 1) + Mid(body, close + 2));
      position = static_cast<long>(open);
    });
    if (!file.empty()) {
      pim::Try([&] { to->Attachments()->Add(file, pim::olByValue, position); });
      platform::DeleteFile(file);
    }
  }
  RemoveWorkFolder(work);
  pim::Try([&] { to->Save(); });
}

void QLOutlook::RemoveAttachments(Value& source) {
  SetItemProperties(source);
  auto item = ItemOf(source);
  long count = AttachmentCount(item);
  if (count == 0) return;  // nothing removed: not saved
  for (long i = count; i >= 1; --i) pim::Try([&] { item->Attachments()->Remove(i); });
  pim::Try([&] { item->Save(); });
}

void QLOutlook::CreateDocument(Value& template_name) {
  const std::string name = template_name.ToText();
  if (Trim(name).empty()) return;
  // A full path ("C:\Letters\Offer", or a path from the root of this system) is used as it is.
  std::string path = name.find(":\\") != std::string::npos || name.front() == '/'
                         ? name
                         : platform::RootedPath(program_.root_path, "\\Templates\\" + name);

  auto new_mail = [&]() -> pim::MailItemPtr {
    pim::MailItemPtr mail;
    if (outlook_app_) {
      pim::Try([&] {
        mail = std::dynamic_pointer_cast<pim::MailItem>(outlook_app_->CreateItem(pim::olMailItem));
      });
    }
    if (!mail) return nullptr;
    last_message_ = mail;
    Value taken{ObjectRef(mail)};
    SetItemProperties(taken);
    return mail;
  };

  if (platform::FileExists(path + ".txt")) {
    std::string text = platform::ReadFile(path + ".txt").value_or("");
    auto mail = new_mail();
    if (!mail) return;
    pim::Try([&] { mail->SetSubject(name); });
    // The first line is the recipient and the rest the body. A file written with bare line
    // feeds has its first line taken the same way; one without any line break is all body.
    size_t crlf = text.find("\r\n");
    size_t lf = text.find('\n');
    size_t brk = crlf != std::string::npos && crlf <= lf ? crlf : lf;
    size_t skip = brk == crlf && crlf != std::string::npos ? 2 : 1;
    if (brk != std::string::npos) {
      std::string recipient = Trim(text.substr(0, brk));
      if (!recipient.empty()) pim::Try([&] { mail->Recipients()->Add(recipient); });
      text = text.substr(brk + skip);
    }
    pim::Try([&] { mail->SetBody(text); });
    pim::Try([&] { mail->Display(); });
  } else if (platform::FileExists(path + ".htm")) {
    std::string text = platform::ReadFile(path + ".htm").value_or("");
    auto mail = new_mail();
    if (!mail) return;
    // Both tags are searched exactly in capitals, as the client's own templates write them.
    if (size_t title = InStr(text, "<TITLE>"); title > 0) {
      std::string subject = Mid(text, title + 7, 60);
      if (size_t end = InStr(subject, "</"); end > 0) subject = Left(subject, end - 1);
      pim::Try([&] { mail->SetSubject(subject); });
    }
    if (size_t meta = InStr(text, "<META RECIPIENT"); meta > 0) {
      // Just past the equals sign and the opening quote: <META RECIPIENT="...">.
      std::string recipient = Mid(text, meta + 17, 40);
      if (size_t quote = InStr(recipient, "\""); quote > 0) recipient = Left(recipient, quote - 1);
      if (!Trim(recipient).empty()) pim::Try([&] { mail->Recipients()->Add(recipient); });
    }
    pim::Try([&] { mail->SetHTMLBody(text); });
    pim::Try([&] { mail->Display(); });
  } else if (platform::FileExists(path + ".oft")) {
    platform::ShellOpen(path + ".oft", "New", platform::kNormalWindow);
  } else if (platform::FileExists(path + ".dot")) {
    platform::ShellOpen(path + ".dot", "New", platform::kNormalWindow);
  }
}

void QLOutlook::PrintItem(Value& source) {
  engine::Secretary* secretary = secretary_;
  if (secretary) {
    secretary->Reset();
    secretary->SetTitle(Text(21));
    secretary->SetMessage(Text(22));
    secretary->SetIcon("Printer");
    secretary->SetWait(0);
    secretary->Show();
  }
  if (source.IsText()) {
    if (secretary) secretary->PrintFile(source.ToText());
    last_file_ = source.ToText();
  } else {
    SetItemProperties(source);
    auto item = ItemOf(source);
    if (item) {
      pim::InspectorPtr inspector;
      pim::Try([&] { inspector = item->GetInspector(); });
      // The item goes to the printer as the text its window shows, through the same print
      // service as files, so one printer setting (and one message when there is none) serves
      // both.
      std::string work = MakeWorkFolder();
      if (!work.empty()) {
        std::string subject;
        pim::Try([&] { subject = item->Subject(); });
        std::string name = SubjectToFileName(subject);
        std::string file = work + "/" + (name.empty() ? "Untitled" : name) + ".txt";
        if (pim::Try([&] { item->SaveAs(file, pim::olTXT); }) && secretary) {
          secretary->PrintFile(file);
        }
        DeleteWhenFree(file);
        RemoveWorkFolder(work);
      }
      inspector.reset();
      long count = AttachmentCount(item);
      if (count > 0 && secretary) {
        secretary->SetTitle(Text(23));
        secretary->SetMessage(ReplaceFirst(Text(24), "<#>", std::to_string(count)));
        secretary->YesNo();
        secretary->Show();
        if (secretary->ReplyCode() == engine::kReplyYes) PrintAttachments(source);
      }
    }
  }
  if (!secretary) return;
  secretary->SetMessage(Text(25));
  platform::Sleep(1.0);
  secretary->SetResult(true);
}

void QLOutlook::PrintAttachments(Value& source) {
  SetItemProperties(source);
  auto item = ItemOf(source);
  long count = AttachmentCount(item);
  if (count == 0) return;
  engine::Secretary* secretary = secretary_;
  const std::string work = MakeWorkFolder();
  platform::FileWriteBatch batch;  // the saved copies, each flushed, the work folder once
  for (long i = 1; i <= count && !work.empty(); ++i) {
    pim::AttachmentPtr attachment;
    pim::Try([&] { attachment = item->Attachments()->Item(i); });
    if (!attachment) continue;
    std::string display_name;
    pim::Try([&] { display_name = attachment->DisplayName(); });
    if (secretary) {
      secretary->SetMessage(ReplaceFirst(Text(18), "<Document>", display_name));
      secretary->Say();
    }
    std::string file = SaveAttachment(attachment, work);
    if (file.empty()) continue;
    if (secretary) secretary->PrintFile(file);
    DeleteWhenFree(file);
  }
  RemoveWorkFolder(work);
  if (!secretary) return;
  secretary->SetMessage(Text(19));
  platform::Sleep(1.0);
  secretary->SetResult(true);
}

}  // namespace quillora::outlook
