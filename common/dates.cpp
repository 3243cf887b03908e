// Automation dates: serial arithmetic, calendar fields and reading dates from text.
#include "common/dates.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace quillora {
namespace {

// Converts between Automation serials, calendar fields and text. Serials are days counted from 30
// December 1899. Arithmetic unfolds a serial into a calendar day and a fraction that always runs
// forward, works on those and folds the result back, because the sign convention makes plain
// addition wrong before the epoch. Text is cut into tokens, sorted into time parts, numbers and a
// month word, then given a meaning by count and shape. What it yields passes through the strict
// field check before it becomes a serial, except a time on its own, which is turned into a day
// fraction directly.
constexpr int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counts years from March, so the leap day falls at the end of the year and month lengths follow
  // one formula. For 1 January 1970, y becomes 1969 and the March-based month is 10, giving doy
  // 306, doe 135080 and a result of 0.
  y -= m <= 2;
  // Subtracting 399 first makes the truncating division round down for negative years, which keeps
  // yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil, with the same March-based year: mp 0 is March and 10 and 11 are
// January and February, which belong to the next civil year, hence the final (month <= 2).
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Serial 0 expressed in days from 1970. The two limits below are computed from it, and
// initialisation runs in order of definition, so it has to stay above them.
const int64_t kEpochDays = DaysFromCivil(1899, 12, 30);

// 1 January 100 and 31 December 9999.
const double kFirstSerial = static_cast<double>(DaysFromCivil(100, 1, 1) - kEpochDays);
const double kLastSerial = static_cast<double>(DaysFromCivil(9999, 12, 31) - kEpochDays);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// A serial split into the calendar day (days since the epoch, negative before it) and the time of
// day as a fraction in [0, 1). Automation stores days before the epoch as -(days + fraction).
struct Linear {
  double day;
  double fraction;
};

Linear ToLinear(double serial) {
  if (serial >= 0) {
    const double day = std::floor(serial);
    return {day, serial - day};
  }
  const double day = std::ceil(serial);  // toward zero: the calendar day
  return {day, day - serial};
}

double FromLinear(double day, double fraction) {
  return day >= 0 ? day + fraction : day - fraction;
}

// A point on a continuous day axis (calendar day + fraction) back to a serial.
double FromContinuous(double days) {
  const double day = std::floor(days);
  return FromLinear(day, days - day);
}

double FromDaySeconds(int64_t day, int64_t seconds) {
  // Carries whole days out of seconds, rounding down so that the rest lands in 0 to 86399. With
  // seconds at -1 the day drops by one and rest becomes 86399, or 23:59:59 of the day before.
  day +=
      seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
  int64_t rest = seconds % kSecondsPerDay;
  if (rest < 0) rest += kSecondsPerDay;
  return FromLinear(static_cast<double>(day), static_cast<double>(rest) / kSecondsPerDay);
}

}  // namespace

// 1 January 4501 is the marker Outlook uses for a date that is not set.
Date NoDate() { return Date{static_cast<double>(DaysFromCivil(4501, 1, 1) - kEpochDays)}; }

// Compares the day alone, so the marker is recognised with a time of day attached too.
bool IsNoDate(Date date) { return DateOnly(date).serial == NoDate().serial; }

// Strict counterpart of DateSerial: 29 February 2023 is refused here, where DateSerial would roll
// it over to 1 March. The month has to be tested before the day, as DaysInMonth indexes its table
// with it.
std::optional<Date> MakeDate(const DateParts& p) {
  if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 ||
      p.minute > 59 || p.second < 0 || p.second > 59) {
    return std::nullopt;
  }
  return DateSerial(p.year, p.month, p.day, p.hour, p.minute, p.second);
}

Date DateSerial(int year, int month, int day, int hour, int minute, int second) {
  int64_t m0 = static_cast<int64_t>(month) - 1;
  // Months outside 1 to 12 move the year, rounding down. Month 14 of 2025 becomes February 2026,
  // and month 0 of 2025 becomes December 2024.
  int64_t y = year + (m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12));
  m0 -= (y - year) * 12;
  // The day is added to the first of the month rather than passed on, so day 0 is the last day of
  // the previous month and day 32 runs into the next.
  const int64_t days = DaysFromCivil(y, m0 + 1, 1) + day - 1 - kEpochDays;
  const int64_t seconds =
      static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
  return Date{FromDaySeconds(days, seconds)};
}

bool IsDateInRange(Date date) {
  // Times on the first day lie below its whole serial, since negative serials grow away from zero
  // with the time. A full day of slack is therefore needed at both ends, with the bounds
  // themselves excluded.
  return std::isfinite(date.serial) && date.serial > kFirstSerial - 1 &&
         date.serial < kLastSerial + 1;
}

