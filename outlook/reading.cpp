// Reading mail and prior messages: a mail read out in the persona window, and the Inbox tidied
// around a mail (companion messages' attachments pulled in, earlier messages it quotes removed).
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "outlook/qloutlook.h"
#include "pim/mail_text.h"
#include "resources/strings.h"

namespace quillora::outlook {
namespace {

// How much of a mail's text the read-out window shows, and where it looks for a blank to end
// the excerpt on, both in characters.
constexpr size_t kExcerptLength = 2500;
constexpr size_t kExcerptBlankFrom = 2480;
// Where an attachment goes when the body has no marker for it: past the end of any body the
// persona shows, which the client takes as "at the end".
constexpr long kNoMarkerPosition = 32768;

// The byte offset at which the 1-based character number n of a UTF-8 text begins; the text's
// size when it has fewer characters. Texts are counted in characters, not bytes, so that a cut
// never splits a character in two.
size_t ByteOfCharacter(std::string_view text, size_t n) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++seen == n) return i;
  }
  return text.size();
}

std::string Text(int number) { return LoadString(StringTableId::kQuilsa, number); }

// The Inbox mail whose subject is the text; null when there is none or the look-up fails, which
// ends a pass alike.
pim::MailItemPtr LookUp(const pim::FolderPtr& inbox, const std::string& subject) {
  pim::ItemPtr found;
  pim::Try([&] { found = inbox->Items()->Item(subject); });
  if (!found || found->ClassName() != "MailItem") return nullptr;
  return std::dynamic_pointer_cast<pim::MailItem>(found);
}

// The subjects a mail of the conversation of that topic can have: the topic, and the topic behind
// one reply or forward prefix. Replies carry such a prefix, so a look-up by the bare topic alone
// would find only the mail that began the thread and leave every reply in it.
std::vector<std::string> ConversationSubjects(const std::string& topic) {
  std::vector<std::string> subjects;
  for (const char* prefix : {"", "RE: ", "FW: ", "Fwd: ", "AW: ", "WG: "}) {
    subjects.push_back(prefix + topic);
  }
  return subjects;
}

// The Inbox mails with that subject, oldest first. The subject goes into the filter as a quoted
// text (its quotes doubled), so that no subject can change what the filter asks.
pim::ItemsPtr WithSubject(const pim::FolderPtr& inbox, const std::string& subject) {
  return inbox->Items()->Restrict("[Subject] = \"" + ReplaceAll(subject, "\"", "\"\"") + "\"");
}

// The first part of a mail's text as the read-out window shows it: at most 2500 characters,
// cut before a separator line of eight hyphens, else after the last blank from character 2480
// on with ". . ." behind it (a text without a blank there is left as it is).
std::string ReadOutExcerpt(std::string_view body) {
  std::string text(body.substr(0, ByteOfCharacter(body, kExcerptLength + 1)));
  size_t separator = text.find("--------");
  if (separator != std::string::npos) {
    text.resize(separator);
  } else {
    size_t from = ByteOfCharacter(text, kExcerptBlankFrom);
    if (from < text.size() && text.find(' ', from) != std::string::npos) {
      text.resize(text.rfind(' ') + 1);
      text += ". . .";
    }
  }
  return text;
}

}  // namespace

void QLOutlook::ReadMessage(Value& params) {
  pim::MailItemPtr mail = MailOf(params);
  if (!mail) return;
  SetItemProperties(params);

  std::string text;
  pim::Try([&] {
    text = ReadOutExcerpt(mail->Body());
    // Mail written only in HTML reads as the text of its HTML.
    if (text.empty()) text = ReadOutExcerpt(pim::HtmlToText(mail->HTMLBody(), kExcerptLength));
  });

  std::string message = Text(35);
  pim::Try([&] { message = ReplaceFirst(message, "<Sender>", mail->SenderName()); });
  pim::Try([&] { message = ReplaceFirst(message, "<Subject>", mail->Subject()); });

  engine::Secretary* secretary = secretary_;
  if (!secretary) return;
  secretary->SetMessage(message);
  secretary->SetInputText(text);
  secretary->SetInputStyle(9);  // a mail body
  secretary->SetReadOnly(true);
  secretary->YesNo();
  secretary->Show();
  secretary->SetResult(true);
  if (secretary->ReplyCode() == engine::kReplyYes) pim::Try([&] { mail->Display(); });
  secretary->Hide();
}

