// The program clock: real local time, or a clock started at QUILLORA_CLOCK's time and sped up.
//
// The started clock is anchored when it is first read (by Now, Timer, Sleep or ClockScale) and
// from then on shows START + real elapsed time x SCALE; Sleep waits the program time divided by
// SCALE. Elapsed time is measured on the monotonic clock, so changes of the system time do not
// move it.
#include "platform/clock.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "platform/local_time.h"

namespace quillora::platform {
namespace {

// Days from 1 March of year 0 style civil counting (proleptic Gregorian), relative to 1970-01-01.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly count digits at text[pos].
std::optional<int> Digits(const std::string& text, size_t& pos, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i, ++pos) {
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return std::nullopt;
    value = value * 10 + (text[pos] - '0');
  }
  return value;
}

// The range the clock accepts: dates the program can show and count with (an Automation date
// holds years 100 to 9999, a two-digit year of the script log reads from 1900 on), and speeds
// at which a program second is neither endless nor nothing.
constexpr int kFirstYear = 1900, kLastYear = 9999;
constexpr double kSlowestScale = 0.001, kFastestScale = 1e6;

// START: "YYYY-MM-DD", optionally "T" (or a blank) and "hh:mm", ":ss", ".fff", then optionally
// "Z" or "+hh:mm" / "-hh:mm" (converted to local time). nullopt when it is not such a time.
std::optional<Date> ParseStart(const std::string& text) {
  size_t pos = 0;
  auto year = Digits(text, pos, 4);
  if (!year || pos >= text.size() || text[pos++] != '-') return std::nullopt;
  if (*year < kFirstYear || *year > kLastYear) return std::nullopt;
  auto month = Digits(text, pos, 2);
  if (!month || pos >= text.size() || text[pos++] != '-') return std::nullopt;
  auto day = Digits(text, pos, 2);
  if (!day || *month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(*year, *month))
    return std::nullopt;
  int hour = 0, minute = 0;
  double second = 0;
  if (pos < text.size() && (text[pos] == 'T' || text[pos] == 't' || text[pos] == ' ')) {
    ++pos;
    auto h = Digits(text, pos, 2);
    if (!h || pos >= text.size() || text[pos++] != ':') return std::nullopt;
    auto m = Digits(text, pos, 2);
    if (!m || *h > 23 || *m > 59) return std::nullopt;
    hour = *h, minute = *m;
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      auto s = Digits(text, pos, 2);
      if (!s || *s > 59) return std::nullopt;
      second = *s;
      if (pos < text.size() && text[pos] == '.') {
        ++pos;
        double scale = 0.1;
        size_t first = pos;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, scale /= 10)
          second += (text[pos] - '0') * scale;
        if (pos == first) return std::nullopt;
      }
    }
  }
  if (pos == text.size()) return Date{CalendarSerial(*year, *month, *day, hour, minute, second)};
  // A time with a zone is a moment: shown in local time.
  long long offset = 0;
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    int sign = text[pos++] == '-' ? -1 : 1;
    auto oh = Digits(text, pos, 2);
    if (!oh || *oh > 23) return std::nullopt;
    int om = 0;
    if (pos < text.size()) {
      if (text[pos] == ':') ++pos;
      auto m = Digits(text, pos, 2);
      if (!m || *m > 59) return std::nullopt;
      om = *m;
    }
    offset = sign * (*oh * 3600LL + om * 60LL);
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  double whole = std::floor(second);
  long long epoch = DaysFromCivil(*year, *month, *day) * 86400LL + hour * 3600LL + minute * 60LL +
                    static_cast<long long>(whole) - offset;
  return LocalDate(static_cast<std::time_t>(epoch), second - whole);
}

struct ClockState {
  bool loaded = false;
  bool started = false;  // QUILLORA_CLOCK in force
  Date start;
  double scale = 1;
  std::chrono::steady_clock::time_point anchor;
  std::string complained_about;
};

