// Mail and item event detection: which event script the client's state since the last pass asks
// for, and the item context handed to the engine.
//
// GetOutlookScript keeps, between calls, the three folder counts, whether an explorer window was
// seen, and the state of the item window: the entry ID of the item last shown in it, "Now" just
// after it closed, "Done" once its exit script was given. Stages run in a fixed order and the
// first that gives a script ends the call, so one pass reports at most one event.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/dates.h"
#include "common/text.h"
#include "host/outlook_quillora.h"
#include "host/state.h"
#include "host/watch.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace quillora::host {
namespace {

using pim::As;

// Mail whose SentOn is later than this has not been sent (its SentOn is the no-date value).
constexpr double kUnsentAfter = 90000;

void HandOver(const Value& item);

struct DetectionState {
  std::optional<long> inbox_baseline, sent_baseline, outbox_baseline;
  bool outlook_seen = false;
  std::string item_mark;  // entry ID, "Now", "Done" or ""
  std::string item_kind;  // class name of the item last seen, later its exit script's name
  pim::ItemPtr last_item;
  // The client's own application object, for the window state that the Outlook object does
  // not give: whether an explorer window is open at all (its Folder falls back to the Inbox),
  // and items by entry ID. Opened on first use.
  pim::ApplicationPtr client;
  // With no item window, every call hands nothing to the item context again, which only moves
  // its date to the present. Once nothing has been handed over in full, later calls only leave
  // it to be dated by their pass (SetItemContextTime), and the engine is given that date when
  // the context is next read (RefreshItemContext).
  bool nothing_handed = false;       // the context holds nothing and no one touched it since
  bool nothing_pending = false;      // a later call left it to be dated
  std::optional<Date> nothing_time;  // the time its pass gave it
};

DetectionState& Detection() {
  static DetectionState state;
  return state;
}

// The client's application object; null when the client cannot be opened.
pim::ApplicationPtr& ClientApplication() {
  pim::ApplicationPtr& app = Detection().client;
  if (!app) pim::Try([&] { app = pim::OpenApplication(); });
  return app;
}

bool ExplorerOpen() {
  bool open = false;
  if (pim::ApplicationPtr& app = ClientApplication()) {
    pim::Try([&] { open = app->ActiveExplorer() != nullptr; });
  }
  return open;
}

std::optional<std::string> Read(const std::function<std::string()>& getter) {
  std::optional<std::string> text;
  pim::Try([&] { text = getter(); });
  return text;
}

std::string FolderName(const pim::FolderPtr& folder) {
  std::string name;
  if (folder) pim::Try([&] { name = folder->Name(); });
  return name;
}

// The exit script's name for the kind of the item last seen; other kinds stay as they are.
std::string ExitScriptName(const std::string& kind) {
  const std::string lower = LCase(kind);
  if (lower == "mailitem" || lower == "postitem") return "ExitReadMail";
  if (lower == "sentmail" || lower == "e-mail message") return "ExitSendMail";
  if (lower == "taskitem" || lower == "task") return "ExitTask";
  if (lower == "phone call" || lower == "conversation") return "ExitPhoneCall";
  if (lower == "contactitem") return "ExitContact";
  if (lower == "appointmentitem") return "ExitCalendar";
  if (lower == "meeting") return "ExitMeeting";
  return kind;
}

// The form part of a custom form's script name; "" when none can be found.
std::string CustomFormPart(const pim::FormDescriptionPtr& form, const pim::ItemPtr& item) {
  std::string display_name = Read([&] { return form->DisplayName(); }).value_or("");
  if (!display_name.empty()) return Read([&] { return form->Name(); }).value_or("");
  std::string category = Read([&] { return form->Category(); }).value_or("");
  if (!category.empty()) return category;
  std::string form_template = Read([&] { return form->Template(); }).value_or("");
  if (!form_template.empty()) {
    // Between the first "%" from the third character on and the next "." after it.
    size_t percent = InStr(form_template, "%", 3);
    size_t dot = percent > 0 ? InStr(form_template, ".", percent + 1) : 0;
    return dot > 0 ? Mid(form_template, percent + 1, dot - percent - 1) : "";
  }
  std::string message_class = Read([&] { return item->MessageClass(); }).value_or("");
  // After the first "." from the sixth character on: "IPM.Note.Expense" gives "Expense".
  size_t dot = InStr(message_class, ".", 6);
  return dot > 0 ? Mid(message_class, dot + 1) : "";
}

// The script for a standard-form item newly shown in the item window; sets the item kind.
std::string StandardFormScript(outlook::QLOutlook& outlook, const pim::ItemPtr& item,
                               DetectionState& state) {
  state.item_kind = item->ClassName();
  const std::string& kind = state.item_kind;
  std::string subject = Read([&] { return item->Subject(); }).value_or("");
  if (kind == "MailItem") {
    auto mail = As<pim::MailItem>(item);
    std::optional<Date> sent_on;
    pim::Try([&] { sent_on = mail->SentOn(); });
    if (sent_on && sent_on->serial > kUnsentAfter) {
      return pim::FirstRecipientName(item) ? "\\Outlook\\ReplyMail.QLS"
                                           : "\\Outlook\\CreateMail.QLS";
    }
    if (subject.empty()) return "";
    std::string shown = FolderName(outlook.Folder());
    if (shown.empty()) return "";
    std::string parent;
    pim::Try([&] { parent = FolderName(item->Parent()); });
    // Each folder by name, and only when the item lies in a folder of that name.
    const struct {
      pim::FolderPtr folder;
      const char* script;
    } folders[] = {{outlook.DiaryFolder(), "\\Outlook\\OpenDiary.QLS"},
                   {outlook.SentMail(), "\\Outlook\\OpenSent.QLS"},
                   {outlook.Inbox(), "\\Outlook\\OpenInbox.QLS"},
                   {outlook.Outbox(), "\\Outlook\\OpenOutbox.QLS"}};
    for (const auto& f : folders) {
      if (FolderName(f.folder) == shown) return parent == shown ? f.script : "";
    }
    return "";
  }
  if (kind == "AppointmentItem") {
    if (subject.empty()) return "\\Outlook\\NewAppt.QLS";
    std::optional<Date> end;
    pim::Try([&] { end = As<pim::AppointmentItem>(item)->End(); });
    return end && end->serial > platform::Now().serial ? "\\Outlook\\OpenAppt.QLS"
                                                       : "\\Outlook\\OpenPastAppt.QLS";
  }
  if (kind == "ContactItem") {
    return subject.empty() ? "\\Outlook\\NewContact.QLS" : "\\Outlook\\OpenContact.QLS";
  }
  if (kind == "TaskItem") {
    return subject.empty() ? "\\Outlook\\NewTask.QLS" : "\\Outlook\\OpenTask.QLS";
  }
  if (kind == "NoteItem") {
    return subject.empty() ? "\\Outlook\\NewNote.QLS" : "\\Outlook\\OpenNote.QLS";
  }
  if (kind == "JournalItem") {
    bool in_journal = FolderName(outlook.Folder()) == FolderName(outlook.Journal());
    return !in_journal || subject.empty() ? "\\Outlook\\NewJournal.QLS"
                                          : "\\Outlook\\OpenJournal.QLS";
  }
  return "";
}

std::string Detect(outlook::QLOutlook& outlook) {
  DetectionState& state = Detection();

  // The first call only takes the baselines, so mail that was there before is never announced.
  // An empty Inbox is a baseline like any other: the first mail into it is announced. (Taking
  // fresh baselines while the count is 0 would swallow that mail.) A count that cannot be read
  // leaves the baselines to the next call.
  if (!state.inbox_baseline) {
    outlook::CountRead inbox = outlook.InboxCount();
    if (!inbox.ok) return "";
    state.inbox_baseline = inbox.count;
    std::int32_t outbox = outlook.OutboxCount();
    if (outbox >= 0) state.outbox_baseline = outbox;
    std::int32_t sent = outlook.SentMailCount();
    if (sent >= 0) state.sent_baseline = sent;
    return "";
  }

  // Outlook closed: on this client a closed Outlook is one without explorer windows.
  bool folder_set = outlook.Folder() != nullptr && ExplorerOpen();
  if (folder_set) state.outlook_seen = true;
  if (state.outlook_seen && !folder_set) {
    state.outlook_seen = false;
    return "\\Outlook\\ShutDown.QLS";
  }

  // A count that cannot be read (the store is locked) leaves its baseline as it was, so the
  // next pass that reads it sees what happened meanwhile, and a failed read is never taken for
  // a rise.
  outlook::CountRead inbox = outlook.InboxCount();
  if (inbox.ok) {
    bool rose = inbox.count > *state.inbox_baseline;
    state.inbox_baseline = inbox.count;
    if (rose) {
      if (platform::FileExists(RootFile("\\Outlook\\NewMail.QLS"))) {
        RefreshItemContext();  // what the mail's fields replace comes first
        if (engine::Secretary* secretary = Secretary()) {
          if (auto mail = As<pim::MailItem>(outlook.LastReceived())) {
            pim::Try([&] { secretary->SetItemSender(mail->SenderName()); });
            pim::Try([&] { secretary->SetItemSubject(mail->Subject()); });
            pim::Try([&] {
              secretary->SetItemDate(outlook::QLOutlook::EngineDate(mail->ReceivedTime()));
            });
          }
        }
      }
      return "\\Outlook\\NewMail.QLS";
    }
  }

  std::int32_t sent = outlook.SentMailCount();
  if (sent >= 0) {
    bool rose = state.sent_baseline && sent > *state.sent_baseline;
    state.sent_baseline = sent;
    if (rose) {
      state.item_kind = "SentMail";
      return "\\Outlook\\SentMail.qls";
    }
  }

  std::int32_t outbox = outlook.OutboxCount();
  if (outbox >= 0) {
    bool rose = state.outbox_baseline && outbox > *state.outbox_baseline;
    state.outbox_baseline = outbox;
    if (rose) {
      state.item_kind = "SentMail";
      return "\\Outlook\\Outbox.qls";
    }
  }

  pim::ItemPtr current = outlook.CurrentItem();
  if (state.item_mark.size() >= 7 && !current) {
    // The window that showed an item has closed; a journal entry's exit script is named by
    // its entry type ("Phone call").
    if (auto journal = As<pim::JournalItem>(state.last_item)) {
      pim::Try([&] { state.item_kind = journal->Type(); });
    }
    outlook.Program().current_item.reset();
    state.nothing_handed = state.nothing_pending = false;
    state.nothing_time.reset();
  } else if (!current && state.nothing_handed) {
    state.nothing_pending = true;
    state.nothing_time.reset();
  } else {
    HandOver(current ? Value(ObjectRef(current)) : Value::Nothing());
    state.nothing_handed = !current;
    state.nothing_pending = false;
    state.nothing_time.reset();
  }

  if (!current) {
    state.item_kind = ExitScriptName(state.item_kind);
    // The exit script comes one call after the window closed, and only once.
    if (state.item_mark == "Now") {
      state.item_mark = "Done";
      // No item was ever seen: there is no exit script to name (not "\Outlook\.qls").
      if (state.item_kind.empty()) return "";
      return "\\Outlook\\" + state.item_kind + ".qls";
    }
    if (state.item_mark != "Done") state.item_mark = "Now";
    return "";
  }

  std::optional<std::string> entry_id = Read([&] { return current->EntryID(); });
  if (!entry_id || *entry_id == state.item_mark) return "";

  state.item_mark = *entry_id;
  state.last_item = current;
  pim::FormDescriptionPtr form;
  pim::Try([&] { form = current->FormDescription(); });
  bool custom = false;
  if (form) {
    pim::Try([&] { custom = !form->DisplayName().empty() || form->OneOff(); });
  }
  if (custom) {
    std::string part = CustomFormPart(form, current);
    if (part.empty()) return "";
    return std::string("\\Outlook\\") + (entry_id->empty() ? "New " : "Open ") + part + ".QLS";
  }
  return StandardFormScript(outlook, current, state);
}

}  // namespace

