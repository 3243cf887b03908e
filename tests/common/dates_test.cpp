// Automation dates: serials and calendar fields, folding, weekdays and reading dates from text.
#include "common/dates.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillora {
namespace {

// Pins down how a date becomes a number and back: the whole part counts days from 30 December 1899
// and the fraction is the time of day. The first half builds serials from calendar fields, splits
// them again, and checks arithmetic, rounding, range limits, folding and weekdays. The second half
// parses text and mostly judges the result by splitting it into fields, so it leans on the
// conversions proved above it. Most tests walk a table of cases, and no test leaves state for
// another.
struct SerialCase {
  DateParts parts;
  double serial;
};

TEST(Dates, SerialsAndPartsAgreeBothWays) {
  const SerialCase cases[] = {
      {{1899, 12, 30}, 0},
      {{1899, 12, 31}, 1},
      {{1900, 1, 1}, 2},
      {{1900, 2, 28}, 60},
      {{1900, 3, 1}, 61},  // 1900 is no leap year here, unlike a spreadsheet's serials
      {{1998, 12, 24, 9, 42, 0}, 36153 + (9 * 60 + 42) / 1440.0},
      {{2000, 2, 29}, 36585},
      {{2026, 12, 22, 12, 0, 0}, 46378.5},
      {{1899, 12, 29, 6, 0, 0}, -1.25},  // before the epoch the time fraction stays positive
      {{1899, 12, 28, 18, 0, 0}, -2.75},
      {{100, 1, 1}, -657434},
      {{9999, 12, 31, 23, 59, 59}, 2958465 + 86399 / 86400.0},
      {{4501, 1, 1}, 949998},
  };
  // The serial is compared within 1e-9 of a day, far finer than one second (about 1.2e-5), while
  // the fields must match exactly. The row for 24 December 1998 at 9:42 expects 36153 plus 582
  // minutes out of 1440.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    const auto made = MakeDate(c.parts);
    // This has to stop the test, since the next line reads through the optional.
    ASSERT_TRUE(made.has_value());
    EXPECT_NEAR(made->serial, c.serial, 1e-9);
    EXPECT_EQ(SplitDate(Date{c.serial}), c.parts);
  }
}

TEST(Dates, NegativeFractionsBeforeTheEpoch) {
  // -0.5 and 0.5 are both noon of 30 December 1899.
  EXPECT_EQ(SplitDate(Date{-0.5}), (DateParts{1899, 12, 30, 12, 0, 0}));
  // The day is found by cutting toward zero: -1.25 is day -1 with 0.25 of a day, 6:00 on 29
  // December. Rounding down would give -2, a day too early.
  EXPECT_EQ(DateOnly(Date{-1.25}).serial, -1);
  EXPECT_DOUBLE_EQ(TimeOnly(Date{-1.25}).serial, 0.25);
  // Adding time walks across the epoch on the calendar, not on the raw serial.
  EXPECT_DOUBLE_EQ(AddSeconds(Date{-1.25}, 18 * 3600.0).serial, 0);
  // Plain addition would give -0.75, which reads as 18:00 on 30 December. One day before 6:00 on
  // the 30th is 6:00 on the 29th, hence -1.25.
  EXPECT_DOUBLE_EQ(AddDays(Date{0.25}, -1).serial, -1.25);
  // From 18:00 on 29 December, two days on is 18:00 on the 31st, 1.75, where the raw sum would be
  // 0.25.
  EXPECT_DOUBLE_EQ(AddDays(Date{-1.75}, 2).serial, 1.75);
}

TEST(Dates, SplitRoundsToTheNearestSecond) {
  // 0.2 seconds before midnight rounds up to a full 86400 seconds. The carry must reach the day,
  // giving 25 December at 0:00 and not an hour of 24.
  const double almost_midnight = 36153 + (86400 - 0.2) / 86400.0;
  EXPECT_EQ(SplitDate(Date{almost_midnight}), (DateParts{1998, 12, 25, 0, 0, 0}));
  EXPECT_EQ(SplitDate(Date{36153 + 30.6 / 86400}), (DateParts{1998, 12, 24, 0, 0, 31}));
}

TEST(Dates, TheRangeRunsFromYear100ToYear9999) {
  EXPECT_TRUE(IsDateInRange(Date{-657434}));
  // The value is below -657434 yet still in range, because its whole part is the first day and .99
  // only the time. A plain comparison with the lowest serial would refuse it.
  EXPECT_TRUE(IsDateInRange(Date{-657434.99}));  // 1 January 100, late in the day
  EXPECT_FALSE(IsDateInRange(Date{-657435}));
  EXPECT_TRUE(IsDateInRange(Date{2958465.99}));
  EXPECT_FALSE(IsDateInRange(Date{2958466}));
  // NaN compares false with everything, so a check that only looks for values below the start or
  // above the end would let it through.
  EXPECT_FALSE(IsDateInRange(Date{NAN}));
  EXPECT_FALSE(IsDateInRange(Date{INFINITY}));
  // Out of range is taken as the nearest end, never as garbage fields.
  EXPECT_EQ(SplitDate(Date{1e300}), (DateParts{9999, 12, 31, 23, 59, 59}));
  // The low end is the first midnight of the range, while the high end above is the last second of
  // its day.
  EXPECT_EQ(SplitDate(Date{-1e300}), (DateParts{100, 1, 1}));
}

