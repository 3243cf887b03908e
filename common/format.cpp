// Format patterns: dates and times by "d m y h n s ampm" tokens, amounts by "0 # , ." placeholders.
#include "common/format.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/dates.h"
#include "common/text.h"

namespace quillora {

// Turns values into text under a pattern and a locale. Format picks a route from the value's kind
// and from IsNumberPattern: the date route reads the pattern into tokens and fills them from the
// split date, the number route splits the pattern into sections, parses one into items and fills
// its digit placeholders. Both routes take separators from the locale at the time of writing, so a
// parsed pattern is independent of it. The fixed date formats keep their token lists in function
// statics and are reused by the tokens that stand for a whole date or time.
const Locale& Locale::UsEnglish() {
  static const Locale kLocale;
  return kLocale;
}

namespace {

const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
const char* const kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

// The cast matters because std::tolower is undefined for a negative char, which a non-ASCII byte
// is where char is signed.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string TwoDigits(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

// ---------------------------------------------------------------------------------------------
// Date patterns.

struct DateToken {
  enum Kind {
    kLiteral,
    kDateSep,
    kTimeSep,
    kDay,      // count 1..6
    kMonth,    // count 1..4; 1 and 2 may turn into minutes
    kYear,     // count 1 (day of year), 2, 4
    kHour,     // count 1, 2
    kMinute,   // count 1, 2
    kSecond,   // count 1, 2
    kAmPm,     // text: the pattern's spelling
    kWeekday,  // "w"
    kWeek,     // "ww"
    kQuarter,  // "q"
    kGeneral,  // "c"
    kLongTime  // "ttttt"
  } kind;
  // Letters consumed after capping, which tells "d" from "dddd"; 0 for literals, separators and
  // AM/PM markers.
  int count = 0;
  std::string text;
};

// Needs i <= pattern.size(), because the subtraction is unsigned and would wrap; the tokenizer
// calls it only inside its loop, where i is smaller.
bool MatchNoCase(std::string_view pattern, size_t i, std::string_view what) {
  return pattern.size() - i >= what.size() && EqualsNoCase(pattern.substr(i, what.size()), what);
}

// Works in two passes: the first cuts the text into tokens from left to right, the second decides
// which "m" tokens mean minutes, which needs the neighbours on both sides. A run longer than its
// token allows is split, so "yyy" becomes a two-digit year followed by a day of the year.
std::vector<DateToken> TokenizeDatePattern(std::string_view p) {
  std::vector<DateToken> tokens;
  auto literal = [&](std::string text) {
    if (!tokens.empty() && tokens.back().kind == DateToken::kLiteral) {
      tokens.back().text += text;
    } else {
      tokens.push_back({DateToken::kLiteral, 0, std::move(text)});
    }
  };
  size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    const char lc = Lower(c);
    // A quote that is never closed makes the rest of the pattern literal.
    if (c == '"') {
      const size_t end = p.find('"', i + 1);
      literal(std::string(p.substr(i + 1, end == std::string_view::npos ? end : end - i - 1)));
      i = end == std::string_view::npos ? p.size() : end + 1;
      continue;
    }
    // A backslash at the very end adds nothing; i then steps past the end, which the loop
    // condition still handles.
    if (c == '\\') {
      if (i + 1 < p.size()) literal(std::string(1, p[i + 1]));
      i += 2;
      continue;
    }
    // The markers must be tried before the letter runs, or the "m" in them would be read as a
    // month and the "/" as a date separator. Reading p[i + 2] is within bounds because a match
    // guarantees at least four characters.
    if (MatchNoCase(p, i, "am/pm") || MatchNoCase(p, i, "ampm")) {
      const size_t n = p[i + 2] == '/' ? 5 : 4;
      tokens.push_back({DateToken::kAmPm, 0, std::string(p.substr(i, n))});
      i += n;
      continue;
    }
    if (MatchNoCase(p, i, "a/p")) {
      tokens.push_back({DateToken::kAmPm, 0, std::string(p.substr(i, 3))});
      i += 3;
      continue;
    }
    if (c == '/') {
      tokens.push_back({DateToken::kDateSep, 0, ""});
      ++i;
      continue;
    }
    if (c == ':') {
      tokens.push_back({DateToken::kTimeSep, 0, ""});
      ++i;
      continue;
    }
    size_t run = 0;
    while (i + run < p.size() && Lower(p[i + run]) == lc) ++run;
    switch (lc) {
      case 'd': {
        const int n = static_cast<int>(std::min<size_t>(run, 6));
        tokens.push_back({DateToken::kDay, n, ""});
        i += n;
        continue;
      }
      case 'm': {
        const int n = static_cast<int>(std::min<size_t>(run, 4));
        tokens.push_back({DateToken::kMonth, n, ""});
        i += n;
        continue;
      }
      case 'y': {
        const int n = run >= 4 ? 4 : run >= 2 ? 2 : 1;
        tokens.push_back({DateToken::kYear, n, ""});
        i += n;
        continue;
      }
      case 'h':
      case 'n':
      case 's': {
        const int n = run >= 2 ? 2 : 1;
        const auto kind = lc == 'h'   ? DateToken::kHour
                          : lc == 'n' ? DateToken::kMinute
                                      : DateToken::kSecond;
        tokens.push_back({kind, n, ""});
        i += n;
        continue;
      }
      case 'w': {
        const int n = run >= 2 ? 2 : 1;
        tokens.push_back({n == 2 ? DateToken::kWeek : DateToken::kWeekday, n, ""});
        i += n;
        continue;
      }
      case 'q':
        tokens.push_back({DateToken::kQuarter, 1, ""});
        ++i;
        continue;
      case 'c':
        tokens.push_back({DateToken::kGeneral, 1, ""});
        ++i;
        continue;
      case 't':
        // Fewer than five "t" are plain text and fall through to the literal code below, one
        // character at a time.
        if (run >= 5) {
          tokens.push_back({DateToken::kLongTime, 5, ""});
          i += 5;
          continue;
        }
        break;
      default:
        break;
    }
    literal(std::string(1, c));
    ++i;
  }
  // "m" and "mm" are minutes right after an hour or right before a second.
  auto is_field = [](const DateToken& t) {
    // Literals and separators are skipped when looking for a neighbour, so in "h:mm" the hour is
    // found across the colon. An AM/PM marker counts as a field, so in "h ampm mm" it hides the
    // hour and "mm" stays a month.
    return t.kind != DateToken::kLiteral && t.kind != DateToken::kDateSep &&
           t.kind != DateToken::kTimeSep;
  };
  // In "mm/dd hh:mm" the first "mm" has no field before it and a day after it, so it stays a
  // month; the second follows the hour and becomes minutes. Three or four letters ask for a month
  // name and are left alone.
  for (size_t k = 0; k < tokens.size(); ++k) {
    if (tokens[k].kind != DateToken::kMonth || tokens[k].count > 2) continue;
    const DateToken* before = nullptr;
    for (size_t j = k; j-- > 0;) {
      if (is_field(tokens[j])) {
        before = &tokens[j];
        break;
      }
    }
    const DateToken* after = nullptr;
    for (size_t j = k + 1; j < tokens.size(); ++j) {
      if (is_field(tokens[j])) {
        after = &tokens[j];
        break;
      }
    }
    if ((before && before->kind == DateToken::kHour) ||
        (after && after->kind == DateToken::kSecond)) {
      tokens[k].kind = DateToken::kMinute;
    }
  }
  return tokens;
}

// Declared ahead because the fixed formats below call it and it calls them in turn.
std::string FormatDateTokens(Date date, const std::vector<DateToken>& tokens, const Locale& loc);

std::string FormatDatePattern(Date date, std::string_view pattern, const Locale& loc) {
  return FormatDateTokens(date, TokenizeDatePattern(pattern), loc);
}

// The locale's fixed formats, each read into tokens once: the watch loop formats the date of
// the item context on every pass.
std::string ShortDate(Date d, const Locale& loc) {
  // The list holds separator kinds rather than separator characters, so the same static tokens
  // serve whatever locale is passed.
  static const std::vector<DateToken> tokens = TokenizeDatePattern("m/d/yyyy");
  return FormatDateTokens(d, tokens, loc);
}
std::string LongDate(Date d, const Locale& loc) {
  static const std::vector<DateToken> tokens = TokenizeDatePattern("dddd, mmmm d, yyyy");
  return FormatDateTokens(d, tokens, loc);
}
std::string LongTime(Date d, const Locale& loc) {
  static const std::vector<DateToken> tokens = TokenizeDatePattern("h:nn:ss ampm");
  return FormatDateTokens(d, tokens, loc);
}

// Day 0 means "no date", so such a serial prints as a time alone: 0.5 gives noon, and 0 gives
// midnight rather than an empty text. On another day a midnight time is left out. The time test
// uses the split fields, which are rounded to whole seconds, so a stray fraction of a second does
// not bring the time back.
std::string GeneralDate(Date date, const Locale& loc) {
  const bool has_day = DateOnly(date).serial != 0;
  const DateParts p = SplitDate(date);
  const bool has_time = p.hour != 0 || p.minute != 0 || p.second != 0;
  if (!has_day) return LongTime(date, loc);
  if (!has_time) return ShortDate(date, loc);
  return ShortDate(date, loc) + " " + LongTime(date, loc);
}

std::string FormatDateTokens(Date date, const std::vector<DateToken>& tokens, const Locale& loc) {
  const DateParts p = SplitDate(date);
  bool twelve_hour = false;
  // The whole list is scanned first because the marker usually stands after the hour it affects.
  for (const DateToken& t : tokens) twelve_hour |= t.kind == DateToken::kAmPm;
  const int weekday = Weekday(date);
  std::string out;
  for (const DateToken& t : tokens) {
    switch (t.kind) {
      case DateToken::kLiteral:
        out += t.text;
        break;
      case DateToken::kDateSep:
        out += loc.date_separator;
        break;
      case DateToken::kTimeSep:
        out += loc.time_separator;
        break;
      case DateToken::kDay:
        switch (t.count) {
          case 1:
            out += std::to_string(p.day);
            break;
          case 2:
            out += TwoDigits(p.day);
            break;
          case 3:
            // Weekday counts from 1 for Sunday, the table from 0.
            out += std::string(kDayNames[weekday - 1]).substr(0, 3);
            break;
          case 4:
            out += kDayNames[weekday - 1];
            break;
          case 5:
            // This call and the other whole-format tokens cannot recurse without end, since the
            // fixed patterns contain no token that expands to another format. Keep it so when
            // changing those patterns.
            out += ShortDate(date, loc);
            break;
          default:
            out += LongDate(date, loc);
            break;
        }
        break;
      case DateToken::kMonth:
        switch (t.count) {
          case 1:
            out += std::to_string(p.month);
            break;
          case 2:
            out += TwoDigits(p.month);
            break;
          case 3:
            out += std::string(kMonthNames[p.month - 1]).substr(0, 3);
            break;
          default:
            out += kMonthNames[p.month - 1];
            break;
        }
        break;
      case DateToken::kYear:
        if (t.count == 4) {
          // The year is not padded, so the year 100 prints as three digits.
          out += std::to_string(p.year);
        } else if (t.count == 2) {
          out += TwoDigits(p.year % 100);
        } else {
          // 1 January differs from itself by 0, hence the added 1; 1 February gives 31 + 1 = 32.
          // DateOnly drops the time first, so the difference is a whole number of days.
          const Date jan1 = DateSerial(p.year, 1, 1);
          out += std::to_string(static_cast<int>(DateOnly(date).serial - jan1.serial) + 1);
        }
        break;
      case DateToken::kHour: {
        int h = p.hour;
        if (twelve_hour) {
          // Hour 0 and hour 12 both print as 12, and 13 prints as 1.
          h %= 12;
          if (h == 0) h = 12;
        }
        out += t.count == 2 ? TwoDigits(h) : std::to_string(h);
        break;
      }
      case DateToken::kMinute:
        out += t.count == 2 ? TwoDigits(p.minute) : std::to_string(p.minute);
        break;
      case DateToken::kSecond:
        out += t.count == 2 ? TwoDigits(p.second) : std::to_string(p.second);
        break;
      case DateToken::kAmPm: {
        const bool pm = p.hour >= 12;
        if (t.text.size() == 4) {  // "ampm": the locale's markers
          out += pm ? loc.pm : loc.am;
        } else if (t.text.size() == 3) {  // "A/P", "a/p"
          out += pm ? t.text[2] : t.text[0];
        } else {  // "AM/PM", "am/pm": in the letter case written
          out += pm ? t.text.substr(3, 2) : t.text.substr(0, 2);
        }
        break;
      }
      case DateToken::kWeekday:
        out += std::to_string(weekday);
        break;
      case DateToken::kWeek: {
        const Date jan1 = DateSerial(p.year, 1, 1);
        const int day_of_year = static_cast<int>(DateOnly(date).serial - jan1.serial);
        // Weeks start on Sunday and week 1 is the one holding 1 January, however short. In 1999
        // that day was a Friday (6): 2 January gives (1 + 6 - 1) / 7 + 1 = 1, and Sunday the 3rd
        // gives (2 + 6 - 1) / 7 + 1 = 2.
        out += std::to_string((day_of_year + Weekday(jan1) - 1) / 7 + 1);
        break;
      }
      case DateToken::kQuarter:
        // Integer division groups the months by three: March gives 2 / 3 + 1 = 1, April 3 / 3 + 1
        // = 2.
        out += std::to_string((p.month - 1) / 3 + 1);
        break;
      case DateToken::kGeneral:
        out += GeneralDate(date, loc);
        break;
      case DateToken::kLongTime:
        out += LongTime(date, loc);
        break;
    }
  }
  return out;
}

// Case and surrounding blanks do not matter. nullopt means the name is unknown, and FormatDate
// then reads the text as a pattern.
std::optional<std::string> NamedDateFormat(Date date, std::string_view name, const Locale& loc) {
  const std::string n = Trim(name);
  if (EqualsNoCase(n, "General Date")) return GeneralDate(date, loc);
  if (EqualsNoCase(n, "Long Date")) return LongDate(date, loc);
  if (EqualsNoCase(n, "Medium Date")) return FormatDatePattern(date, "dd-mmm-yy", loc);
  if (EqualsNoCase(n, "Short Date")) return ShortDate(date, loc);
  if (EqualsNoCase(n, "Long Time")) return LongTime(date, loc);
  if (EqualsNoCase(n, "Medium Time")) return FormatDatePattern(date, "h:nn ampm", loc);
  if (EqualsNoCase(n, "Short Time")) return FormatDatePattern(date, "hh:nn", loc);
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Number patterns.

// The decimal digits of a magnitude: digits with the decimal point after `point` of them
// (point may be <= 0 or beyond the digits), from 15 significant digits as VB keeps them.
struct Decimal {
  std::string digits;
  int point = 0;
};

// Takes a finite value that is not negative; callers strip the sign and turn away infinity and
// NaN, whose printed form has no exponent to find. 1234.5 gives digits "123450000000000" with
// point 4, and 0.05 gives "500000000000000" with point -1.
Decimal ToDecimal(double magnitude) {
  Decimal d;
  if (magnitude == 0) {
    d.digits = "0";
    d.point = 1;
    return d;
  }
  char buffer[64];
  // One digit before the point and 14 after it make the 15 significant digits.
  std::snprintf(buffer, sizeof buffer, "%.14e", magnitude);
  const std::string s = buffer;
  const size_t e = s.find('e');
  for (size_t i = 0; i < e; ++i) {
    if (s[i] != '.') d.digits += s[i];
  }
  d.point = std::stoi(s.substr(e + 1)) + 1;
  return d;
}

// Adds one unit in the last place of a digit string; returns true when it grew a digit
// ("99"->"100").
bool Increment(std::string& digits) {
  // Carries from the right: each 9 turns into 0 and the first other digit ends the work, so "199"
  // becomes "200". Only a string made up of nines gets past the loop and grows.
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] == '9') {
      digits[i] = '0';
    } else {
      ++digits[i];
      return false;
    }
  }
  digits.insert(digits.begin(), '1');
  return true;
}

