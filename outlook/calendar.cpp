// The calendar: the day's schedule read out, the calendar mailed, appointment reminders.
#include "outlook/qloutlook.h"

namespace quillora::outlook {

// Not carried out yet: leaves Result False until the work on the calendar fills it.
void QLOutlook::ReadSchedule(Value& params) {}

// Not carried out yet: leaves Result False until the work on the calendar fills it.
void QLOutlook::MailCalendar(Value& days) {}

// Not carried out yet: leaves Result False until the work on the calendar fills it.
void QLOutlook::SetAppointmentReminders() {}

// Not carried out yet: leaves Result False until the work on the calendar fills it.
void QLOutlook::CancelReminder(Value& params) {}

}  // namespace quillora::outlook
