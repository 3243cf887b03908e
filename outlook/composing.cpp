// Composing and replying: a new message to the contact last worked with, and replies to a mail.
//
// Each function leaves the new mail open in an item window of the client and makes it the
// current item, so that the placeholders of the following steps and the functions called after
// it in the same script act on it. Every step runs with errors ignored: a step the client
// refuses is skipped and the next one runs.
#include <string>

#include "outlook/qloutlook.h"

namespace quillora::outlook {

void QLOutlook::ComposeMessage() {
  pim::MailItemPtr mail;
  if (outlook_app_) {
    pim::Try([&] {
      mail = std::dynamic_pointer_cast<pim::MailItem>(outlook_app_->CreateItem(pim::olMailItem));
    });
  }
  if (!mail) return;  // nothing to compose: the slots stay as they were
  last_message_ = mail;

  // The contact last worked with becomes the recipient. The mail is addressed before its window
  // opens: the window shows the mail as the client holds it when it opens, so a recipient added
  // afterwards would be missing from what the user (and every other program) sees in it.
  if (last_contact_) {
    std::string name;
    pim::Try([&] { name = last_contact_->Subject(); });
    if (!name.empty()) {
      pim::Try([&] { mail->Recipients()->Add(name); });
      pim::Try([&] { mail->Recipients()->ResolveAll(); });  // its outcome is not used
      pim::Try([&] { last_contact_->Close(pim::olSave); });
    }
  }
  pim::Try([&] { mail->Display(); });

  Value taken{ObjectRef(mail)};
  SetItemProperties(taken);
}

void QLOutlook::ReplyToSender(Value& params) { Answer(params, false); }

void QLOutlook::ReplyToAll(Value& params) { Answer(params, true); }

void QLOutlook::Answer(Value& params, bool all) {
  pim::MailItemPtr mail = MailOf(params);
  if (!mail) return;  // only a mail item is answered; every slot stays as it was

  pim::MailItemPtr reply;
  pim::Try([&] { reply = all ? mail->ReplyAll() : mail->Reply(); });
  if (!reply) return;  // no reply was made: nothing to show, the slots stay as they were
  last_message_ = reply;
  original_message_ = mail;

  Value taken{ObjectRef(reply)};
  SetItemProperties(taken);

  // Saved first, so that the window opens on the reply as it lies in Drafts.
  pim::Try([&] { reply->Save(); });
  pim::Try([&] { reply->Display(); });
}

}  // namespace quillora::outlook
