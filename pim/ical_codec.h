// The calendar codec's function table: what the separately loaded module (libical) does for
// pim/, over plain data: recurrence rules read and stepped through, times of a named zone or of
// UTC converted, and durations read.
//
// The module is built from pim/ical/ and loaded by ical_codec_loader when a recurrence rule, a
// zoned time or a duration is first read, so that a run that never does never maps libical (and
// the ICU libraries it brings). Its functions never throw.
#pragma once

#include "common/dates.h"

namespace quillora::pim {

/// Raised whenever the table or the data it takes changes, so that a stale module is refused.
constexpr int kIcalCodecVersion = 2;

/// What zoned_time made of a time.
enum class IcalZonedTime {
  kNotATime,     // the text is no iCalendar date-time
  kUnknownZone,  // a time of a zone the zone database does not hold by that name
  kSeconds,      // *seconds holds the moment, in seconds since 1970 (UTC)
};

/// A series being stepped through (opaque to pim/).
struct IcalSeries;

struct IcalCodecApi {
  int version;
  /// True when rule (an RRULE value, without "RRULE:") is a recurrence rule that can be read.
  bool (*is_rule)(const char* rule) noexcept;
  /// The occurrences of rule whose first one is at first: null when the rule cannot be read or
  /// not be expanded from there. Freed with close_series.
  IcalSeries* (*open_series)(const char* rule, const DateParts& first) noexcept;
  /// The next occurrence into *when (a date-only one at its midnight); false when there is none.
  bool (*next_occurrence)(IcalSeries* series, DateParts* when) noexcept;
  void (*close_series)(IcalSeries* series) noexcept;
  /// Moves a series on so that next_occurrence gives the occurrences from from on (some before
  /// it may still come first); false, with the series as it was, when the rule cannot be moved
  /// so (one with COUNT is counted from its first occurrence and must be stepped through).
  bool (*seek_series)(IcalSeries* series, const DateParts& from) noexcept;
  /// A DATE-TIME value in UTC ("20261224T090000Z", tzid ignored) or of the zone named tzid. A
  /// zone is only ever taken from the system's zone database by one of the names it lists
  /// ("Europe/Berlin", also behind a "/publisher/" prefix as some calendars write it): any other
  /// text, a path among them, is an unknown zone and opens no file.
  IcalZonedTime (*zoned_time)(const char* value, const char* tzid, long long* seconds) noexcept;
  /// A duration ("PT15M", "-P1D") in seconds; false when the text is not one.
  bool (*duration_seconds)(const char* value, long long* seconds) noexcept;
};

}  // namespace quillora::pim

/// The module's entry point: its function table (never null).
extern "C" const quillora::pim::IcalCodecApi* QuilloraIcalCodec();
