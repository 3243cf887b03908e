// Filing and saving messages: a mail put away by the month it was sent, into a year and month
// folder tree under the store's root folder, or as a file in such a tree on disk.
#include <string>

#include "common/dates.h"
#include "common/format.h"
#include "common/text.h"
#include "outlook/qloutlook.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "resources/strings.h"

namespace quillora::outlook {
namespace {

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

std::string Text(int number) { return LoadString(StringTableId::kQuilsa, number); }

}  // namespace

std::string QLOutlook::RecipientWord(std::string_view name) {
  std::string word;
  if (size_t comma = name.find(','); comma != std::string_view::npos) {
    word = name.substr(0, comma);  // "Smith, John"
  } else if (size_t company = name.find(" ("); company != std::string_view::npos) {
    std::string_view before = name.substr(0, company);  // "John Smith (Acme)"
    size_t blank = before.rfind(' ');
    word = blank == std::string_view::npos ? before : before.substr(blank + 1);
  } else if (name.find('/') != std::string_view::npos) {
    word = "";  // an X.400 name such as "/O=Acme/OU=Sales/CN=Smith"
  } else {
    // The word after the blank of the first ". " ("Dr. Ann Lee") or else after the first blank,
    // up to the next blank; without a next blank, deliberately the whole name.
    size_t dot = name.find(". ");
    size_t first = dot != std::string_view::npos ? dot + 1 : name.find(' ');
    size_t next = first == std::string_view::npos ? first : name.find(' ', first + 1);
    word = next == std::string_view::npos ? name : name.substr(first + 1, next - first - 1);
  }
  word = Trim(word);
  if (!word.empty()) word += " ";
  if (!word.empty() && word[0] == '\'') word.erase(0, 1);
  return word;
}

std::string QLOutlook::SavedFileName(std::string_view name) {
  if (IsPlainFileName(name)) return std::string(name);
  // A recipient's name from mail, or a name typed in, may hold what a file name cannot ("\",
  // "..", ":"): such a name is made plain, so that the file stays in the folder it is saved to.
  std::string plain = SubjectToFileName(name);
  return plain.empty() ? "Untitled" : plain;
}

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
    // Told to the script, so that it can say the mail was filed, or why not.
    if (secretary_) secretary_->SetResult(true);
  } catch (const pim::Error&) {
    // Ends the filing; the dispatcher drops the error.
  }
}

