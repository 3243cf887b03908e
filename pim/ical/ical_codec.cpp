// The calendar codec module: recurrence rules, zoned times and durations read through libical,
// and the function table that is its entry point.
#include "pim/ical_codec.h"

#include <libical/ical.h>

#include <new>
#include <string_view>

// Reads recurrence rules, zoned times and durations with libical and hands the results out as
// plain values through the table at the end. A rule is stepped through by opening a series, which
// owns one libical iterator, asking it for occurrences until it answers false, and closing it. The
// reading functions share libical's error number and clear it, so that an old error does not spoil
// a new answer and a new one does not stay behind for the next caller.
struct quillora::pim::IcalSeries {
  icalrecur_iterator* iterator = nullptr;
};

namespace quillora::pim::ical {
namespace {

// libical reports errors through a global state and, in some builds, aborts on them: make them
// plain return values once.
void QuietLibical() {
  static const bool done = [] {
    icalerror_set_errors_are_fatal(0);
    return true;
  }();
  (void)done;
}

// An empty text, a rule without a frequency and one that raised an error are all refused. The
// verdict is taken before the second clearing, which would wipe it.
bool ReadRule(const char* text, icalrecurrencetype* rule) {
  QuietLibical();
  icalerror_clear_errno();
  *rule = icalrecurrencetype_from_string(text);
  bool ok = *text && rule->freq != ICAL_NO_RECURRENCE && icalerrno == ICAL_NO_ERROR;
  icalerror_clear_errno();
  return ok;
}

bool IsRule(const char* text) noexcept {
  icalrecurrencetype rule;
  return ReadRule(text, &rule);
}

IcalSeries* OpenSeries(const char* text, const DateParts& first) noexcept {
  icalrecurrencetype rule;
  if (!ReadRule(text, &rule)) return nullptr;
  // The start gets no zone, so occurrences come out on the same wall clock as first.
  icaltimetype start = icaltime_null_time();
  start.year = first.year;
  start.month = first.month;
  start.day = first.day;
  start.hour = first.hour;
  start.minute = first.minute;
  start.second = first.second;
  start.is_date = 0;
  icalrecur_iterator* iterator = icalrecur_iterator_new(rule, start);
  icalerror_clear_errno();
  if (!iterator) return nullptr;
  // A throwing new would end the program inside a noexcept function. On failure the iterator has
  // no owner yet and is freed here.
  auto* series = new (std::nothrow) IcalSeries{iterator};
  if (!series) icalrecur_iterator_free(iterator);
  return series;
}

bool NextOccurrence(IcalSeries* series, DateParts* when) noexcept {
  icaltimetype next = icalrecur_iterator_next(series->iterator);
  if (icaltime_is_null_time(next)) return false;
  bool date_only = next.is_date != 0;
  *when = {next.year,
           next.month,
           next.day,
           date_only ? 0 : next.hour,
           date_only ? 0 : next.minute,
           date_only ? 0 : next.second};
  return true;
}

void CloseSeries(IcalSeries* series) noexcept {
  if (!series) return;
  icalrecur_iterator_free(series->iterator);
  icalerror_clear_errno();
  delete series;
}

IcalZonedTime ZonedTime(const char* value, const char* tzid, long long* seconds) noexcept {
  QuietLibical();
  icaltimetype t = icaltime_from_string(value);
  icalerror_clear_errno();
  if (icaltime_is_null_time(t)) return IcalZonedTime::kNotATime;
  std::string_view text(value);
  bool utc = !text.empty() && (text.back() == 'Z' || text.back() == 'z');
  if (!utc) {
    // The zone is tried by its plain name first, then as a TZID in libical's own prefixed form.
    // For a UTC value tzid is not read at all.
    icaltimezone* zone = icaltimezone_get_builtin_timezone(tzid);
    if (!zone) zone = icaltimezone_get_builtin_timezone_from_tzid(tzid);
    icalerror_clear_errno();
    if (!zone) return IcalZonedTime::kUnknownZone;
    t = icaltime_set_timezone(&t, zone);
  }
  *seconds = static_cast<long long>(
      icaltime_as_timet_with_zone(t, utc ? icaltimezone_get_utc_timezone() : t.zone));
  return IcalZonedTime::kSeconds;
}

bool DurationSeconds(const char* value, long long* seconds) noexcept {
  QuietLibical();
  icalerror_clear_errno();
  icaldurationtype d = icaldurationtype_from_string(value);
  bool bad = icaldurationtype_is_bad_duration(d) || icalerrno != ICAL_NO_ERROR;
  icalerror_clear_errno();
  if (bad) return false;
  *seconds = icaldurationtype_as_int(d);
  return true;
}

// Filled by position, so the order must follow the members of IcalCodecApi.
constexpr IcalCodecApi kApi = {kIcalCodecVersion, IsRule,    OpenSeries,     NextOccurrence,
                               CloseSeries,       ZonedTime, DurationSeconds};

}  // namespace
}  // namespace quillora::pim::ical

extern "C" __attribute__((visibility("default"))) const quillora::pim::IcalCodecApi*
QuilloraIcalCodec() {
  return &quillora::pim::ical::kApi;
}