// Integer and fraction digits of a magnitude rounded half away from zero to `decimals` places.
void RoundFixed(double magnitude, int decimals, std::string& integer, std::string& fraction) {
  // Rounding works on the decimal digits, not on the binary value. 2.675 is stored slightly below
  // that figure, but its 15 digits read 2.67500000000000, so two places give 2.68.
  const Decimal d = ToDecimal(magnitude);
  std::string all;  // digits with the point after `int_len` of them
  int int_len;
  if (d.point <= 0) {
    // Zeros after the point that the digits do not include are put back: 0.05 becomes "05..." with
    // no integer digits.
    all = std::string(static_cast<size_t>(-d.point), '0') + d.digits;
    int_len = 0;
  } else {
    all = d.digits;
    // Large numbers have fewer kept digits than integer places; 1e20 has 15 digits and point 21,
    // so six zeros are added.
    if (static_cast<int>(all.size()) < d.point) all.append(d.point - all.size(), '0');
    int_len = d.point;
  }
  const size_t keep = static_cast<size_t>(int_len + decimals);
  if (all.size() > keep) {
    const bool up = all[keep] >= '5';
    all.resize(keep);
    if (up) {
      // Nothing is kept when a value below 1 is rounded to no places. For 0.7 the dropped digit 7
      // rounds up, and the result is the single integer digit 1.
      if (all.empty()) {
        all = "1";
        ++int_len;
      } else if (Increment(all)) {
        // A carry that adds a digit moves the point along: 99.96 to one place keeps "999", which
        // grows to "1000", and with three integer digits reads 100.0.
        ++int_len;
      }
    }
  } else {
    all.append(keep - all.size(), '0');
  }
  integer = all.substr(0, int_len);
  fraction = all.substr(int_len);
  const size_t first = integer.find_first_not_of('0');
  // Leading zeros go, so a value below 1 has an empty integer part. FormatSection puts back as
  // many zeros as the pattern demands, which is how "#.##" can show .5 and "0.##" 0.5.
  integer = first == std::string::npos ? "" : integer.substr(first);
}