// MakeDate takes fields literally and returns nothing for an impossible one, unlike DateSerial
// below. The rows sit just past each limit: hour 24, minute 60, second 60, years 99 and 10000, and
// 29 February in 1900 and 2100, which divide by 100 but not by 400.
TEST(Dates, MakeDateRefusesWhatDoesNotExist) {
  const DateParts bad[] = {
      {1999, 13, 1},       {1999, 0, 1},           {1999, 2, 29}, {1900, 2, 29},
      {2100, 2, 29},       {2000, 4, 31},          {2000, 1, 0},  {2000, 1, 1, 24, 0},
      {2000, 1, 1, 0, 60}, {2000, 1, 1, 0, 0, 60}, {99, 1, 1},    {10000, 1, 1},
  };
  for (const auto& p : bad) {
    EXPECT_FALSE(MakeDate(p).has_value()) << p.year << "-" << p.month << "-" << p.day;
  }
  EXPECT_TRUE(MakeDate({2024, 2, 29}).has_value());
  EXPECT_TRUE(MakeDate({2000, 2, 29}).has_value());
}

// Fields out of range carry into the next larger one instead of failing. Month 0 is December of
// the year before, and day 0 is the last day of the previous month, so 0 March gives 29 February
// in 2000 but 28 in 2001. Minute -1 borrows through the hour and day to 23:59 on 31 December 1999.
TEST(Dates, DateSerialFoldsOverflowingFields) {
  struct Case {
    int y, m, d, h, n, s;
    DateParts want;
  } cases[] = {
      {1999, 13, 1, 0, 0, 0, {2000, 1, 1}},
      {2000, 0, 1, 0, 0, 0, {1999, 12, 1}},
      {2000, -1, 15, 0, 0, 0, {1999, 11, 15}},
      {2000, 3, 0, 0, 0, 0, {2000, 2, 29}},
      {2001, 3, 0, 0, 0, 0, {2001, 2, 28}},
      {2000, 1, 32, 0, 0, 0, {2000, 2, 1}},
      {2000, 1, 1, 25, 0, 0, {2000, 1, 2, 1, 0, 0}},
      {2000, 1, 1, 0, -1, 0, {1999, 12, 31, 23, 59, 0}},
      {2000, 1, 1, 0, 0, 90, {2000, 1, 1, 0, 1, 30}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitDate(DateSerial(c.y, c.m, c.d, c.h, c.n, c.s)), c.want)
        << c.y << " " << c.m << " " << c.d << " " << c.h << " " << c.n << " " << c.s;
  }
}

TEST(Dates, WeekdaysCountFromSunday) {
  EXPECT_EQ(Weekday(Date{0}), 7);  // 30 December 1899 was a Saturday
  EXPECT_EQ(Weekday(Date{1}), 1);
  EXPECT_EQ(Weekday(Date{46378.75}), 3);  // 22 December 2026, a Tuesday
  // Day -1 is a Friday. Rounding -1.25 down to -2 would report Thursday, 5.
  EXPECT_EQ(Weekday(Date{-1.25}), 6);
  EXPECT_EQ(Weekday(NoDate()), 7);
}

TEST(Dates, NoDateIsFirstOfJanuary4501AtAnyTime) {
  EXPECT_EQ(NoDate().serial, 949998);
  EXPECT_TRUE(IsNoDate(NoDate()));
  EXPECT_TRUE(IsNoDate(Date{949998.5}));
  // Only the whole day counts, so late evening on the day before is still an ordinary date.
  EXPECT_FALSE(IsNoDate(Date{949997.99}));
  EXPECT_FALSE(IsNoDate(Date{0}));
}

// ---------------------------------------------------------------------------------------------

struct ParseCase {
  const char* text;
  DateParts want;
  // Set for texts without a date, which land on day 0, 30 December 1899.
  bool time_only = false;
};

