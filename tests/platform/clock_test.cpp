// The program clock: a start time and speed from QUILLORA_CLOCK, the real local clock otherwise.
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <thread>

#include "platform/local_time.h"

namespace quillora::platform {
namespace {

// Dates here count days, so tolerances given in seconds are multiplied by this.
constexpr double kSecond = 1.0 / 86400;
// 2026-12-21 09:29:50 as an Automation date.
constexpr double kStart = 46377 + (9 * 3600 + 29 * 60 + 50) * kSecond;

// Fixes the time zone at five hours behind UTC with no daylight saving, so the expected dates do
// not depend on the machine. TearDown restores the environment before it calls ResetClock, so a
// later reading finds neither the test's clock nor its zone.
class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A std::string cannot be built from a null pointer, so an unset TZ is saved as an empty
    // string.
    saved_tz_ = getenv("TZ") ? getenv("TZ") : "";
    setenv("TZ", "EST5", 1);
  }
  void TearDown() override {
    unsetenv("QUILLORA_CLOCK");
    if (saved_tz_.empty())
      unsetenv("TZ");
    else
      setenv("TZ", saved_tz_.c_str(), 1);
    ResetClock();
  }
  // The setting is read once and then kept, so changing the variable does nothing without the
  // reset.
  void Start(const char* value) {
    setenv("QUILLORA_CLOCK", value, 1);
    ResetClock();
  }
  std::string saved_tz_;
};

double RealNow() { return LocalDate(std::time(nullptr)).serial; }

TEST_F(ClockTest, StartsAtTheGivenLocalTime) {
  struct Row {
    const char* value;
    double serial;
  } rows[] = {
      {"2026-12-21T09:29:50", kStart},
      {"2026-12-21 09:29:50", kStart},
      {"2026-12-21T09:29", kStart - 50 * kSecond},
      {"2026-12-21", 46377},
      {"2026-12-21T09:29:50.5", kStart + 0.5 * kSecond},
      {"2026-12-21T09:29:50,1", kStart},
      {"2026-12-21T14:29:50Z", kStart},       // UTC, shown in local time (five hours behind)
      {"2026-12-21T15:29:50+01:00", kStart},  // another zone, the same moment
      {"2024-02-29T00:00:00", 45351},
  };
  for (const auto& row : rows) {
    Start(row.value);
    EXPECT_NEAR(Now().serial, row.serial, 2 * kSecond) << row.value;
    EXPECT_DOUBLE_EQ(ClockScale(), 1) << row.value;
  }
  // The ends of the accepted range.
  Start("1900-01-01T00:00:00,1000000");
  // 1900-01-01 is day 2. At a million times real speed the tolerance of one day is used up in 86
  // ms, so this reading must follow Start directly.
  EXPECT_NEAR(Now().serial, 2, 1);
  EXPECT_DOUBLE_EQ(ClockScale(), 1e6);
  Start("9999-12-31,0.001");
  EXPECT_NEAR(Now().serial, 2958465, 1e-3);
  Start("2026-12-21T09:29:50");
  EXPECT_NEAR(Timer(), 9 * 3600 + 29 * 60 + 50, 2);
}

TEST_F(ClockTest, MalformedClockIsSaidOnceAndTheRealClockUsed) {
  for (const char* value :
       {"tomorrow", "2026-13-01", "2026-02-30T10:00", "2026-12-21T25:00", "2026-12-21T09:29:50,0",
        "2026-12-21T09:29:50,-2", ",60", "2026-12-21T09:29:50,fast", "2026-12-21T09:29:50 PST",
        // Before, these were taken and gave wrong dates in the script log.
        "0001-01-01T00:00:00", "1899-12-29", "2026-12-21T09:29:50,1e308", "2026-12-21,1e-300",
        "2026-12-21,inf", "2026-12-21,nan"}) {
    testing::internal::CaptureStderr();
    Start(value);
    double now = Now().serial;
    // The second reading meets the same bad value and must stay silent, yet the next value in the
    // loop must be reported again. What was already said is thus remembered across ResetClock, but
    // a different value gets its own message.
    ResetClock();
    Now();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NEAR(now, RealNow(), 5 * kSecond) << value;
    EXPECT_DOUBLE_EQ(ClockScale(), 1) << value;
    size_t first = said.find("QUILLORA_CLOCK");
    EXPECT_NE(first, std::string::npos) << value;
    EXPECT_EQ(said.find("QUILLORA_CLOCK", first + 1), std::string::npos) << "said once: " << said;
  }
}

TEST_F(ClockTest, RealClockIsLocalTime) {
  unsetenv("QUILLORA_CLOCK");
  ResetClock();
  EXPECT_DOUBLE_EQ(ClockScale(), 1);
  double est = Now().serial;
  // There is no ResetClock here: the zone must be looked up again at the next reading, which then
  // lies 5/24 of a day ahead.
  setenv("TZ", "UTC0", 1);
  double utc = Now().serial;
  EXPECT_NEAR(utc - est, 5.0 / 24, 5 * kSecond) << "the time zone is respected";
  EXPECT_NEAR(utc, RealNow(), 5 * kSecond);
}

TEST_F(ClockTest, ScaledClockRunsFasterAndSleepsShrink) {
  Start("2026-12-21T09:29:50,600");
  EXPECT_DOUBLE_EQ(ClockScale(), 600);
  // Real time is taken before the first program reading and again after the last, so it encloses
  // both and the upper bound holds however long the thread is delayed.
  auto real_before = std::chrono::steady_clock::now();
  double before = Now().serial;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  double after = Now().serial;
  double real =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - real_before).count();
  // 50 ms real are at least 30 s of program time, and never more than 600 x the real time.
  EXPECT_GE((after - before) / kSecond, 30 - 1e-3);
  EXPECT_LE((after - before) / kSecond, real * 600 + 1e-3);

  double start = Now().serial;
  Sleep(60);  // a tenth of a second of real time
  EXPECT_GE((Now().serial - start) / kSecond, 60 - 1e-3);
  // No expectation follows these calls; what counts is that zero, negative and NaN lengths return
  // at all.
  Sleep(0);
  Sleep(-5);
  Sleep(std::nan(""));
}

TEST_F(ClockTest, ResetClockRereadsTheSetting) {
  Start("2026-12-21T09:29:50");
  EXPECT_NEAR(Now().serial, kStart, 2 * kSecond);
  setenv("QUILLORA_CLOCK", "1999-03-15T21:42:00,2", 1);
  EXPECT_NEAR(Now().serial, kStart, 2 * kSecond) << "read once until reset";
  ResetClock();
  // 21:42 is 21.7 hours. At double speed the tolerance of two seconds allows one second of real
  // time.
  EXPECT_NEAR(Now().serial, 36234 + 21.7 / 24, 2 * kSecond);
  EXPECT_DOUBLE_EQ(ClockScale(), 2);
}

}  // namespace
}  // namespace quillora::platform