struct NumberItem {
  enum Kind { kLiteral, kDigit, kPoint, kComma, kPercent, kExponent } kind;
  std::string text;  // literal text, the digit ('0' or '#'), or the exponent's "E+" spelling
};

// Only the first "." before any exponent is the decimal point; later ones are literal, as are
// commas after the exponent. An "E" counts as an exponent only with a sign right behind it,
// otherwise it is literal too.
std::vector<NumberItem> ParseNumberSection(std::string_view p) {
  std::vector<NumberItem> items;
  bool point = false, exponent = false;
  for (size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '"') {
      const size_t end = p.find('"', i + 1);
      items.push_back(
          {NumberItem::kLiteral,
           std::string(p.substr(
               i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1))});
      // An unclosed quote has already taken the rest of the section.
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '\\') {
      if (i + 1 < p.size()) items.push_back({NumberItem::kLiteral, std::string(1, p[++i])});
    } else if (c == '0' || c == '#') {
      items.push_back({NumberItem::kDigit, std::string(1, c)});
    } else if (c == '.' && !point && !exponent) {
      point = true;
      items.push_back({NumberItem::kPoint, ""});
    } else if (c == ',' && !exponent) {
      items.push_back({NumberItem::kComma, ""});
    } else if (c == '%') {
      items.push_back({NumberItem::kPercent, ""});
    } else if ((c == 'E' || c == 'e') && !exponent && i + 1 < p.size() &&
               (p[i + 1] == '+' || p[i + 1] == '-')) {
      exponent = true;
      items.push_back({NumberItem::kExponent, std::string(p.substr(i, 2))});
      ++i;
    } else {
      items.push_back({NumberItem::kLiteral, std::string(1, c)});
    }
  }
  return items;
}

