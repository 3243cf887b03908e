// Format patterns: dates and times, named formats, amounts, and how a value picks its pattern kind.
#include "common/format.h"

#include <gtest/gtest.h>

#include "common/dates.h"

namespace quillora {
namespace {

// Checks the text that patterns produce from dates, numbers and dynamic values. At turns fields
// into a Date for the tables, reading MakeDate's result without a check, so it must be given a day
// that exists. FormatDate and FormatNumber are tried directly, first with the default locale and
// then with German separators. The last test goes through Format, where the value and the pattern
// together decide which of the two kinds of formatting applies.
Date At(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
  return *MakeDate(DateParts{y, m, d, h, n, s});
}

struct DateCase {
  Date date;
  const char* pattern;
  const char* want;
};

// An m means minutes after an hour or before seconds and the month elsewhere, so hhmm gives 0930
// but mm/dd gives 12/22. An AM/PM marker anywhere in the pattern turns h into a 12-hour clock:
// 20:06 shows as 8 and 0:15 as 12. Token letters work in either case, but the slashed markers keep
// the case they are written in. Quotes and backslashes make letters literal.
TEST(FormatDate, PatternTokens) {
  const Date morning = At(2026, 12, 22, 9, 30, 5);
  const Date evening = At(1998, 9, 11, 20, 6, 0);
  const DateCase cases[] = {
      {evening, "m/d/yy h:mm ampm", "9/11/98 8:06 PM"},
      {morning, "hhmm", "0930"},
      {evening, "hhmm", "2006"},
      {morning, "yyyymmdd", "20261222"},
      {morning, "dddd, mmmm d, yyyy", "Tuesday, December 22, 2026"},
      {morning, "mmm yyyy", "Dec 2026"},
      {morning, "ddd. mmm. d", "Tue. Dec. 22"},
      {morning, "ddd. mmmm d", "Tue. December 22"},
      {morning, "ddd. m/d/yy", "Tue. 12/22/26"},
      {morning, "h:mm ampm", "9:30 AM"},
      {morning, "m/d/yy hh:mm", "12/22/26 09:30"},
      {evening, "m/d/yy hh:mm", "9/11/98 20:06"},
      {morning, "mm/dd", "12/22"},
      {At(2026, 3, 5), "mm/dd", "03/05"},
      {At(2026, 3, 5), "m-d-yy", "3-5-26"},
      {At(2026, 3, 5), "d dd m mm", "5 05 3 03"},
      {At(2005, 3, 5), "yy yyyy", "05 2005"},
      {morning, "mmmm", "December"},
      {morning, "yyyy", "2026"},
      {morning, "hh:nn:ss", "09:30:05"},
      {morning, "h:m:s", "9:30:5"},
      {morning, "mm:ss", "30:05"},  // minutes before seconds
      {morning, "yyyy-mm-dd hh:mm:ss", "2026-12-22 09:30:05"},
      {evening, "h AM/PM", "8 PM"},
      {evening, "h am/pm", "8 pm"},
      {evening, "h A/P", "8 P"},
      {morning, "h a/p", "9 a"},
      {morning, "H:MM AMPM", "9:30 AM"},
      {At(2026, 1, 1, 0, 15), "hh:mm ampm", "12:15 AM"},
      {At(2026, 1, 1, 12, 15), "h:mm ampm", "12:15 PM"},
      {At(2026, 1, 1, 0, 15), "hh:mm", "00:15"},
      {morning, "\"Due \"dddd", "Due Tuesday"},
      {morning, "\\d\\a\\y d", "day 22"},
      {morning, "DDDD D MMMM", "Tuesday 22 December"},
      {morning, "w ww q y", "3 52 4 356"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDate(c.date, c.pattern), c.want) << c.pattern;
  }
}

// Names match without regard to case. General Date leaves out a midnight time and leaves out the
// date on day 0. Serial 0 has both, so it shows 12:00:00 AM instead of nothing. An empty pattern
// behaves as General Date.
TEST(FormatDate, NamedFormats) {
  const Date morning = At(2026, 12, 22, 9, 30, 5);
  const DateCase cases[] = {
      {morning, "Short Date", "12/22/2026"},
      {morning, "Medium Time", "9:30 AM"},
      {At(2026, 12, 22, 21, 5), "medium time", "9:05 PM"},
      {morning, "Long Date", "Tuesday, December 22, 2026"},
      {morning, "Medium Date", "22-Dec-26"},
      {morning, "Short Time", "09:30"},
      {At(2026, 12, 22, 21, 5), "Short Time", "21:05"},
      {morning, "Long Time", "9:30:05 AM"},
      {morning, "General Date", "12/22/2026 9:30:05 AM"},
      {At(2026, 12, 22), "General Date", "12/22/2026"},
      {Date{0.75}, "General Date", "6:00:00 PM"},
      {Date{0}, "General Date", "12:00:00 AM"},
      {morning, "", "12/22/2026 9:30:05 AM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDate(c.date, c.pattern), c.want) << c.pattern;
  }
}

TEST(FormatDate, SeparatorsAndMarkersComeFromTheLocale) {
  Locale german;
  german.date_separator = ".";
  german.time_separator = ".";
  german.am = "vorm.";
  german.pm = "nachm.";
  const Date d = At(2026, 12, 22, 21, 5);
  // The / and : in a pattern stand for the locale's separators and are not copied through.
  EXPECT_EQ(FormatDate(d, "m/d/yy hh:mm", german), "12.22.26 21.05");
  EXPECT_EQ(FormatDate(d, "h:mm ampm", german), "9.05 nachm.");
  EXPECT_EQ(FormatDate(d, "\"/\"d", german), "/22");  // a quoted separator stays as written
}

struct NumberCase {
  double number;
  const char* pattern;
  const char* want;
};

// A second section formats negatives and supplies its own sign, so -5 gives (5.00), and a third
// takes zero. A comma after the last digit divides by a thousand: 1234567 becomes 1234.567, shown
// as 1,235. Rounding may lengthen the number, so 99999 under 0.0E+0 goes from 9.9999 to 10.0 and
// is rescaled to 1.0E+5. Extra whole digits are never cut: 1234 under 000 stays 1234.
TEST(FormatNumber, Placeholders) {
  const NumberCase cases[] = {
      {1234.5, "$#,###,##0.00", "$1,234.50"},
      {0, "$#,###,##0.00", "$0.00"},
      {0.3, "$#,###,##0.00", "$0.30"},
      {1234567.891, "$#,###,##0.00", "$1,234,567.89"},
      {123456789012.0, "$#,###,##0.00", "$123,456,789,012.00"},
      {-1234.5, "$#,###,##0.00", "-$1,234.50"},
      {0.005, "$#,###,##0.00", "$0.01"},  // half away from zero
      {1.005, "$#,###,##0.00", "$1.01"},  // decided on the decimal digits, not the binary ones
      {2.675, "0.00", "2.68"},
      {7, "000", "007"},
      {1234, "000", "1234"},
      {12.4, "######0 K", "12 K"},
      {12.5, "######0 K", "13 K"},
      {-2.5, "######0 K", "-3 K"},
      {0, "######0 K", "0 K"},
      {12345678, "######0 K", "12345678 K"},
      {0.4, "######0 K", "0 K"},
      {-0.001, "0.00", "0.00"},  // no sign on a value that rounds to zero
      {0.5, "#.##", ".5"},
      {1234567, "#,##0", "1,234,567"},
      {999.999, "#,##0.00", "1,000.00"},
      {0.256, "0%", "26%"},
      {1234567, "#,##0,", "1,235"},
      {5, "0.00;(0.00)", "5.00"},
      {-5, "0.00;(0.00)", "(5.00)"},
      {0, "0;-0;\"zero\"", "zero"},
      {12345, "0.00E+00", "1.23E+04"},
      {0.00012, "0.00E+00", "1.20E-04"},
      {99999, "0.0E+0", "1.0E+5"},
      {42, "\"No. \"0", "No. 42"},
      {5, "\\#0", "#5"},
      {1234.5, "Standard", "1,234.50"},
      {-1234.5, "Currency", "($1,234.50)"},
      {0.5, "Percent", "50.00%"},
      {2.5, "General Number", "2.5"},
      {3, "Fixed", "3.00"},
      {0, "Yes/No", "No"},
      {1e308, "0%", "Infinity"},  // overflows once scaled by the percent sign
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatNumber(c.number, c.pattern), c.want) << c.number << " " << c.pattern;
  }
}

TEST(FormatNumber, SeparatorsComeFromTheLocale) {
  Locale german;
  german.decimal_separator = ",";
  german.thousands_separator = ".";
  // In the pattern the comma and point keep their fixed roles whatever the locale; only the output
  // takes the German characters.
  EXPECT_EQ(FormatNumber(1234567.5, "$#,###,##0.00", german), "$1.234.567,50");
}

TEST(Format, TheValueAndThePatternDecideTheKind) {
  const Date d = At(2026, 12, 22, 9, 30);
  EXPECT_EQ(Format(Value(d), "Short Date"), "12/22/2026");
  EXPECT_EQ(Format(Value(d), "h:mm ampm"), "9:30 AM");
  EXPECT_EQ(Format(Value(d.serial), "mmmm d"), "December 22");  // a number as a serial
  EXPECT_EQ(Format(Value(1234.5), "$#,###,##0.00"), "$1,234.50");
  EXPECT_EQ(Format(Value("1234.5"), "$#,###,##0.00"), "$1,234.50");  // a text that is a number
  // Grouping commas in a text do not stop it from counting as a number.
  EXPECT_EQ(Format(Value("1,234.5"), "#,##0.00"), "1,234.50");
  EXPECT_EQ(Format(Value("12/22/2026"), "mmmm d"), "December 22");  // a text that is a date
  EXPECT_EQ(Format(Value("Today"), "mmmm d"), "Today");             // neither: as it is
  // An empty value gives empty text, not the 0.00 that a zero would give.
  EXPECT_EQ(Format(Value(), "0.00"), "");
  EXPECT_EQ(Format(Value(2.5), ""), "2.5");
  EXPECT_EQ(Format(Value(d), ""), "12/22/2026 9:30:00 AM");
  // True converts to the number -1, so a digit pattern shows it with a sign.
  EXPECT_EQ(Format(Value(true), "0"), "-1");
  // A number too large to be a date is no date.
  EXPECT_EQ(Format(Value(1e12), "mmmm d"), "");
  // The limit belongs to the date conversion: the same value, far above the last serial 2958465,
  // formats normally under a digit pattern.
  EXPECT_EQ(Format(Value(1e12), "0"), "1000000000000");
  EXPECT_FALSE(Value(1e12).ToDate().has_value());
}

}  // namespace
}  // namespace quillora