DateParts SplitDate(Date date) {
  double serial = date.serial;
  // Not-a-number becomes serial 0, and values beyond the range, infinities included, are pulled to
  // its ends. This must come before the casts to integer, which are undefined for values that do
  // not fit.
  if (std::isnan(serial)) serial = 0;
  if (serial <= kFirstSerial - 1) serial = kFirstSerial;
  if (serial >= kLastSerial + 1) serial = kLastSerial + 86399.0 / kSecondsPerDay;
  const Linear lin = ToLinear(serial);
  int64_t day = static_cast<int64_t>(lin.day);
  int64_t seconds = std::llround(lin.fraction * kSecondsPerDay);
  // Rounding to the nearest second can reach a full day: 23:59:59.7 gives 86400, which must become
  // midnight of the next day and not hour 24.
  if (seconds >= kSecondsPerDay) {
    ++day;
    seconds -= kSecondsPerDay;
  }
  DateParts parts;
  CivilFromDays(day + kEpochDays, parts.year, parts.month, parts.day);
  parts.hour = static_cast<int>(seconds / 3600);
  parts.minute = static_cast<int>(seconds / 60 % 60);
  parts.second = static_cast<int>(seconds % 60);
  return parts;
}

// Returns 1 for Sunday to 7 for Saturday. Going through SplitDate means a time that rounds up to
// midnight counts as the next day. The inner +7 keeps the remainder from being negative before the
// epoch; day 0 gives 6 % 7 + 1 = 7.
int Weekday(Date date) {
  const DateParts p = SplitDate(date);
  const int64_t day = DaysFromCivil(p.year, p.month, p.day) - kEpochDays;  // day 0 is a Saturday
  return static_cast<int>(((day % 7 + 7) % 7 + 6) % 7 + 1);
}

Date DateOnly(Date date) { return Date{ToLinear(date.serial).day}; }

// The fraction is positive before the epoch as well, so adding DateOnly and TimeOnly serials does
// not restore such a date: -1.25 splits into -1 and 0.25.
Date TimeOnly(Date date) { return Date{ToLinear(date.serial).fraction}; }

Date AddSeconds(Date date, double seconds) {
  const Linear lin = ToLinear(date.serial);
  return Date{FromContinuous(lin.day + lin.fraction + seconds / kSecondsPerDay)};
}

Date AddDays(Date date, double days) {
  const Linear lin = ToLinear(date.serial);
  return Date{FromContinuous(lin.day + lin.fraction + days)};
}

// ---------------------------------------------------------------------------------------------
// Reading dates from text.

