// The journal and the diary: timed entries for what the user works on, entries that record an
// item, recent entries found again, and mail filed into the "Diary" folder with a stamp.
//
// A timer's start is kept in the store with its entry, so an entry started by one copy of the
// assistant can be stopped by the next one.
#include <string>

#include "common/dates.h"
#include "common/text.h"
#include "outlook/qloutlook.h"
#include "platform/clock.h"
#include "resources/strings.h"

namespace quillora::outlook {
namespace {

constexpr std::string_view kLineBreak = "\r\n";
// How far back the search for an entry goes, in days since it was last changed.
constexpr double kRecentDays = 10;
// The diary stamp when no number of days is given.
constexpr long kDiaryDays = 14;

using pim::As;

// Drops reply prefixes from an item's subject: while its third character is ":", the first four
// characters go ("RE: ", "FW: "). The item is saved when anything was dropped.
void RemoveReplyPrefixes(const pim::ItemPtr& item) {
  if (!item) return;
  std::string subject;
  if (!pim::Try([&] { subject = item->Subject(); })) return;
  std::string shorter = subject;
  while (shorter.size() >= 3 && shorter[2] == ':') shorter = Mid(shorter, 5);
  if (shorter == subject) return;
  pim::Try([&] { item->SetSubject(shorter); });
  pim::Try([&] { item->Save(); });
}

// Keeps what the window before was given (the entry's text and its category, for the entry being
// made) and tells the user to wait while the journal is worked on.
void KeepAnswersAndSayWait(engine::Secretary& secretary, std::string& text, std::string& category) {
  text = secretary.InputText();
  category = secretary.Choice();
  secretary.Reset();
  secretary.SetMessage(LoadString(StringTableId::kQuilsa, 2));
  secretary.SetWait(0);
  secretary.Show();
}

}  // namespace

void QLOutlook::MakeJournal(Value& source) {
  if (!source.IsObject()) {
    if (source.IsNothing()) return;
    // A text: a timed entry of the kind "Task" for the work it names, left open for the user.
    pim::JournalItemPtr entry;
    if (outlook_app_) {
      pim::Try([&] { entry = As<pim::JournalItem>(outlook_app_->CreateItem(pim::olJournalItem)); });
    }
    last_journal_ = entry;
    if (!entry) return;
    pim::Try([&] { entry->SetType("Task"); });
    pim::Try([&] { entry->SetSubject(source.ToText()); });
    pim::Try([&] { entry->StartTimer(); });
    // Displaying keeps the new entry, its timer's start with it, in the store.
    pim::Try([&] { entry->Display(); });
    return;
  }

  engine::Secretary* secretary = secretary_;
  if (secretary && secretary->ChoiceIndex() > 0)
    KeepAnswersAndSayWait(*secretary, saved_journal_text_, saved_journal_category_);
  RemoveReplyPrefixes(As<pim::Item>(source.ToObject()));
  pim::JournalItemPtr entry;
  if (outlook_app_) {
    pim::Try([&] { entry = As<pim::JournalItem>(outlook_app_->CreateItem(pim::olJournalItem)); });
  }
  last_journal_ = entry;
  SetJournalParams(source, false);
  if (secretary) secretary->SetResult(true);
}

void QLOutlook::FindJournal(Value& source) {
  if (source.IsNothing()) return;
  engine::Secretary* secretary = secretary_;
  if (secretary) KeepAnswersAndSayWait(*secretary, saved_journal_text_, saved_journal_category_);
  std::string wanted;
  if (pim::ItemPtr item = As<pim::Item>(source.ToObject())) {
    RemoveReplyPrefixes(item);
    pim::Try([&] { wanted = item->Subject(); });
  } else {
    wanted = source.ToText();
  }

  last_journal_.reset();
  const Date now = platform::Now();
  pim::Try([&] {
    pim::ItemsPtr items = journal_->Items();
    items->Sort("[LastModificationTime]", true);
    for (pim::ItemPtr item = items->GetFirst(); item; item = items->GetNext()) {
      if (item->Subject() == wanted) {
        last_journal_ = As<pim::JournalItem>(item);
        break;
      }
      if (now.serial - item->LastModificationTime().serial > kRecentDays) break;
    }
  });
  if (last_journal_) SetJournalParams(source, true);
}

void QLOutlook::GetJournal(Value& source) {
  FindJournal(source);
  if (!last_journal_) MakeJournal(source);
}

void QLOutlook::ShowJournalItem(Value& params) {
  pim::JournalItemPtr entry = last_journal_;
  if (!entry) return;
  const bool start_timer = InStr(params.ToText(), "StartTimer") > 0;
  // The timer starts before the window opens, so that a new entry's start is stored with it.
  if (start_timer) pim::Try([&] { entry->StartTimer(); });
  pim::Try([&] { entry->Display(); });
  if (start_timer) {
    std::string entry_id;
    pim::Try([&] { entry_id = entry->EntryID(); });
    if (!entry_id.empty()) pim::Try([&] { entry->Save(); });
  }
}

void QLOutlook::Diary(Value& source, Value& days) {
  double whole = Val(Trim(days.ToText()));
  long count = static_cast<long>(whole);
  if (count == 0) count = kDiaryDays;
  auto mail = As<pim::MailItem>(source.ToObject());
  if (!mail || source.ToObject()->ClassName() != "MailItem") return;
  last_message_ = mail;

  pim::FolderPtr diary = DiaryFolder();
  Date stamp = AddDays(platform::Now(), static_cast<double>(count));
  if (!IsDateInRange(stamp)) stamp = AddDays(platform::Now(), kDiaryDays);
  pim::Try([&] { mail->UserProperties()->Add("Diary", pim::olDateTime)->SetValue(Value(stamp)); });
  pim::Try([&] { mail->Save(); });
  if (!diary) return;
  pim::ItemPtr moved;
  pim::Try([&] { moved = mail->Move(diary); });
  if (auto moved_mail = As<pim::MailItem>(moved)) {
    last_message_ = moved_mail;
    Value item{ObjectRef(moved_mail)};
    SetItemProperties(item);
  }
}

void QLOutlook::SetJournalParams(Value& source, bool type_only) {
  pim::JournalItemPtr entry = last_journal_;
  if (!entry) return;

  std::string body;
  pim::Try([&] { body = entry->Body(); });
  if (body.empty() && !saved_journal_text_.empty()) {
    pim::Try([&] { entry->SetBody(saved_journal_text_ + std::string(kLineBreak)); });
    saved_journal_text_.clear();
  } else if (!body.empty()) {
    pim::Try([&] { entry->SetBody(body + std::string(kLineBreak)); });
  }

  pim::ItemPtr item = As<pim::Item>(source.ToObject());
  if (item) {
    std::string categories;
    pim::Try([&] { categories = item->Categories(); });
    if (!categories.empty()) {
      pim::Try([&] { entry->SetCategories(categories); });
    } else if (!saved_journal_category_.empty()) {
      pim::Try([&] { entry->SetCategories(saved_journal_category_); });
      saved_journal_category_.clear();
    }
  }

  const std::string kind = item ? item->ClassName() : "";
  if (auto contact = kind == "ContactItem" ? As<pim::ContactItem>(item) : nullptr) {
    if (!type_only) {
      pim::Try([&] { entry->SetCategories(""); });
      pim::Try([&] { entry->Recipients()->Add(contact->FullName()); });
      pim::Try([&] { entry->SetStart(platform::Now()); });
      pim::Try([&] { entry->StartTimer(); });
      pim::Try([&] { entry->SetSubject(""); });
    }
    pim::Try([&] { entry->SetType("Phone Call"); });
    pim::Try([&] { entry->Display(); });
  } else if (auto mail = kind == "MailItem" ? As<pim::MailItem>(item) : nullptr) {
    if (!type_only) {
      pim::Try([&] {
        Date created = mail->CreationTime();
        entry->SetStart(created);
        Date sent = mail->SentOn();
        if (sent.serial > created.serial) entry->SetEnd(sent);
      });
      pim::Try([&] { entry->SetSubject(mail->Subject()); });
    }
    pim::Try([&] { entry->SetType("E-Mail Message"); });
    std::string contacts;
    pim::Try([&] { contacts = entry->ContactNames(); });
    if (contacts.empty()) {
      if (InFolder(inbox_, mail)) {
        pim::Try([&] { entry->Recipients()->Add(mail->SenderName()); });
      } else {
        pim::Try([&] {
          pim::RecipientsPtr recipients = mail->Recipients();
          long count = recipients->Count();
          for (long i = 1; i <= count; ++i) {
            pim::RecipientPtr recipient = recipients->Item(i);
            // A mail to many: only those it was addressed to.
            if (recipient->Type() == pim::olTo || count < 5) {
              entry->Recipients()->Add(recipient->Name());
            }
          }
        });
      }
    }
  } else if (auto appointment =
                 kind == "AppointmentItem" ? As<pim::AppointmentItem>(item) : nullptr) {
    if (!type_only) {
      pim::Try([&] { entry->SetStart(appointment->Start()); });
      pim::Try([&] { entry->SetEnd(appointment->End()); });
      pim::Try([&] { entry->SetSubject(appointment->Subject()); });
    }
    pim::Try([&] { entry->SetType("Meeting"); });
  } else if (auto task = kind == "TaskItem" ? As<pim::TaskItem>(item) : nullptr) {
    if (!type_only) {
      pim::Try([&] { entry->SetStart(task->StartDate()); });
      pim::Try([&] { entry->SetEnd(task->DateCompleted()); });
      pim::Try([&] { entry->SetSubject(task->Subject()); });
    }
    pim::Try([&] { entry->SetType("Task"); });
  }
  pim::Try([&] { entry->Save(); });
}

}  // namespace quillora::outlook