std::mutex clock_mutex;
ClockState clock_state;

// Reads QUILLORA_CLOCK on first use; the caller holds clock_mutex.
ClockState& Loaded() {
  ClockState& state = clock_state;
  if (state.loaded) return state;
  state.loaded = true;
  state.started = false;
  state.scale = 1;
  const char* raw = std::getenv("QUILLORA_CLOCK");
  if (!raw || !*raw) return state;
  std::string text = raw;
  size_t comma = text.find(',');
  std::optional<Date> start = ParseStart(text.substr(0, comma));
  double scale = 1;
  bool scale_ok = true;
  if (comma != std::string::npos) {
    std::string scale_text = text.substr(comma + 1);
    char* end = nullptr;
    scale = std::strtod(scale_text.c_str(), &end);
    scale_ok = !scale_text.empty() && end && *end == '\0' && std::isfinite(scale) &&
               scale >= kSlowestScale && scale <= kFastestScale;
  }
  if (!start || !scale_ok) {
    if (state.complained_about != text) {
      std::fprintf(stderr,
                   "quillora: QUILLORA_CLOCK \"%s\" is not START[,SCALE] (for example "
                   "2026-12-21T09:29:50,60; START in the years %d to %d, SCALE from %g to %g); "
                   "using the real clock\n",
                   text.c_str(), kFirstYear, kLastYear, kSlowestScale, kFastestScale);
      state.complained_about = text;
    }
    return state;
  }
  state.started = true;
  state.start = *start;
  state.scale = scale;
  state.anchor = std::chrono::steady_clock::now();
  return state;
}

}  // namespace

double CalendarSerial(int year, int month, int day, int hour, int minute, double second) {
  long long days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                   DaysFromCivil(1899, 12, 30);
  double fraction = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  // Before 30 December 1899 the day counts down while the time of day still counts up.
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

Date LocalDate(std::time_t seconds, double fraction) {
  // localtime_r alone need not notice a changed TZ, and tzset looks at the zone file on every
  // call: it runs when TZ changes and otherwise once a minute, which notices a new system zone
  // soon enough without a file look on every reading of the clock.
  {
    static std::mutex mutex;
    static std::string last_tz;
    static bool had_tz = false;
    static std::time_t last_minute = -1;
    std::lock_guard lock(mutex);
    const char* tz = std::getenv("TZ");
    std::time_t minute = seconds / 60;
    if (minute != last_minute || had_tz != (tz != nullptr) || (tz && last_tz != tz)) {
      ::tzset();
      last_minute = minute;
      had_tz = tz != nullptr;
      last_tz = tz ? tz : "";
    }
  }
  struct tm local;
  if (!::localtime_r(&seconds, &local)) return Date{};
  return Date{CalendarSerial(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, local.tm_sec + fraction)};
}

Date Now() {
  {
    std::lock_guard lock(clock_mutex);
    ClockState& state = Loaded();
    if (state.started) {
      double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - state.anchor).count();
      return Date{state.start.serial + elapsed * state.scale / 86400.0};
    }
  }
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return LocalDate(now.tv_sec, now.tv_nsec / 1e9);
}

void Sleep(double seconds) {
  double scale = ClockScale();
  if (!(seconds > 0)) return;
  double real = std::min(seconds / scale, 1e9);
  struct timespec wait;
  wait.tv_sec = static_cast<time_t>(real);
  wait.tv_nsec = static_cast<long>((real - static_cast<double>(wait.tv_sec)) * 1e9);
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

double Timer() {
  double serial = Now().serial;
  return std::fabs(serial - std::trunc(serial)) * 86400.0;
}

double ClockScale() {
  std::lock_guard lock(clock_mutex);
  return Loaded().scale;
}

void ResetClock() {
  std::lock_guard lock(clock_mutex);
  clock_state.loaded = false;
}

}  // namespace quillora::platform
