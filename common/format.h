// Format patterns for dates, times and amounts, in US English by default.
//
// Date patterns: "d" "dd" "ddd" "dddd" "m" "mm" "mmm" "mmmm" "yy" "yyyy" "h" "hh" "n" "nn" "s"
// "ss", "mm" right after an hour (or before a second) is minutes, "ampm" / "AM/PM" / "am/pm"
// make the hours 12-hour and put the marker, "/" and ":" are the locale's separators, text in
// double quotes and characters after "\" are literal. Named formats: "General Date",
// "Long Date", "Medium Date", "Short Date", "Long Time", "Medium Time", "Short Time".
// Number patterns: "0" a digit always shown, "#" a digit shown when significant, "," grouping,
// "." the decimal point, other characters literal ("$", " K").
#pragma once

#include <string>
#include <string_view>

#include "common/value.h"

namespace quillora {

/// The separators and names a pattern is formatted with.
struct Locale {
  std::string date_separator = "/";
  std::string time_separator = ":";
  std::string decimal_separator = ".";
  std::string thousands_separator = ",";
  std::string am = "AM";
  std::string pm = "PM";
  /// US English: "M/d/yyyy", "h:mm AM".
  static const Locale& UsEnglish();
};

/// Formats a value with a pattern: dates with a date pattern, numbers (and texts that read as
/// numbers) with a number pattern, a date pattern on a number takes it as a serial. An empty
/// pattern gives the value's text.
std::string Format(const Value& value, std::string_view pattern,
                   const Locale& locale = Locale::UsEnglish());
/// A date with a date pattern or a named format; "" for a serial outside years 100 to 9999.
std::string FormatDate(Date date, std::string_view pattern,
                       const Locale& locale = Locale::UsEnglish());
std::string FormatNumber(double number, std::string_view pattern,
                         const Locale& locale = Locale::UsEnglish());

}  // namespace quillora