bool QLOutlook::MoveAttachmentsFrom(const pim::MailItemPtr& earlier, std::string_view opening,
                                    std::string_view closing) {
  pim::MailItemPtr current = last_message_;
  if (!current || !earlier) return false;
  if (current->Attachments()->Count() != 0) return false;
  pim::AttachmentsPtr from = earlier->Attachments();
  long count = from->Count();
  if (count == 0) return false;

  // Each attachment is written for a moment into a work folder, so that it keeps its file
  // name, and attached from there by value.
  std::string work = MakeWorkFolder();
  if (work.empty()) throw pim::Error("no work folder for the attachments");
  struct Cleanup {
    const std::string& folder;
    ~Cleanup() { RemoveWorkFolder(folder); }
  } cleanup{work};

  for (long i = 1; i <= count; ++i) {
    pim::AttachmentPtr attachment = from->Item(i);
    long position = kNoMarkerPosition;
    std::string body = current->Body();
    size_t open = body.find(opening);
    if (open != std::string::npos) {
      size_t close = body.find(closing, open + opening.size());
      // An opening marker without its closing one is left in the body, and the attachment goes
      // to the end, so that no text is lost.
      if (close != std::string::npos) {
        body.erase(open, close + closing.size() - open);
        current->SetBody(body);
        position = static_cast<long>(open) + 1;
      }
    }
    std::string file = work + "/" + pim::SafeFileName(attachment->FileName());
    attachment->SaveAsFile(file);
    current->Attachments()->Add(file, pim::olByValue, position, attachment->DisplayName());
  }
  return true;
}

void QLOutlook::ClearPriorMessages(Value& message) {
  pim::MailItemPtr mail = MailOf(message);
  if (!mail) return;
  SetItemProperties(message);
  pim::FolderPtr inbox = Inbox();
  engine::Secretary* secretary = secretary_;
  if (!inbox) return;

  // The first failing step ends the whole operation; what was done before it stays done.
  try {
    pim::MailItemPtr current = last_message_;
    if (!current) return;
    const std::string current_id = current->EntryID();

    // Companion messages: a mail "00: <subject>" that carries the attachments of this one. A
    // message found again (it kept its attachments) ends the pass instead of being read again.
    std::set<std::string> examined;
    std::string look_up_text = "00: " + current->Subject();
    while (pim::MailItemPtr found = LookUp(inbox, look_up_text)) {
      std::string found_id = found->EntryID();
      if (!examined.insert(found_id).second) break;
      if (found_id != current_id && MoveAttachmentsFrom(found, "[[", "]]")) {
        // Kept before the companion goes, so that its attachments are never only in the trash.
        current->Save();
        found->Delete();
      }
      look_up_text = current->ConversationTopic();
    }

    // Earlier messages of the conversation that this one quotes, oldest first for each subject
    // the conversation's mails have; mail of this one's subject after it is newer and is left.
    // One that it does not quote is passed over, so that a reply left in place earlier does not
    // keep the rest of the thread in the Inbox.
    std::string body = current->Body();
    const std::string topic = current->ConversationTopic();
    for (const std::string& subject : ConversationSubjects(topic)) {
      pim::ItemsPtr mails = WithSubject(inbox, subject);
      for (pim::ItemPtr item = mails->GetFirst(); item; item = mails->GetNext()) {
        if (item->EntryID() == current_id) break;
        if (item->ClassName() != "MailItem") continue;
        auto found = std::dynamic_pointer_cast<pim::MailItem>(item);
        if (!found) continue;
        std::string sample = Mid(found->Body(), 5, 25);
        if (body.find(sample) == std::string::npos) continue;

        if (!secretary) return;
        secretary->SetTitle(Text(148));
        std::string question = Text(149);
        question = ReplaceFirst(question, "<Sender>", current->SenderName());
        question = ReplaceFirst(question, "<Subject>", current->Subject());
        question = ReplaceFirst(question, "<Previous>", found->SenderName());
        secretary->SetMessage(question);
        secretary->YesNo();
        secretary->SetIcon("Mail");
        secretary->Show();
        if (secretary->ReplyCode() == engine::kReplyNo) return;  // the window stays up
        secretary->Hide();
        if (MoveAttachmentsFrom(found, "<<", ">>")) body = current->Body();
        // Saved before the earlier message goes, so that nothing is lost when the save fails.
        if (!current->Saved()) current->Save();
        found->Delete();
      }
    }
  } catch (const pim::Error&) {
    // Ends the operation; the dispatcher drops the error.
  }
}

}  // namespace quillora::outlook