std::string GroupDigits(const std::string& digits, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in wherever the digits still to come are a multiple of three, but never in
    // front of the first: "1234567" becomes 1,234,567 and "123" stays as it is.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

// Formats a magnitude (>= 0) with one section; nonzero tells whether any shown digit is not 0.
std::string FormatSection(double magnitude, const std::vector<NumberItem>& items, const Locale& loc,
                          bool& nonzero) {
  // Placeholders of the integer part, the fraction and the exponent.
  std::vector<size_t> int_slots, frac_slots, exp_slots;
  bool has_point = false, grouping = false;
  int percent = 0, scale = 0;
  // Starts past the last item, so the comparisons with k hold for patterns without an exponent as
  // well.
  size_t exponent_at = items.size();
  for (size_t k = 0; k < items.size(); ++k) {
    const NumberItem& it = items[k];
    if (it.kind == NumberItem::kExponent) exponent_at = k;
    if (it.kind == NumberItem::kPoint) has_point = true;
    if (it.kind == NumberItem::kPercent) ++percent;
    if (it.kind != NumberItem::kDigit) continue;
    if (exponent_at < k) {
      exp_slots.push_back(k);
    } else if (has_point) {
      frac_slots.push_back(k);
    } else {
      int_slots.push_back(k);
    }
  }
  // A comma between integer placeholders groups thousands; commas right after the last integer
  // placeholder scale by a thousand each.
  for (size_t k = 0; k < items.size(); ++k) {
    // In "#,##0," the inner comma groups and the last one scales, so 1234567 becomes 1234.567 and
    // prints as 1,235. Commas in other places have no effect and are not written.
    if (items[k].kind != NumberItem::kComma || int_slots.empty()) continue;
    if (k > int_slots.front() && k < int_slots.back()) {
      grouping = true;
    } else if (k > int_slots.back() && k < exponent_at &&
               (frac_slots.empty() || k < frac_slots.front())) {
      bool point_before = false;
      for (size_t j = int_slots.back(); j < k; ++j) {
        point_before |= items[j].kind == NumberItem::kPoint;
      }
      if (!point_before) ++scale;
    }
  }
  // Percent and scaling come before rounding, so that the decimals apply to the figure shown:
  // 0.1234 under "0.0%" is 12.34 and prints as 12.3%.
  for (int i = 0; i < percent && std::isfinite(magnitude); ++i) magnitude *= 100;
  for (int i = 0; i < scale; ++i) magnitude /= 1000;
  if (!std::isfinite(magnitude)) {  // "%" on a huge number
    nonzero = true;
    return "Infinity";
  }

  const int decimals = static_cast<int>(frac_slots.size());
  // Fraction digits are compulsory up to the last "0" placeholder, so "0.#0" requires two and
  // "0.0#" one; trailing zeros beyond that are trimmed.
  size_t required_fraction = 0;
  for (size_t j = 0; j < frac_slots.size(); ++j) {
    if (items[frac_slots[j]].text == "0") required_fraction = j + 1;
  }
  // Integer digits are compulsory from the first "0" placeholder on: "#0#" requires two, so 5
  // prints as 05.
  size_t min_integer = 0;
  for (size_t j = 0; j < int_slots.size(); ++j) {
    if (items[int_slots[j]].text == "0") {
      min_integer = int_slots.size() - j;
      break;
    }
  }

  std::string integer, fraction;
  int exponent = 0;
  const bool scientific = exponent_at < items.size();
  if (scientific) {
    // The exponent is chosen so that the integer placeholders are filled. 12345 under "0.00E+00"
    // keeps three digits, "123", with exponent 5 - 1 = 4, and prints as 1.23E+04.
    const int int_places = std::max<int>(1, static_cast<int>(int_slots.size()));
    const int significant = int_places + decimals;
    const Decimal d = ToDecimal(magnitude);
    std::string digits = d.digits;
    // Zero is set apart because the formula would give it exponent -1 under two integer
    // placeholders.
    exponent = magnitude == 0 ? 0 : d.point - int_places;
    if (static_cast<int>(digits.size()) > significant) {
      const bool up = digits[significant] >= '5';
      digits.resize(significant);
      // A carry through all nines adds a digit, which is dropped again in favour of the exponent:
      // 9.996 goes from "999" to "1000", then to "100" with exponent 1, printing 1.00E+01.
      if (up && Increment(digits)) {
        digits.pop_back();
        ++exponent;
      }
    } else {
      digits.append(significant - digits.size(), '0');
    }
    integer = digits.substr(0, int_places);
    fraction = digits.substr(int_places);
    const size_t first = integer.find_first_not_of('0');
    integer = first == std::string::npos ? "" : integer.substr(first);
  } else {
    RoundFixed(magnitude, decimals, integer, fraction);
  }
  // Judged after rounding, so that FormatNumber can leave out the minus when only zeros are shown:
  // -0.001 under "0.00" prints as 0.00.
  nonzero = integer.find_first_not_of('0') != std::string::npos ||
            fraction.find_first_not_of('0') != std::string::npos;
  while (fraction.size() > required_fraction && fraction.back() == '0') fraction.pop_back();
  // Padding has to precede grouping so that the added zeros are grouped too: 5 under "0,000"
  // prints as 0,005.
  if (integer.size() < min_integer) integer.insert(0, min_integer - integer.size(), '0');

  std::string grouped = grouping ? GroupDigits(integer, loc.thousands_separator) : integer;
  std::string out;
  bool integer_written = false;
  size_t frac_index = 0, exp_index = 0;
  size_t int_index = 0;
  std::string exp_digits;
  if (scientific) {
    exp_digits = std::to_string(std::abs(exponent));
    size_t min_exp = 0;
    for (size_t j = 0; j < exp_slots.size(); ++j) {
      if (items[exp_slots[j]].text == "0") {
        min_exp = exp_slots.size() - j;
        break;
      }
    }
    // An exponent of 0 is shown only if the pattern has a "0" among its exponent placeholders.
    if (exp_digits == "0" && min_exp == 0) exp_digits.clear();
    if (exp_digits.size() < min_exp) exp_digits.insert(0, min_exp - exp_digits.size(), '0');
  }
  for (size_t k = 0; k < items.size(); ++k) {
    const NumberItem& it = items[k];
    switch (it.kind) {
      case NumberItem::kLiteral:
        out += it.text;
        break;
      case NumberItem::kComma:
        break;
      case NumberItem::kPercent:
        out += '%';
        break;
      case NumberItem::kPoint:
        // With no integer placeholder, as in ".00", no digit item would write the integer part, so
        // it goes out just before the point: 12.5 prints as 12.50.
        if (int_slots.empty() && !integer_written) {
          out += grouped;
          integer_written = true;
        }
        out += loc.decimal_separator;
        break;
      case NumberItem::kExponent:
        out += it.text[0];
        // A negative exponent shows its minus under both "E+" and "E-"; the plus appears only
        // under "E+".
        if (exponent < 0) {
          out += '-';
        } else if (it.text[1] == '+') {
          out += '+';
        }
        break;
      case NumberItem::kDigit:
        if (k > exponent_at) {
          // Exponent digits: the first placeholder takes any extra leading digits.
          const size_t slots = exp_slots.size();
          const size_t len = exp_digits.size();
          if (exp_index == 0 && len > slots) {
            out += exp_digits.substr(0, len - slots + 1);
          } else {
            // Digits are aligned to the right of the placeholders, and a negative index is an
            // unfilled "#" that prints nothing. With more digits than placeholders the unsigned
            // difference wraps, and the cast turns it into the negative offset needed: for "100"
            // in two places the second placeholder reads index 1 + 1 = 2.
            const long idx = static_cast<long>(exp_index) - static_cast<long>(slots - len);
            if (idx >= 0) out += exp_digits[idx];
          }
          ++exp_index;
        } else if (has_point && !frac_slots.empty() && k >= frac_slots.front()) {
          if (frac_index < fraction.size()) out += fraction[frac_index];
          ++frac_index;
        } else if (grouping) {
          // The first integer placeholder writes the whole grouped number and the others write
          // nothing, so literals placed between them follow the number.
          if (!integer_written) out += grouped;
          integer_written = true;
        } else {
          const size_t slots = int_slots.size();
          const size_t len = integer.size();
          // Here each placeholder takes its own digit, which lets literals stand between digits;
          // surplus leading digits go to the first. 12345 under "00-00" writes "12" at the first
          // placeholder and ends as 123-45.
          if (int_index == 0 && len > slots) {
            out += integer.substr(0, len - slots + 1);
          } else {
            const long idx = static_cast<long>(int_index) - static_cast<long>(slots - len);
            if (idx >= 0) out += integer[idx];
          }
          integer_written = true;
          ++int_index;
        }
        break;
    }
  }
  return out;
}

// A semicolon in quotes or behind a backslash does not split. Quotes and backslashes stay in the
// text because ParseNumberSection still has to read them. The result has at least one section,
// even for an empty pattern, so sections[0] is valid.
std::vector<std::string> SplitSections(std::string_view pattern) {
  std::vector<std::string> sections(1);
  bool quoted = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '\\' && i + 1 < pattern.size()) {
      sections.back() += c;
      sections.back() += pattern[++i];
      continue;
    }
    if (!quoted && c == ';') {
      sections.emplace_back();
      continue;
    }
    sections.back() += c;
  }
  return sections;
}

