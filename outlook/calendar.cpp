// The calendar: the day's schedule read out, the calendar mailed, appointment reminders.
//
// Appointments are found with a filter on their start between two date-time texts, as the client
// shows them: recurring appointments give one entry per occurrence in the span, each with the
// start and end of that occurrence. Every client call is one step run with errors ignored.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/dates.h"
#include "common/format.h"
#include "common/text.h"
#include "outlook/qloutlook.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "resources/strings.h"

namespace quillora::outlook {
namespace {

std::string Str(int number) { return LoadString(StringTableId::kQuilsa, number); }

// How long, in seconds, the first mailed calendar may take to reach the Outbox once the user
// has answered, and how often that is looked at.
constexpr double kQueueWait = 10;
constexpr double kQueuePoll = 0.1;

// The date-time texts of the calendar filters: a day's first and last minute, and now.
std::string DayStartText(Date day) { return FormatDate(day, "Short Date") + " 12:00 AM"; }
std::string DayEndText(Date day) { return FormatDate(day, "Short Date") + " 11:59 PM"; }
std::string NowText(Date now) {
  return FormatDate(now, "Short Date") + " " + FormatDate(now, "Medium Time");
}
std::string StartFilter(const std::string& from, const std::string& to) {
  return "[Start] >= \"" + from + "\" and [Start] <= \"" + to + "\"";
}

// The calendar's appointments (occurrences of recurring ones included) whose start matches the
// filter, in start order; empty when the folder cannot be read.
std::vector<pim::AppointmentItemPtr> Appointments(const pim::FolderPtr& calendar,
                                                  const std::string& filter) {
  std::vector<pim::AppointmentItemPtr> found;
  if (!calendar) return found;
  pim::Try([&] {
    pim::ItemsPtr items = calendar->Items();
    // As with the client's own calendar views: sort, include the occurrences, then restrict.
    items->Sort("[Start]");
    items->SetIncludeRecurrences(true);
    pim::ItemsPtr view = items->Restrict(filter);
    for (pim::ItemPtr item = view->GetFirst(); item; item = view->GetNext()) {
      if (auto appointment = std::dynamic_pointer_cast<pim::AppointmentItem>(item)) {
        found.push_back(appointment);
      }
    }
  });
  return found;
}

// The day a ReadSchedule parameter names as a date: a value that is a date, or a text read as a
// date (one without its year in the current year). A text with only a time names no day: read
// as a date it would be 30 December 1899.
std::optional<Date> DayOf(const Value& params, Date now) {
  std::optional<Date> day;
  if (params.IsDate()) {
    day = params.ToDate();
  } else if (params.IsText()) {
    day = ParseDate(Trim(params.ToText()), SplitDate(now).year);
  }
  if (!day || !IsDateInRange(*day) || DateOnly(*day).serial == 0) return std::nullopt;
  return DateOnly(*day);
}

}  // namespace

void QLOutlook::ReadSchedule(Value& params) {
  engine::Secretary* secretary = secretary_;
  if (secretary && !secretary->Message().empty()) secretary->Say();

  const Date now = platform::Now();
  const Date today = DateOnly(now);
  const std::string word = UCase(Trim(params.ToText()));
  Date day;
  std::string header, empty_text;
  if (word == "TODAY" || word == "TOMORROW") {
    bool is_today = word == "TODAY";
    day = is_today ? today : AddDays(today, 1);
    std::string when = Str(is_today ? 75 : 76);
    header = Str(74) + when + ":|";
    empty_text = ReplaceFirst(Str(77), "<Date>", when);
  } else if (std::optional<Date> named = DayOf(params, now)) {
    day = *named;
    std::string when = FormatDate(day, "mmmm d");
    header = Str(74) + when + ":|";
    empty_text = ReplaceFirst(Str(77), "<Date>", when);
  } else {
    return;  // neither keyword nor date: no window
  }

  // The whole day is read; for today only what starts from now on is listed, except all-day
  // events, which start at midnight and last the whole day.
  const bool for_today = day.serial == today.serial;
  const std::string now_text = NowText(now);
  std::optional<Date> from = ParseDate(now_text);
  std::string text = header;
  int listed = 0;
  for (const auto& appointment :
       Appointments(calendar_, StartFilter(DayStartText(day), DayEndText(day)))) {
    Date start{};
    std::string subject;
    bool all_day = false;
    if (!pim::Try([&] { start = appointment->Start(); })) continue;
    pim::Try([&] { subject = appointment->Subject(); });
    pim::Try([&] { all_day = appointment->AllDayEvent(); });
    if (for_today && from && start.serial < from->serial && !all_day) continue;
    text += FormatDate(start, "h:mm ampm") + " \u2013 " + subject + "|";
    ++listed;
  }
  if (!secretary) return;
  if (listed == 0) {
    text = empty_text;
    secretary->SetWait(4);
    secretary->SetBrief(true);
  } else {
    secretary->OkOnly();
  }
  secretary->SetMessage(text);
  secretary->SetTitle(Str(73));
  secretary->SetIcon("Calendar");
  secretary->Show();
  secretary->SetResult(true);
}

void QLOutlook::MailCalendar(Value& days) {
  engine::Secretary* secretary = secretary_;
  if (secretary) {
    secretary->SetWait(0);
    secretary->Show();
  }

  const Date today = DateOnly(platform::Now());
  const std::string days_text = Trim(days.ToText());
  // "" is one day; a text that is no number reads as 0 days, which lists nothing.
  double span = days_text.empty() ? 0 : Val(days_text) - 1;
  // Past the last day dates can have, the span ends there; no days at all end yesterday.
  Date last = AddDays(today, span);
  if (span < 0) last = AddDays(today, -1);
  if (!IsDateInRange(last)) last = DateSerial(9999, 12, 31);

  std::string lines;
  for (const auto& appointment :
       Appointments(calendar_, StartFilter(DayStartText(today), DayEndText(last)))) {
    program_.current_item = appointment;
    Date start{}, end{};
    std::string subject;
    pim::Try([&] { start = appointment->Start(); });
    pim::Try([&] { end = appointment->End(); });
    pim::Try([&] { subject = appointment->Subject(); });
    lines += FormatDate(start, "ddd. mmm. d") + "\t" + FormatDate(start, "h:mm ampm") + " - " +
             FormatDate(end, "h:mm ampm") + "\t" + subject + "\r\n";
  }

  pim::MailItemPtr mail;
  if (outlook_app_) {
    pim::Try([&] {
      mail = std::dynamic_pointer_cast<pim::MailItem>(outlook_app_->CreateItem(pim::olMailItem));
    });
  }
  if (!mail) {
    if (secretary) secretary->SetResult(true);
    return;
  }
  last_message_ = mail;
  const std::string subject =
      platform::GetSetting(platform::kApplication, "General", "FullName", "") + " - Calendar";
  pim::Try([&] { mail->SetSubject(subject); });
  pim::Try([&] { mail->SetBody(subject + "\r\n\r\n" + lines); });

  const std::string recipient =
      platform::GetSetting(platform::kApplication, "Outlook", "CalendarRecipient", "");
  if (!recipient.empty()) {
    pim::Try([&] { mail->Recipients()->Add(recipient); });
    pim::Try([&] { mail->Send(); });
  } else {
    // The user addresses and sends this first calendar, then answers the persona; the name of
    // whom it went to is kept. The wait ends once the mail is queued, once its window is closed
    // unsent, or a short while after the answer: it never outlasts the user.
    std::int32_t outbox_before = OutboxCount();
    pim::Try([&] { mail->Display(); });
    if (secretary) {
      secretary->Reset();
      secretary->SetMessage(Str(82));
      secretary->OkOnly();
      secretary->Show();
    }
    bool sent = false;
    for (double waited = 0; waited < kQueueWait; waited += kQueuePoll) {
      if (OutboxCount() != outbox_before) {
        sent = true;
        break;
      }
      // A new mail has no entry ID yet: its window is known by the mail it shows.
      bool open = false;
      pim::Try([&] {
        pim::InspectorPtr inspector = outlook_app_->ActiveInspector();
        pim::ItemPtr shown = inspector ? inspector->CurrentItem() : nullptr;
        open = shown && shown->ClassName() == "MailItem" && shown->Subject() == subject;
      });
      if (!open) {
        // Sent and closed between the two looks: the Outbox, looked at again, tells.
        sent = OutboxCount() != outbox_before;
        break;
      }
      platform::Sleep(kQueuePoll);
    }
    if (sent) {
      std::string name;
      pim::Try([&] {
        pim::ItemPtr newest = LastQueued();
        if (newest) name = newest->Recipients()->Item(1)->Name();
      });
      size_t remark = InStr(name, " (");
      if (remark > 0) name = Left(name, remark - 1);
      if (!name.empty()) {
        platform::SaveSetting(platform::kApplication, "Outlook", "CalendarRecipient", name);
        if (secretary) {
          secretary->Reset();
          secretary->SetMessage(ReplaceFirst(Str(83), "<Recipient>", name));
          secretary->SetWait(3);
          secretary->Show();
        }
      }
    }
  }
  if (secretary) secretary->SetResult(true);
}

namespace {

// When the persona reminds of an appointment: three minutes ahead of the client's own reminder,
// so the persona speaks first; at its start when its reminder is off. nullopt when its start
// cannot be read.
std::optional<Date> ReminderDue(const pim::AppointmentItemPtr& appointment, bool& reminder_set) {
  Date start{};
  if (!pim::Try([&] { start = appointment->Start(); })) return std::nullopt;
  reminder_set = false;
  long minutes = 0;
  pim::Try([&] { reminder_set = appointment->ReminderSet(); });
  if (reminder_set) pim::Try([&] { minutes = appointment->ReminderMinutesBeforeStart(); });
  return reminder_set ? Date{start.serial - (minutes + 3) / 1440.0} : start;
}

void SaveReminder(Date when, const std::string& entry_id) {
  platform::SaveSetting(platform::kApplication, "Reminders", FormatDate(when, "m/d/yy hh:mm"),
                        entry_id);
}

}  // namespace

void QLOutlook::SetAppointmentReminders() {
  const Date now = platform::Now();
  for (const auto& appointment :
       Appointments(calendar_, StartFilter(NowText(now), DayEndText(DateOnly(now))))) {
    bool reminder_set = false;
    std::optional<Date> when = ReminderDue(appointment, reminder_set);
    if (!when) continue;
    std::string entry_id;
    if (!pim::Try([&] { entry_id = appointment->EntryID(); }) || entry_id.empty()) continue;
    SaveReminder(*when, entry_id);
  }
}

void QLOutlook::AddNewReminders() {
  const Date now = platform::Now();
  std::set<std::string> listed;
  for (const auto& [key, entry_id] :
       platform::GetAllSettings(platform::kApplication, "Reminders")) {
    listed.insert(entry_id);
  }
  const Date tomorrow{DateOnly(now).serial + 1};
  for (const auto& appointment :
       Appointments(calendar_, StartFilter(NowText(now), DayEndText(tomorrow)))) {
    bool reminder_set = false;
    std::optional<Date> when = ReminderDue(appointment, reminder_set);
    if (!when || !reminder_set) continue;
    std::string entry_id;
    if (!pim::Try([&] { entry_id = appointment->EntryID(); }) || entry_id.empty()) continue;
    if (listed.insert(entry_id).second) SaveReminder(*when, entry_id);
  }
}

void QLOutlook::CancelReminder(Value& params) {
  last_appointment_.reset();
  if (!mapi_name_space_) return;
  pim::Try([&] {
    last_appointment_ = std::dynamic_pointer_cast<pim::AppointmentItem>(
        mapi_name_space_->GetItemFromID(params.ToText()));
  });
  if (!last_appointment_) return;
  pim::AppointmentItemPtr appointment = last_appointment_;
  pim::Try([&] { appointment->SetReminderSet(false); });
  pim::Try([&] { appointment->Save(); });
}

}  // namespace quillora::outlook