TEST(ParseDate, ReadsTheFormsUsersAndTheClientWrite) {
  const ParseCase cases[] = {
      {"12/24/98", {1998, 12, 24}},
      {"12/24/1998", {1998, 12, 24}},
      {"1/2/05", {2005, 1, 2}},
      {"3/15/99 9:42", {1999, 3, 15, 9, 42, 0}},
      {"3/15/1999 9:42:10 PM", {1999, 3, 15, 21, 42, 10}},
      {"12/22/2026 09:30", {2026, 12, 22, 9, 30, 0}},
      {"12/22/2026 12:00 AM", {2026, 12, 22, 0, 0, 0}},
      {"12/22/2026 12:15 pm", {2026, 12, 22, 12, 15, 0}},
      {"12-22-2026", {2026, 12, 22}},
      {"March 15, 1999", {1999, 3, 15}},
      {"Mar 15 1999", {1999, 3, 15}},
      {"15 March 1999", {1999, 3, 15}},
      {"15 Mar 1999", {1999, 3, 15}},
      {"15-Mar-99", {1999, 3, 15}},
      {"Dec. 22, 2026", {2026, 12, 22}},
      {"Sept 1, 2026", {2026, 9, 1}},
      {"March 1999", {1999, 3, 1}},
      {"Tue. December 22, 2026", {2026, 12, 22}},
      {"Tuesday, December 22, 2026", {2026, 12, 22}},
      {"TUESDAY, DECEMBER 22, 2026 9:30 AM", {2026, 12, 22, 9, 30, 0}},
      {"2026-12-22", {2026, 12, 22}},
      {"2026-12-22T09:30:00", {2026, 12, 22, 9, 30, 0}},
      {"2026-12-22T09:30:00.250", {2026, 12, 22, 9, 30, 0}},
      {"2026-12-22 09:30", {2026, 12, 22, 9, 30, 0}},
      {"1998/12/24", {1998, 12, 24}},
      {"  12/24/98  ", {1998, 12, 24}},
      {"9:30 12/24/98", {1998, 12, 24, 9, 30, 0}},
      {"2/29/2000", {2000, 2, 29}},
      {"1/1/00", {2000, 1, 1}},
      {"1/1/29", {2029, 1, 1}},
      {"1/1/30", {1930, 1, 1}},
      {"1/1/99", {1999, 1, 1}},
      {"9:30 AM", {1899, 12, 30, 9, 30, 0}, true},
      {"9:30am", {1899, 12, 30, 9, 30, 0}, true},
      {"9 PM", {1899, 12, 30, 21, 0, 0}, true},
      {"21:05", {1899, 12, 30, 21, 5, 0}, true},
      {"0:00", {1899, 12, 30, 0, 0, 0}, true},
      {"23:59:59", {1899, 12, 30, 23, 59, 59}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto date = ParseDate(c.text);
    ASSERT_TRUE(date.has_value());
    EXPECT_TRUE(IsDate(c.text));
    EXPECT_EQ(SplitDate(*date), c.want);
    if (c.time_only) {
      // With day 0 the serial is nothing but the time fraction, so it stays below 1.
      EXPECT_LT(date->serial, 1);
    }
  }
}

// A lone number is no date, even 0930, and 13/1/99 is not reread with the day first. Mixed or
// doubled separators, a second time and leftover text all refuse the whole input. The eleven-digit
// number does not fit a 32-bit int and must be refused, not wrapped into some year.
TEST(ParseDate, RefusesTextsThatAreNoDate) {
  const char* const cases[] = {
      "",
      "   ",
      "abc 12",
      "12",
      "1999",
      "March",
      "13/40/99",
      "13/1/99",
      "2/30/2000",
      "2/29/1900",
      "12/24/98 25:00",
      "12/24/98 9:60",
      "13:00 PM",
      "9:30 XM",
      "12/24/98 extra",
      "Tuesday",
      "12//24/98",
      "-12/24/98",
      "12/24-98",
      "12/24/98/",
      "1.5",
      "&H1F",
      "0930",
      "12:",
      ":30",
      "1/2/3/4",
      "Mar Apr 1999",
      "12/24/98 9:30 9:45",
      "\xff\xfe",
      "99999999999/1/1",
      "12/24/1998Z",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(ParseDate(text).has_value()) << '"' << text << '"';
    EXPECT_FALSE(IsDate(text)) << '"' << text << '"';
  }
}

TEST(ParseDate, AYearlessDateNeedsTheYearItFallsIn) {
  EXPECT_FALSE(ParseDate("12/24").has_value());
  EXPECT_FALSE(ParseDate("March 15").has_value());
  EXPECT_EQ(SplitDate(*ParseDate("12/24", 2026)), (DateParts{2026, 12, 24}));
  EXPECT_EQ(SplitDate(*ParseDate("March 15", 2026)), (DateParts{2026, 3, 15}));
  EXPECT_EQ(SplitDate(*ParseDate("15 Mar 9:30", 2026)), (DateParts{2026, 3, 15, 9, 30, 0}));
  // A year in the text wins.
  EXPECT_EQ(SplitDate(*ParseDate("12/24/98", 2026)), (DateParts{1998, 12, 24}));
  // The supplied year fills a gap but does not relax the check on the day.
  EXPECT_FALSE(ParseDate("2/30", 2026).has_value());
}

TEST(ParseDate, CompareFilterDatesThroughSerials) {
  // How a filter such as [Start] >= "12/22/2026 12:00 AM" compares.
  const double midnight = ParseDate("12/22/2026 12:00 AM")->serial;
  // Exact equality holds because 12:00 AM adds no fraction: both texts give the whole serial
  // 46378.
  EXPECT_EQ(midnight, ParseDate("2026-12-22")->serial);
  EXPECT_LT(midnight, ParseDate("12/22/2026 09:30")->serial);
  EXPECT_GT(midnight, ParseDate("12/21/2026 11:59 PM")->serial);
}

}  // namespace
}  // namespace quillora