std::string NumberText(double number) { return Value(number).ToText(); }

std::optional<std::string> NamedNumberFormat(std::string_view name) {
  const std::string n = Trim(name);
  // The second section shows a negative amount in brackets in place of a minus: -1234.5 gives
  // ($1,234.50) with US separators. The dollar sign is part of the pattern and does not follow the
  // locale.
  if (EqualsNoCase(n, "Currency")) return "$#,##0.00;($#,##0.00)";
  if (EqualsNoCase(n, "Fixed")) return "0.00";
  if (EqualsNoCase(n, "Standard")) return "#,##0.00";
  if (EqualsNoCase(n, "Percent")) return "0.00%";
  if (EqualsNoCase(n, "Scientific")) return "0.00E+00";
  return std::nullopt;
}

bool IsNamedNumberFormat(std::string_view name) {
  const std::string n = Trim(name);
  return NamedNumberFormat(n).has_value() || EqualsNoCase(n, "General Number") ||
         EqualsNoCase(n, "Yes/No") || EqualsNoCase(n, "True/False") || EqualsNoCase(n, "On/Off");
}

bool IsNamedDateFormat(std::string_view name) {
  // Formats a default date just to see whether the name is known, which keeps the list of names in
  // one place.
  return NamedDateFormat(Date{}, name, Locale::UsEnglish()).has_value();
}

