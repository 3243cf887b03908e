// Automation dates: days since 30 December 1899 as a double, local time.
//
// The whole part counts days (negative before 1899-12-30), the fraction is the time of day; as
// Automation does, a negative serial keeps a positive time fraction (-1.25 is 29 December 1899,
// 06:00). Outlook's "no date" is 1 January 4501.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/value.h"

namespace quillora {

struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
  friend bool operator==(const DateParts&, const DateParts&) = default;
};

/// Outlook's no-date value, 1 January 4501.
Date NoDate();
/// True for the no-date value (any time of that day).
bool IsNoDate(Date date);

/// The serial of a calendar date and time; nullopt for a date that does not exist
/// (month 13, 30 February, hour 24, ...).
std::optional<Date> MakeDate(const DateParts& parts);
/// Like MakeDate, but folds overflowing fields as DateSerial/TimeSerial do (month 13 is January
/// of the next year, day 0 the last day of the month before).
Date DateSerial(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
/// True when the serial lies between 1 January 100 and the end of 31 December 9999, the range
/// Automation dates cover (and not NaN or infinite).
bool IsDateInRange(Date date);
/// The calendar fields of a serial, rounded to the nearest second; a serial out of range is
/// taken as the nearest end of the range.
DateParts SplitDate(Date date);
/// Day of the week, 1 = Sunday ... 7 = Saturday.
int Weekday(Date date);
/// The date part only (midnight of the same day).
Date DateOnly(Date date);
/// The time of day only (day 0).
Date TimeOnly(Date date);
/// Adds seconds (may be negative).
Date AddSeconds(Date date, double seconds);
/// Adds whole days.
Date AddDays(Date date, double days);

/// Reads a text as a date or time the way users and the client write them: "12/24/98",
/// "3/15/99 9:42", "3/15/1999 9:42:10 PM", "March 15, 1999", "15 Mar 1999", "9:30 AM", "21:05",
/// "Tue. December 22, 2026", ISO "2026-12-22T09:30:00". Two-digit years 00-29 are 2000-2029,
/// 30-99 are 1930-1999. A text with only a time gives a time on day 0. nullopt when the text is
/// not a date.
std::optional<Date> ParseDate(std::string_view text);
/// Like ParseDate, and a date written without its year ("12/24", "March 15", "15 Mar") falls in
/// year_when_missing, as users mean it of the current year; ParseDate alone refuses such a text.
std::optional<Date> ParseDate(std::string_view text, int year_when_missing);
/// True when ParseDate would read the text.
bool IsDate(std::string_view text);

}  // namespace quillora
