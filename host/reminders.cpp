// Appointment reminders and snoozed scripts: the two lists in the settings store that the watch
// loop turns into persona windows and resumed scripts.
#include <optional>
#include <string>

#include "common/dates.h"
#include "common/format.h"
#include "common/text.h"
#include "host/outlook_quillora.h"
#include "host/state.h"
#include "host/watch.h"
#include "platform/clock.h"
#include "platform/settings.h"

namespace quillora::host {
namespace {

constexpr std::string_view kReminders = "Reminders";
constexpr std::string_view kSnooze = "Snooze";

// Shows the reminder for an item with the reminder template, and opens the item on Yes.
void ShowReminder(const pim::ItemPtr& item) {
  engine::Secretary* secretary = Secretary();
  if (!secretary) return;
  // The template is only a message: it is loaded, not stepped, logged or locked.
  secretary->SetScriptFile(RootFile("\\Outlook\\Reminder.qls"));
  secretary->SetLabel("Init");
  std::string message = secretary->Message();
  if (InStr(message, "<Location>") > 0) {
    std::string location;
    if (auto appointment = std::dynamic_pointer_cast<pim::AppointmentItem>(item)) {
      pim::Try([&] { location = appointment->Location(); });
    }
    message = ReplaceFirst(message, "<Location>", location);
  }
  secretary->SetMessage(message);
  secretary->SetAlert(5);
  if (InStr(message, "?") > 0) {
    secretary->YesNo();
  } else {
    secretary->OkOnly();
  }
  secretary->Show();
  if (secretary->ReplyCode() == engine::kReplyYes) pim::Try([&] { item->Display(); });
  secretary->Hide();
  secretary->SetScriptFile("");
}

void SwitchReminderOff(const pim::ItemPtr& item) {
  pim::Try([&] {
    if (auto appointment = std::dynamic_pointer_cast<pim::AppointmentItem>(item)) {
      appointment->SetReminderSet(false);
    } else if (auto mail = std::dynamic_pointer_cast<pim::MailItem>(item)) {
      mail->SetReminderSet(false);
    } else if (auto task = std::dynamic_pointer_cast<pim::TaskItem>(item)) {
      task->SetReminderSet(false);
    } else {
      item->SetProperty("ReminderSet", Value(false));
    }
  });
  pim::Try([&] { item->Save(); });
}

}  // namespace

bool CheckReminders() {
  // Asked twice a second: while no setting changed, the list is the one read last time, and
  // nothing in it comes due before its earliest time.
  static std::uint64_t seen_generation = 0;
  static std::optional<double> earliest;  // serial of the earliest due time; none: no entries
  const std::uint64_t generation = platform::SettingsGeneration();
  if (generation == seen_generation && (!earliest || platform::Now().serial <= *earliest)) {
    return false;
  }
  auto entries = platform::GetAllSettings(platform::kApplication, kReminders);
  seen_generation = platform::SettingsGeneration();
  earliest.reset();
  if (entries.empty()) return false;
  const Date now = platform::Now();
  for (const auto& [key, entry_id] : entries) {
    std::optional<Date> due = ParseDate(key);
    if (!due) {
      // A key that is no date is never due: it would stay for ever.
      platform::DeleteSetting(platform::kApplication, kReminders, key);
      continue;
    }
    if (due->serial >= now.serial) {
      if (!earliest || due->serial < *earliest) earliest = due->serial;
      continue;
    }
    pim::ItemPtr item = ItemFromEntryID(entry_id);
    if (!item) {
      // The item is gone: the entry goes without a window, and the item in hand is not touched.
      platform::DeleteSetting(platform::kApplication, kReminders, key);
      continue;
    }
    SetItemProperties(Value(ObjectRef(item)));
    ShowReminder(item);
    platform::DeleteSetting(platform::kApplication, kReminders, key);
    SwitchReminderOff(item);
    return true;
  }
  return false;
}

std::string CheckSnooze(std::string& label) {
  label.clear();
  auto entries = platform::GetAllSettings(platform::kApplication, kSnooze);
  if (entries.empty()) return "";
  // Compared as text: for four-digit keys that is clock order within the day, so an entry for
  // 23:55 is not due at 00:05.
  const std::string now = FormatDate(platform::Now(), "hhnn");
  for (const auto& [key, value] : entries) {
    if (key > now) continue;
    platform::DeleteSetting(platform::kApplication, kSnooze, key);
    size_t semicolon = InStr(value, ";");
    if (semicolon == 0) return "";
    label = Mid(value, semicolon + 1);
    return Left(value, semicolon - 1);
  }
  return "";
}

}  // namespace quillora::host