std::string GetOutlookScript() {
  outlook::QLOutlook* outlook = OutlookObject();
  if (!outlook) return "";
  std::string tail = Detect(*outlook);
  return tail.empty() ? "" : RootFile(tail);
}

void SetItemContextTime(Date now) {
  DetectionState& state = Detection();
  if (state.nothing_pending && !state.nothing_time) state.nothing_time = now;
}

void RefreshItemContext() {
  DetectionState& state = Detection();
  if (state.nothing_pending) {
    // Dated by its pass, or, read before the pass gave it a time, by the present.
    Date when = state.nothing_time ? *state.nothing_time : platform::Now();
    state.nothing_pending = false;
    state.nothing_time.reset();
    HandOver(Value::Nothing());
    if (engine::Secretary* secretary = Secretary()) {
      secretary->SetItemDate(outlook::QLOutlook::EngineDate(when));
    }
  }
  state.nothing_handed = false;
}

void SetItemProperties(const Value& item) {
  RefreshItemContext();
  HandOver(item);
}

namespace {

// The Outlook object's own SetItemProperties when there is a valid one (it also files the item
// in its slot); without one, the same item context is handed to the engine from here.
void HandOver(const Value& item) {
  outlook::QLOutlook* outlook = OutlookObject();
  if (outlook && State().outlook_valid) {
    Value copy = item;
    outlook->SetItemProperties(copy);
    return;
  }
  pim::ItemPtr taken;
  if (item.IsText()) {
    taken = ItemFromEntryID(item.ToText());
    if (!taken) return;
  } else if (item.IsObject()) {
    taken = std::dynamic_pointer_cast<pim::Item>(item.ToObject());
    if (!taken) return;
  } else if (!item.IsNothing()) {
    return;
  }
  State().current_item = taken;

  if (engine::Secretary* secretary = Secretary()) {
    outlook::QLOutlook::TellEngineOfItem(*secretary, taken, outlook);
  }
}

}  // namespace

pim::ItemPtr ItemFromEntryID(std::string_view entry_id) {
  pim::ItemPtr item;
  if (pim::ApplicationPtr& app = ClientApplication()) {
    pim::Try([&] { item = app->GetNamespace("MAPI")->GetItemFromID(entry_id); });
  }
  return item;
}

namespace detail {
void ResetDetection() { Detection() = DetectionState{}; }
}  // namespace detail

}  // namespace quillora::host