// A pattern is a number pattern when it has a digit placeholder outside quotes, or is a named
// number format; otherwise, when it has date or time tokens, a date pattern.
bool IsNumberPattern(std::string_view pattern) {
  // Named formats must be tested first: "Fixed" has no digit placeholder and would otherwise be
  // taken for a date pattern.
  if (IsNamedNumberFormat(pattern)) return true;
  if (IsNamedDateFormat(pattern)) return false;
  bool quoted = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '\\') {
      ++i;
    } else if (!quoted && (c == '0' || c == '#')) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string FormatDate(Date date, std::string_view pattern, const Locale& locale) {
  // Serials outside the calendar range, NaN included, stop here, because SplitDate would silently
  // turn them into the nearest end of the range.
  if (!IsDateInRange(date)) return "";
  if (pattern.empty()) return GeneralDate(date, locale);
  // Names go before patterns, since the letters of "Long Date" would otherwise be read as date
  // tokens.
  if (auto named = NamedDateFormat(date, pattern, locale)) return *named;
  return FormatDatePattern(date, pattern, locale);
}

std::string FormatNumber(double number, std::string_view pattern, const Locale& locale) {
  if (!std::isfinite(number)) return NumberText(number);
  const std::string name = Trim(pattern);
  if (pattern.empty() || EqualsNoCase(name, "General Number")) return NumberText(number);
  if (EqualsNoCase(name, "Yes/No")) return number != 0 ? "Yes" : "No";
  if (EqualsNoCase(name, "True/False")) return number != 0 ? "True" : "False";
  if (EqualsNoCase(name, "On/Off")) return number != 0 ? "On" : "Off";
  // Declared outside the block below because pattern becomes a view into it and is read
  // afterwards.
  std::string resolved;
  if (auto named = NamedNumberFormat(name)) {
    resolved = *named;
    pattern = resolved;
  }
  const std::vector<std::string> sections = SplitSections(pattern);
  const bool negative = number < 0;
  const double magnitude = std::fabs(number);
  bool nonzero = false;
  // A negative number with its own section gets no automatic minus; the section must show the sign
  // itself. If that section is missing or empty, the first one is used and the minus is added
  // below.
  if (negative && sections.size() >= 2 && !sections[1].empty()) {
    return FormatSection(magnitude, ParseNumberSection(sections[1]), locale, nonzero);
  }
  if (number == 0 && sections.size() >= 3 && !sections[2].empty()) {
    return FormatSection(0, ParseNumberSection(sections[2]), locale, nonzero);
  }
  std::string out = FormatSection(magnitude, ParseNumberSection(sections[0]), locale, nonzero);
  // The minus goes before everything, literals included: -5 under "$0" prints as -$5.
  if (negative && nonzero) out.insert(0, "-");
  return out;
}

