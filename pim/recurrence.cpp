// Recurring appointments: rules read and expanded through libical's recurrence iterator.
#include "pim/recurrence.h"

#include <libical/ical.h>

#include <cstdio>
#include <set>

#include "common/dates.h"
#include "common/text.h"
#include "pim/outlook_model.h"

namespace quillora::pim {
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

icaltimetype ToIcal(Date date) {
  DateParts p = SplitDate(date);
  icaltimetype t = icaltime_null_time();
  t.year = p.year;
  t.month = p.month;
  t.day = p.day;
  t.hour = p.hour;
  t.minute = p.minute;
  t.second = p.second;
  t.is_date = 0;
  return t;
}

std::optional<Date> FromIcal(const icaltimetype& t) {
  if (icaltime_is_null_time(t)) return std::nullopt;
  return MakeDate({t.year, t.month, t.day, t.is_date ? 0 : t.hour, t.is_date ? 0 : t.minute,
                   t.is_date ? 0 : t.second});
}

struct Rule {
  icalrecurrencetype value;
  std::optional<std::string> error;
};

Rule ReadRule(std::string_view text) {
  QuietLibical();
  Rule rule;
  std::string rule_text = Trim(text);
  if (StartsWithNoCase(rule_text, "RRULE:")) rule_text = rule_text.substr(6);
  icalerror_clear_errno();
  rule.value = icalrecurrencetype_from_string(rule_text.c_str());
  if (rule_text.empty() || rule.value.freq == ICAL_NO_RECURRENCE ||
      icalerrno != ICAL_NO_ERROR) {
    rule.error = "not a recurrence rule: \"" + rule_text + "\"";
    icalerror_clear_errno();
  }
  return rule;
}

}  // namespace

std::optional<std::string> RecurrenceRuleError(std::string_view rule) {
  return ReadRule(rule).error;
}

std::vector<std::pair<Date, Date>> ExpandSeries(std::string_view rule_text,
                                                std::string_view exceptions, Date start,
                                                Date end) {
  Rule rule = ReadRule(rule_text);
  if (rule.error) throw Error(*rule.error);
  std::set<std::string> skipped;
  for (const auto& piece : Split(exceptions, ",")) {
    if (auto when = FromIcalStamp(Trim(piece))) skipped.insert(IcalStamp(*when));
  }
  double length = IsNoDate(end) || end.serial < start.serial ? 0 : end.serial - start.serial;
  std::vector<std::pair<Date, Date>> out;
  icalrecur_iterator* it = icalrecur_iterator_new(rule.value, ToIcal(start));
  if (!it) {
    icalerror_clear_errno();
    throw Error("the recurrence rule cannot be expanded: \"" + std::string(rule_text) + "\"");
  }
  // Each step is bounded: an iterator that finds no further occurrence gives the null time.
  for (int steps = 0; static_cast<int>(out.size()) < kMostOccurrences && steps < 4 * kMostOccurrences;
       ++steps) {
    icaltimetype next = icalrecur_iterator_next(it);
    std::optional<Date> when = FromIcal(next);
    if (!when) break;
    if (skipped.count(IcalStamp(*when))) continue;
    out.push_back({*when, Date{when->serial + length}});
  }
  icalrecur_iterator_free(it);
  icalerror_clear_errno();
  return out;
}

std::string IcalStamp(Date date) {
  DateParts p = SplitDate(date);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  return text;
}

std::optional<Date> FromIcalStamp(std::string_view text) {
  std::string t = Trim(text);
  if (!t.empty() && (t.back() == 'Z' || t.back() == 'z')) t.pop_back();
  auto digits = [&](size_t from, size_t count, int& out) {
    if (from + count > t.size()) return false;
    out = 0;
    for (size_t i = from; i < from + count; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      out = out * 10 + (t[i] - '0');
    }
    return true;
  };
  DateParts p;
  p.hour = p.minute = p.second = 0;
  if (!digits(0, 4, p.year) || !digits(4, 2, p.month) || !digits(6, 2, p.day)) return std::nullopt;
  if (t.size() == 8) return MakeDate(p);
  if (t.size() != 15 || (t[8] != 'T' && t[8] != 't')) return std::nullopt;
  if (!digits(9, 2, p.hour) || !digits(11, 2, p.minute) || !digits(13, 2, p.second))
    return std::nullopt;
  return MakeDate(p);
}

}  // namespace quillora::pim
