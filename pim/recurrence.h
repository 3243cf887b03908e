// Recurring appointments: the series rule and the occurrences the client shows for it.
//
// A series is an appointment whose "RecurrenceRule" property holds an iCalendar recurrence rule
// (RFC 5545 RRULE value, "FREQ=WEEKLY;BYDAY=MO,WE;UNTIL=20270101T000000"); its Start and End
// are those of the first occurrence, and "RecurrenceExceptions" lists the starts of occurrences
// that were taken out ("20261224T090000,20261231T090000", local times). The rules are read and
// expanded by the calendar codec module (libical), loaded on the first rule read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value.h"

namespace quillora::pim {

/// At most this many occurrences of one series are kept with it in the store (for a daily
/// series about eleven years); those of a longer series, or of one without end, are expanded when
/// a window after them is asked for (SeriesWindow).
inline constexpr int kMostOccurrences = 4000;
/// At most this many occurrences of one series are given for one window.
inline constexpr int kMostWindowOccurrences = 10000;

/// Why the text is not a recurrence rule that can be expanded; nullopt when it is one. Error when
/// the calendar codec cannot be loaded.
std::optional<std::string> RecurrenceRuleError(std::string_view rule);

/// The starts and ends of the occurrences of a series, in order: the first at start, each as
/// long as end - start, those listed in exceptions left out, at most kMostOccurrences (*more,
/// when given, says whether the series goes on after them). Error when the rule cannot be read
/// or the calendar codec cannot be loaded.
std::vector<std::pair<Date, Date>> ExpandSeries(std::string_view rule, std::string_view exceptions,
                                                Date start, Date end, bool* more = nullptr);

/// The occurrences of the same series whose starts lie in [from, to], in order, at most
/// kMostWindowOccurrences: a window years after the first occurrence costs about as much as one
/// near it (the series is moved on to the window's start where the rule allows).
std::vector<std::pair<Date, Date>> SeriesWindow(std::string_view rule, std::string_view exceptions,
                                                Date start, Date end, Date from, Date to);

/// A local date and time as iCalendar writes it ("20261224T090000"), and back (a date alone,
/// "20261224", is its midnight); nullopt when the text is not one.
std::string IcalStamp(Date date);
std::optional<Date> FromIcalStamp(std::string_view text);

}  // namespace quillora::pim