std::string Format(const Value& value, std::string_view pattern, const Locale& locale) {
  if (pattern.empty()) return value.ToText();
  switch (value.kind()) {
    case Value::Kind::kEmpty:
    case Value::Kind::kNothing:
      return "";
    case Value::Kind::kDate: {
      const Date date{value.ToNumber()};
      // A date under a number pattern is formatted as its serial, and a number under a date
      // pattern is read as one, so 0.5 under "hh:nn" shows noon.
      if (IsNumberPattern(pattern)) return FormatNumber(date.serial, pattern, locale);
      return FormatDate(date, pattern, locale);
    }
    case Value::Kind::kNumber:
    case Value::Kind::kBoolean: {
      const double number = value.ToNumber();
      if (IsNumberPattern(pattern)) return FormatNumber(number, pattern, locale);
      return FormatDate(Date{number}, pattern, locale);
    }
    case Value::Kind::kText:
    case Value::Kind::kObject: {
      const std::string text = value.ToText();
      // A number is tried before a date, so text made only of digits counts as a serial. Text that
      // reads as neither comes back unchanged, whatever the pattern.
      if (auto number = ParseNumber(text)) {
        if (IsNumberPattern(pattern)) return FormatNumber(*number, pattern, locale);
        return FormatDate(Date{*number}, pattern, locale);
      }
      if (auto date = ParseDate(text)) {
        if (IsNumberPattern(pattern)) return FormatNumber(date->serial, pattern, locale);
        return FormatDate(*date, pattern, locale);
      }
      return text;
    }
  }
  return value.ToText();
}

}  // namespace quillora