namespace {

// Numbers keep their digits in text beside the value, because the parser tells years from days by
// digit count, leading zeros included.
struct Token {
  enum Kind { kNumber, kWord, kPunct } kind;
  std::string text;  // lower case for words
  int value = 0;     // numbers
  char punct = 0;
};

// Splits where letters meet digits, so "9am" gives a number and a word. Blanks only separate
// tokens, and a character outside the accepted set fails the whole text.
bool Tokenize(std::string_view text, std::vector<Token>& tokens) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (std::isdigit(c)) {
      Token t{Token::kNumber, "", 0, 0};
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        // The limit also keeps std::stoi below from overflowing an int.
        if (t.text.size() >= 9) return false;  // no field of a date has that many digits
        t.text += text[i++];
      }
      t.value = std::stoi(t.text);
      tokens.push_back(std::move(t));
    } else if (std::isalpha(c)) {
      Token t{Token::kWord, "", 0, 0};
      while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) {
        t.text += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
      }
      tokens.push_back(std::move(t));
    } else if (c == '/' || c == '-' || c == '.' || c == ',' || c == ':') {
      tokens.push_back(Token{Token::kPunct, "", 0, static_cast<char>(c)});
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

// Expects lower case, as Tokenize delivers. Accepts the full name or exactly its first three
// letters, with "sept" as the one extra form.
int MonthOfWord(const std::string& w) {
  static const char* const kMonths[] = {"january",   "february", "march",    "april",
                                        "may",       "june",     "july",     "august",
                                        "september", "october",  "november", "december"};
  for (int m = 0; m < 12; ++m) {
    const std::string name = kMonths[m];
    if (w == name || (w.size() == 3 && name.compare(0, 3, w) == 0)) return m + 1;
  }
  if (w == "sept") return 9;
  return 0;
}

bool IsWeekdayWord(const std::string& w) {
  static const char* const kDays[] = {"sunday",   "monday", "tuesday", "wednesday",
                                      "thursday", "friday", "saturday"};
  for (const char* day : kDays) {
    const std::string name = day;
    if (w == name || (w.size() == 3 && name.compare(0, 3, w) == 0)) return true;
  }
  return w == "tues" || w == "thur" || w == "thurs";
}

// 0 none, 1 AM, 2 PM.
int MarkerOfWord(const std::string& w) {
  if (w == "am" || w == "a") return 1;
  if (w == "pm" || w == "p") return 2;
  return 0;
}

struct DateField {
  int value;
  size_t digits;
};

// Either test is enough: "99" is too large for a day, and "005" has too many digits, though YearOf
// then refuses it.
bool LooksLikeYear(const DateField& f) { return f.digits >= 3 || f.value > 31; }

std::optional<int> YearOf(const DateField& f) {
  // Two-digit years fall in 1930 to 2029: 29 is 2029 and 30 is 1930.
  if (f.digits <= 2) return f.value < 30 ? 2000 + f.value : 1900 + f.value;
  if (f.value < 100 || f.value > 9999) return std::nullopt;
  return f.value;
}

// Works in two passes: the loop takes the time out and collects the date numbers and month word,
// then the code after it decides which number is year, month or day. A date without a year fails
// unless year_when_missing is given.
std::optional<Date> Parse(std::string_view text, std::optional<int> year_when_missing) {
  std::vector<Token> tokens;
  if (!Tokenize(text, tokens) || tokens.empty()) return std::nullopt;

  bool has_time = false;
  int hour = 0, minute = 0, second = 0, marker = 0;
  std::vector<DateField> numbers;
  int month_word = 0;
  size_t month_word_at = 0;  // how many numbers came before the month word
  bool has_weekday = false;
  char date_separator = 0;

  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    const bool next_is_colon =
        i + 1 < tokens.size() && tokens[i + 1].kind == Token::kPunct && tokens[i + 1].punct == ':';
    const bool next_is_marker = i + 1 < tokens.size() && tokens[i + 1].kind == Token::kWord &&
                                MarkerOfWord(tokens[i + 1].text) != 0;
    // A number before a colon or an AM/PM word is the hour. This is tested ahead of the plain
    // number case, or the hour would be collected as a date field.
    if (t.kind == Token::kNumber && (next_is_colon || next_is_marker)) {
      if (has_time || t.text.size() > 2) return std::nullopt;
      has_time = true;
      hour = t.value;
      if (next_is_colon) {
        // h:mm[:ss[.fff]]
        i += 2;
        if (i >= tokens.size() || tokens[i].kind != Token::kNumber || tokens[i].text.size() > 2) {
          return std::nullopt;
        }
        minute = tokens[i].value;
        if (i + 1 < tokens.size() && tokens[i + 1].kind == Token::kPunct &&
            tokens[i + 1].punct == ':') {
          i += 2;
          if (i >= tokens.size() || tokens[i].kind != Token::kNumber || tokens[i].text.size() > 2) {
            return std::nullopt;
          }
          second = tokens[i].value;
          if (i + 2 < tokens.size() && tokens[i + 1].kind == Token::kPunct &&
              tokens[i + 1].punct == '.' && tokens[i + 2].kind == Token::kNumber) {
            i += 2;  // fractions of a second are dropped
          }
        }
      }
      // Whichever parts were present, i now rests on the last token of the time, so "9 PM" and
      // "9:30:15 PM" are both handled here.
      if (i + 1 < tokens.size() && tokens[i + 1].kind == Token::kWord &&
          MarkerOfWord(tokens[i + 1].text) != 0) {
        marker = MarkerOfWord(tokens[++i].text);
      }
      continue;
    }
    if (t.kind == Token::kNumber) {
      if (numbers.size() >= 3) return std::nullopt;
      numbers.push_back({t.value, t.text.size()});
      continue;
    }
    if (t.kind == Token::kWord) {
      if (const int m = MonthOfWord(t.text); m != 0) {
        if (month_word != 0) return std::nullopt;
        month_word = m;
        month_word_at = numbers.size();
      } else if (IsWeekdayWord(t.text)) {
        // A weekday has to precede the date fields. It is not compared with the date that follows.
        if (has_weekday || !numbers.empty() || month_word != 0) return std::nullopt;
        has_weekday = true;
      } else if (t.text == "t" && !numbers.empty() && !has_time && i + 1 < tokens.size() &&
                 tokens[i + 1].kind == Token::kNumber) {
        // the ISO 8601 date/time separator
      } else {
        return std::nullopt;
      }
      continue;
    }
    // Punctuation between date fields: one kind of numeric separator per date.
    if (t.punct == ':') return std::nullopt;
    // Commas and periods pass without a check, as in "Dec. 24, 1998". Slashes and hyphens need a
    // field on both sides, so "12//24" and "12/24/" fail.
    if (t.punct == '/' || t.punct == '-') {
      if (month_word == 0) {
        if (date_separator != 0 && date_separator != t.punct) return std::nullopt;
        date_separator = t.punct;
      }
      const bool after_field = i > 0 && (tokens[i - 1].kind == Token::kNumber ||
                                         (tokens[i - 1].kind == Token::kWord && month_word != 0));
      const bool before_field = i + 1 < tokens.size() && tokens[i + 1].kind != Token::kPunct;
      if (!after_field || !before_field) return std::nullopt;
    }
  }

  if (has_time) {
    if (marker != 0) {
      if (hour < 1 || hour > 12) {
        if (hour != 0) return std::nullopt;
      }
      // 12 AM is hour 0 and 12 PM is hour 12: dropping 12 to 0 before adding the afternoon's 12
      // covers both.
      if (hour == 12) hour = 0;
      if (marker == 2) hour += 12;
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  }

  const bool has_date = month_word != 0 || !numbers.empty();
  if (!has_date) {
    // A time alone is a fraction on day 0, so "9:30" gives 34200 / 86400. A weekday with just a
    // time names no date and is refused.
    if (!has_time || has_weekday) return std::nullopt;
    return Date{(hour * 3600.0 + minute * 60.0 + second) / kSecondsPerDay};
  }

  int year = 0, month = 0, day = 0;
  auto year_of = [&](const DateField& f) -> bool {
    auto y = YearOf(f);
    if (!y) return false;
    year = *y;
    return true;
  };
  if (month_word != 0) {
    month = month_word;
    if (numbers.size() == 2) {
      // "March 15, 1999", "15 March 1999", "1999 March 15": a leading year-like field is the year.
      const bool year_first = LooksLikeYear(numbers[0]) && !LooksLikeYear(numbers[1]);
      const DateField& d = year_first ? numbers[1] : numbers[0];
      const DateField& y = year_first ? numbers[0] : numbers[1];
      if (d.digits > 2 || !year_of(y)) return std::nullopt;
      day = d.value;
    } else if (numbers.size() == 1) {
      if (LooksLikeYear(numbers[0]) || month_word_at == 1) {
        if (!LooksLikeYear(numbers[0])) {
          if (!year_when_missing) return std::nullopt;  // "15 March"
          year = *year_when_missing;
          day = numbers[0].value;
        } else {
          if (!year_of(numbers[0])) return std::nullopt;  // "March 1999"
          day = 1;
        }
      } else {
        if (!year_when_missing) return std::nullopt;  // "March 15"
        year = *year_when_missing;
        day = numbers[0].value;
      }
    } else {
      return std::nullopt;
    }
  } else if (numbers.size() == 3) {
    // A leading year-like field means year, month, day, so "98/12/24" is 24 December 1998.
    // Otherwise the order is month, day, year, and "05/06/07" is 6 May 2007.
    if (LooksLikeYear(numbers[0])) {  // 2026-12-22, 1998/12/24
      if (!year_of(numbers[0]) || numbers[1].digits > 2 || numbers[2].digits > 2) {
        return std::nullopt;
      }
      month = numbers[1].value;
      day = numbers[2].value;
    } else {  // US order 12/24/98
      if (numbers[0].digits > 2 || numbers[1].digits > 2 || !year_of(numbers[2])) {
        return std::nullopt;
      }
      month = numbers[0].value;
      day = numbers[1].value;
    }
  } else if (numbers.size() == 2) {
    if (numbers[0].digits > 2 && numbers[1].digits > 2) return std::nullopt;
    if (LooksLikeYear(numbers[1])) {  // 12/1998
      if (numbers[0].digits > 2 || !year_of(numbers[1])) return std::nullopt;
      month = numbers[0].value;
      day = 1;
    } else if (LooksLikeYear(numbers[0])) {  // 1998/12
      if (!year_of(numbers[0])) return std::nullopt;
      month = numbers[1].value;
      day = 1;
    } else {  // 12/24
      if (!year_when_missing) return std::nullopt;
      year = *year_when_missing;
      month = numbers[0].value;
      day = numbers[1].value;
    }
  } else {
    return std::nullopt;  // a lone number is not a date
  }
  // Month and day are range-checked only here, so "24/12/98" fails as month 24 and is not retried
  // with the day first.
  return MakeDate(DateParts{year, month, day, hour, minute, second});
}

}  // namespace

std::optional<Date> ParseDate(std::string_view text) { return Parse(text, std::nullopt); }

// The supplied year takes part in the check: "February 29" succeeds with 2024 and fails with 2025.
std::optional<Date> ParseDate(std::string_view text, int year_when_missing) {
  return Parse(text, year_when_missing);
}

// Uses the form without a default year, so "March 15" is not a date here, while "March 1999" and
// "9:30" are.
bool IsDate(std::string_view text) { return ParseDate(text).has_value(); }

}  // namespace quillora