void QLOutlook::SaveFile(Value& source) {
  pim::MailItemPtr mail = MailOf(source);
  if (!mail) return;
  SetItemProperties(source);
  engine::Secretary* secretary = secretary_;
  if (!secretary) return;
  // The user ending the script in any window ends the saving; nothing is written then.
  auto ended = [&] { return secretary->ScriptFile().empty(); };

  std::string recipient_name;
  pim::Try([&] { recipient_name = mail->Recipients()->Item(1)->Name(); });
  std::string word = RecipientWord(recipient_name);
  std::string original_subject;
  pim::Try([&] { original_subject = mail->Subject(); });
  std::string subject = SubjectToFileName(original_subject);
  Date sent = NoDate();
  pim::Try([&] { sent = mail->SentOn(); });
  const std::string date = FormatDate(sent, "m-d-yy");
  auto file_name_of = [&] { return SavedFileName(subject + " (" + word + date + ")"); };
  std::string file_name = file_name_of();

  secretary->SetMessage(ReplaceFirst(Text(84), "<FileName>", file_name));
  secretary->SetIcon("FileCabinet");
  secretary->SetDefaultButton(3);
  secretary->YesNo();
  secretary->Show();
  if (ended()) return;

  if (secretary->ReplyCode() == engine::kReplyNo) {
    // The user names the file: its subject, then its recipient. Whether these windows are
    // answered with OK or Cancel does not matter; only an ended script stops the saving.
    secretary->SetMessage(Text(85));
    secretary->SetInputStyle(1);
    secretary->SetInputText(subject);
    secretary->OkCancel();
    secretary->SetDefaultButton(1);
    secretary->Show();
    subject = secretary->InputText();
    if (ended()) return;
    secretary->SetMessage(Text(86));
    secretary->SetInputText(Trim(word));
    secretary->Show();
    word = secretary->InputText();
    if (!word.empty()) word += " ";
    secretary->SetInputText("");
    if (ended()) return;
    file_name = file_name_of();
  }

  pim::Try([&] { mail->SetSubject(subject); });

  std::string extension =
      UCase(platform::GetSetting(platform::kApplication, "Outlook", "SaveFileFormat", "RTF"));
  if (extension.empty() || extension[0] != '.') extension = "." + extension;
  int format = extension == ".DOC"   ? pim::olDoc
               : extension == ".TXT" ? pim::olTXT
               : extension == ".MSG" ? pim::olMSG
                                     : pim::olRTF;

  long attachments = 0;
  pim::Try([&] { attachments = mail->Attachments()->Count(); });
  if (attachments > 0) {
    secretary->Reset();
    secretary->SetTitle(Text(87));
    secretary->SetIcon("Trash");
    secretary->SetMessage(ReplaceFirst(Text(88), "<#>", std::to_string(attachments)));
    secretary->YesNo();
    // Yes destroys what the mail holds, so a window answered with Enter, or by nobody, keeps
    // the attachments.
    secretary->SetDefaultButton(2);
    secretary->Show();
    if (ended()) return;
    if (secretary->ReplyCode() == engine::kReplyYes) {
      RemoveAttachments(source);
    } else if (format == pim::olTXT || format == pim::olRTF) {
      // Text and rich text cannot carry the attachments; a document can.
      format = pim::olDoc;
      extension = ".DOC";
    }
  }

  std::string folder =
      platform::GetSetting(platform::kApplication, "Outlook", "SaveFilePath", "c:\\Documents");
  if (folder.empty() || folder.back() != '\\') folder += "\\";
  folder += FormatDate(sent, "yyyy") + "\\" + FormatDate(sent, "mmmm") + "\\";
  // The save folder is made too when it is missing (the default one on a fresh machine), so
  // that the saving does not fail for want of it.
  platform::CreateFolderPath(folder);
  if (ended()) return;

  secretary->Reset();
  while (platform::FileExists(folder + file_name + extension)) {
    secretary->SetMessage(Text(89));
    secretary->SetIcon("FileCabinet");
    secretary->SetExpression(5);
    secretary->YesNo();
    secretary->SetSound("Error");
    secretary->Show();
    if (ended()) return;
    if (secretary->ReplyCode() != engine::kReplyNo) break;  // replace it
    secretary->SetMessage(Text(90));
    secretary->SetExpression(1);
    secretary->SetInputStyle(1);
    secretary->SetInputText(file_name);
    secretary->OkOnly();
    secretary->Show();
    if (ended()) return;
    file_name = SavedFileName(secretary->InputText());
  }

  secretary->Reset();
  secretary->SetWait(0);
  secretary->SetMessage(Text(91));
  secretary->SetIcon("FileCabinetOpen");
  secretary->SetExpression(5);
  secretary->SetSound("Click");
  secretary->Show();

  std::string path = folder + file_name + extension;
  bool saved = pim::Try([&] { mail->SaveAs(path, format); });
  pim::Try([&] { mail->SetSubject(subject); });
  // A file that could not be written is not reported as filed.
  if (!saved) return;
  last_file_ = path;

  secretary->SetExpression(1);
  secretary->SetWait(1);
  secretary->SetMessage(ReplaceFirst(Text(92), "<FileName>", file_name));
  secretary->SetIcon("FileCabinet");
  secretary->Show();
  secretary->SetInputText("");
  secretary->SetResult(true);
}

}  // namespace quillora::outlook
