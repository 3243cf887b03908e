// The item commands: opening, showing, closing, deleting, moving, copying and flagging items, and
// the branches by item type and version.
#include <optional>
#include <string>

#include "common/dates.h"
#include "common/text.h"
#include "outlook/qloutlook.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/settings.h"

namespace quillora::outlook {
namespace {

// Bytes a name made from a subject keeps, leaving room for an extension within the 255 bytes a
// file name may have.
constexpr size_t kLongestFileName = 200;

// The weekday that three letters name, 1 = Sunday ... 7 = Saturday; 0 for none.
int WeekdayNamed(std::string_view letters) {
  static constexpr std::string_view kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
  for (int i = 0; i < 7; ++i) {
    if (letters == kDays[i]) return i + 1;
  }
  return 0;
}

}  // namespace

void QLOutlook::OpenItem(Value& params) {
  // An item given instead of an entry ID reads as its subject, which names no item, so the bare
  // command opens the current item.
  pim::ItemPtr found;
  if (mapi_name_space_) {
    std::string entry_id = params.ToText();
    pim::Try([&] { found = mapi_name_space_->GetItemFromID(entry_id); });
  }
  if (found) program_.current_item = found;
  Value current(program_.current_item);
  SetItemProperties(current);
  DisplayCurrentItem();
}

void QLOutlook::DisplayItem(Value& source) {
  if (source.IsText()) {
    last_file_ = source.ToText();
    if (platform::FileExists(last_file_) && secretary_) secretary_->OpenDocument(last_file_);
    return;
  }
  SetItemProperties(source);
  DisplayCurrentItem();
}

void QLOutlook::CloseItem(Value& target) {
  if (auto item = ItemOf(target)) pim::Try([&] { item->Close(pim::olSave); });
  program_.current_item = nullptr;
}

void QLOutlook::DeleteItem(Value& target) {
  if (target.IsText()) {
    std::string path = target.ToText();
    if (platform::FileExists(path) && platform::DeleteFile(path)) last_file_.clear();
    return;
  }
  if (auto item = ItemOf(target)) {
    pim::Try([&] { item->Delete(); });
  } else if (auto folder = FolderOf(target)) {
    pim::Try([&] { folder->Delete(); });
  }
  program_.current_item = nullptr;
}

void QLOutlook::MoveItem(Value& source, Value& target) {
  if (auto folder = FolderOf(target)) {
    SetItemProperties(source);
    if (auto item = ItemOf(source)) pim::Try([&] { item->Move(folder); });
    return;
  }
  auto item = ItemOf(source);
  if (item && SaveAsMessageFile(item, target.ToText())) pim::Try([&] { item->Delete(); });
}

void QLOutlook::CopyItem(Value& source, Value& target) {
  auto item = ItemOf(source);
  if (auto folder = FolderOf(target)) {
    pim::ItemPtr copy;
    if (item) pim::Try([&] { copy = item->Copy(); });
    if (!copy) return;
    program_.current_item = copy;
    Value taken{ObjectRef(copy)};
    SetItemProperties(taken);
    pim::Try([&] { copy->Move(folder); });
    return;
  }
  if (item) SaveAsMessageFile(item, target.ToText());
}

void QLOutlook::Flag(Value& source, Value& target) {
  auto mail = MailOf(source);
  if (!mail) return;
  last_message_ = mail;
  SetItemProperties(source);

  std::string phrase = target.ToText();
  const bool urgent = !phrase.empty() && phrase.back() == '!';
  if (urgent) phrase.pop_back();
  const std::string upper = UCase(phrase);
  const Date today = DateOnly(platform::Now());

  long count = 0;
  if (size_t blank = phrase.find(' '); blank != std::string::npos) {
    if (std::optional<double> n = ParseNumber(phrase.substr(0, blank))) {
      count = static_cast<long>(*n);  // the whole part
    }
  }
  if (upper.find("TOMORROW") != std::string::npos) count = 1;
  size_t word = upper.find("THIS");
  const bool is_this = word != std::string::npos;
  if (!is_this) word = upper.find("NEXT");
  if (word != std::string::npos) {
    count = is_this ? 1 : 9 - Weekday(today);
    // The three letters five characters after the word's start ("next Fri", "this Tuesday").
    // A phrase that names no weekday ("next week") keeps that first count: tomorrow for "this",
    // the Monday after this week for "next".
    if (int named = WeekdayNamed(Mid(upper, word + 6, 3)); named > 0) {
      while (Weekday(AddDays(today, count)) != named) ++count;
    }
  }

  auto due = [&](long days) {
    pim::Try([&] { mail->SetFlagStatus(pim::olFlagMarked); });
    pim::Try([&] { mail->SetFlagRequest("Due"); });
    std::optional<Date> time;
    if (size_t at = phrase.find('@'); at != std::string::npos) {
      time = ParseDate(Trim(phrase.substr(at + 1)));
    }
    // A time that cannot be read gives the day itself, without a reminder, rather than a
    // reminder on no due date.
    Date when = AddDays(today, static_cast<double>(days));
    if (time) when.serial += TimeOnly(*time).serial;
    pim::Try([&] { mail->SetFlagDueBy(when); });
    pim::Try([&] { mail->SetReminderSet(time.has_value()); });
    if (time) pim::Try([&] { mail->SetReminderTime(when); });
  };

  if (upper == "COMPLETED") {
    pim::Try([&] { mail->SetFlagStatus(pim::olNoFlag); });
    pim::Try([&] { mail->SetFlagStatus(pim::olFlagComplete); });
    pim::Try([&] { mail->SetFlagRequest(""); });
    pim::Try([&] { mail->SetImportance(pim::olImportanceNormal); });
  } else if (upper == "CLEAR") {
    pim::Try([&] { mail->SetFlagStatus(pim::olNoFlag); });
    pim::Try([&] { mail->SetFlagRequest(""); });
    pim::Try([&] { mail->SetImportance(pim::olImportanceNormal); });
  } else if (upper.find("BUSINESS DAY") != std::string::npos) {
    // Every Saturday among the first count days adds two days and every Sunday one, so that
    // the days counted are working days (on a Friday, two business days give Wednesday).
    long grown = count;
    for (long k = 1; k <= count; ++k) {
      int day = Weekday(AddDays(today, static_cast<double>(k)));
      if (day == 7) grown += 2;
      if (day == 1) grown += 1;
    }
    due(grown);
  } else if (count > 0) {
    due(count);
  } else if (std::optional<Date> date = ParseDate(Trim(phrase))) {
    pim::Try([&] { mail->SetFlagDueBy(*date); });
    pim::Try([&] { mail->SetFlagStatus(pim::olFlagMarked); });
    pim::Try([&] { mail->SetFlagRequest(""); });
  } else {
    pim::Try([&] { mail->SetFlagStatus(pim::olNoFlag); });
    pim::Try([&] { mail->SetFlagStatus(pim::olFlagMarked); });
    pim::Try([&] { mail->SetFlagRequest(phrase); });
  }
  pim::Try([&] { mail->SetImportance(urgent ? pim::olImportanceHigh : pim::olImportanceNormal); });
  pim::Try([&] { mail->Save(); });
}

void QLOutlook::FollowUp(Value& params) {
  auto original = MailOf(params);
  if (!original) return;
  pim::MailItemPtr forward;
  pim::Try([&] { forward = original->Forward(); });
  if (!forward) return;
  last_message_ = forward;
  program_.current_item = forward;
  Value taken{ObjectRef(forward)};
  SetItemProperties(taken);
  original_message_ = original;

  long count = 0;
  pim::Try([&] { count = original->Recipients()->Count(); });
  for (long i = 1; i <= count; ++i) {
    pim::RecipientPtr person;
    pim::Try([&] { person = original->Recipients()->Item(i); });
    if (!person) continue;
    std::string name, address;
    int type = pim::olTo;
    pim::Try([&] { name = person->Name(); });
    pim::Try([&] { address = person->Address(); });
    pim::Try([&] { type = person->Type(); });
    pim::Try([&] {
      auto added = forward->Recipients()->Add(name.empty() ? address : name);
      added->SetType(type);
      if (added->Resolve() || address.empty() || name.empty()) return;
      // A name that is in no contact card: the address it had on the original reaches the same
      // person.
      forward->Recipients()->Remove(forward->Recipients()->Count());
      added = forward->Recipients()->Add(name + " <" + address + ">");
      added->SetType(type);
      added->Resolve();
    });
  }
  pim::Try([&] { forward->SetSubject(original->Subject()); });  // without the forward prefix
  pim::Try([&] { forward->Display(); });
  pim::Try([&] { forward->Save(); });
}

void QLOutlook::BranchToItemType(Value& params) {
  SetItemProperties(params);
  const ObjectRef object = params.IsObject() ? params.ToObject() : nullptr;
  const std::string kind = object ? object->ClassName() : "";
  std::string label = "None";
  if (auto mail = kind == "MailItem" ? std::dynamic_pointer_cast<pim::MailItem>(object) : nullptr) {
    // Outlook's no-date value lies far beyond 90000 (29 May 2146): a later SentOn is unsent.
    bool sent = false;
    pim::Try([&] { sent = mail->SentOn().serial <= 90000; });
    if (sent) {
      label = "";
      pim::Try([&] { label = mail->Parent()->Name(); });
    } else {
      std::optional<long> recipients;
      pim::Try([&] { recipients = mail->Recipients()->Count(); });
      label = recipients && *recipients == 0 ? "NewMail" : "ReplyMail";
    }
  } else if (auto appointment = kind == "AppointmentItem"
                                    ? std::dynamic_pointer_cast<pim::AppointmentItem>(object)
                                    : nullptr) {
    std::optional<std::string> entry_id;
    pim::Try([&] { entry_id = appointment->EntryID(); });
    std::optional<Date> end;
    pim::Try([&] { end = appointment->End(); });
    if (!entry_id || entry_id->empty()) {
      label = "NewAppointment";
    } else if (!end || end->serial > platform::Now().serial) {
      label = "FutureAppointment";
    } else {
      label = "PastAppointment";
    }
  } else if (kind == "ContactItem" || kind == "TaskItem" || kind == "NoteItem") {
    const std::string noun = kind == "ContactItem" ? "Contact"
                             : kind == "TaskItem"  ? "Task"
                                                   : "Note";
    std::optional<std::string> subject;
    if (auto item = std::dynamic_pointer_cast<pim::Item>(object)) {
      pim::Try([&] { subject = item->Subject(); });
    }
    label = subject && !subject->empty() ? noun : "New" + noun;
  } else if (auto journal =
                 kind == "JournalItem" ? std::dynamic_pointer_cast<pim::Item>(object) : nullptr) {
    std::optional<std::string> subject;
    pim::Try([&] { subject = journal->Subject(); });
    if (!subject || subject->empty()) {
      label = "NewJournal";
    } else {
      // Shown in the journal, or when the folders cannot be compared: "Journal"; else no label.
      std::optional<bool> same;
      pim::FolderPtr shown = Folder(), journal_folder = Journal();
      if (shown && journal_folder) {
        pim::Try([&] { same = shown->Name() == journal_folder->Name(); });
      }
      label = !same || *same ? "Journal" : "";
    }
  }
  if (!secretary_) return;
  secretary_->SetNextLabel(label);
  secretary_->SetResult(true);
}

void QLOutlook::BranchToVersion() {
  if (!secretary_) return;
  secretary_->SetNextLabel(
      platform::GetSetting(platform::kApplication, "Outlook", "Version", "0.0.0"));
  secretary_->SetResult(true);
}

// ---- helpers of the item commands -----------------------------------------------------------

void QLOutlook::DisplayCurrentItem() {
  const ObjectRef& current = program_.current_item;
  if (auto item = std::dynamic_pointer_cast<pim::Item>(current)) {
    pim::Try([&] { item->Display(); });
  } else if (auto folder = std::dynamic_pointer_cast<pim::MAPIFolder>(current)) {
    pim::Try([&] { folder->Display(); });
  }
}

bool QLOutlook::SaveAsMessageFile(const pim::ItemPtr& item, const std::string& folder) {
  if (folder.empty() || !(platform::FolderExists(folder) || platform::FileExists(folder))) {
    return false;
  }
  std::string path = folder;
  if (path.back() != '\\' && path.back() != '/') path += "\\";
  std::string subject;
  if (!pim::Try([&] { subject = item->Subject(); })) return false;
  // The subject is used as it stands; one that a file name cannot hold fails the save (and the
  // item stays), as it does on the client's own system, instead of landing in another folder.
  const std::string name = subject + ".msg";
  if (!IsPlainFileName(name)) return false;
  return pim::Try([&] { item->SaveAs(path + name, pim::olMSG); });
}

bool QLOutlook::Vanished(const pim::ItemPtr& item) {
  if (!item || !mapi_name_space_) return false;
  std::string entry_id;
  if (!pim::Try([&] { entry_id = item->EntryID(); }) || entry_id.empty()) return false;
  pim::ItemPtr stored;
  bool looked = pim::Try([&] { stored = mapi_name_space_->GetItemFromID(entry_id); });
  return looked && !stored;
}

pim::ItemPtr QLOutlook::ItemOf(const Value& value) {
  auto item = value.IsObject() ? std::dynamic_pointer_cast<pim::Item>(value.ToObject()) : nullptr;
  // An item deleted at the client since the script took it in hand is no longer there to act on
  // (or to be written out from what the script still holds).
  return Vanished(item) ? nullptr : item;
}

pim::MailItemPtr QLOutlook::MailOf(const Value& value) {
  if (!value.IsObject() || !value.ToObject() || value.ToObject()->ClassName() != "MailItem") {
    return nullptr;
  }
  return std::dynamic_pointer_cast<pim::MailItem>(ItemOf(value));
}

pim::FolderPtr QLOutlook::FolderOf(const Value& value) {
  if (!value.IsObject() || !value.ToObject() || value.ToObject()->ClassName() != "MAPIFolder") {
    return nullptr;
  }
  return std::dynamic_pointer_cast<pim::MAPIFolder>(value.ToObject());
}

// ---- routines shared with the sending, filing and task functions ----------------------------

std::string QLOutlook::StripReplyPrefix(std::string_view text) {
  std::string subject(text);
  // Any two characters count as a prefix: "RE: ", "FW: ", "AW: "; "Fwd: " does not.
  while (Mid(subject, 3, 2) == ": ") subject = Mid(subject, 5);
  return subject;
}

std::string QLOutlook::SubjectToFileName(std::string_view text) {
  return PlainFileName(StripReplyPrefix(text));
}

std::string QLOutlook::PlainFileName(std::string_view text) {
  std::string name(text);
  name = ReplaceAll(name, "*", "");
  name = ReplaceAll(name, "\\", " - ");
  name = ReplaceAll(name, "/", " - ");
  name = ReplaceAll(name, "?", "");
  name = ReplaceAll(name, ":", " - ");
  // A subject comes from mail: what a file name cannot hold goes too, so that the name joined
  // to a folder is one plain name in that folder.
  std::string plain;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '|') continue;
    plain += static_cast<char>(c);
  }
  if (plain.find_first_not_of(". ") == std::string::npos) return "";  // "..", ". .": a folder
  if (plain.size() > kLongestFileName) {
    size_t cut = kLongestFileName;
    while (cut > 0 && (static_cast<unsigned char>(plain[cut]) & 0xC0) == 0x80) --cut;
    plain.resize(cut);
  }
  return plain;
}

std::string QLOutlook::ExpandPath(std::string_view text) const {
  if (size_t at = InStrNoCase(text, "RootPath"); at > 0) {
    return program_.root_path + Mid(text, at + 8);
  }
  if (size_t at = InStrNoCase(text, "WinPath"); at > 0) {
    return platform::GetEnv("windir") + Mid(text, at + 7);
  }
  return std::string(text);
}

bool QLOutlook::IsReceivedItem(const pim::ItemPtr& item) {
  if (!item) return true;
  std::optional<Date> created, received;
  pim::Try([&] { created = item->CreationTime(); });
  // Only mail and posts have a received time; for the other classes it cannot be read.
  if (auto mail = std::dynamic_pointer_cast<pim::MailItem>(item)) {
    pim::Try([&] { received = mail->ReceivedTime(); });
  } else if (auto post = std::dynamic_pointer_cast<pim::PostItem>(item)) {
    pim::Try([&] { received = post->ReceivedTime(); });
  }
  if (!created || !received) return true;
  return created->serial > received->serial;
}

bool QLOutlook::IsPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  if (name.find_first_not_of(". ") == std::string_view::npos) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return false;
    if (std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

}  // namespace quillora::outlook
