// Recurring appointments: rules read and expanded through the calendar codec (libical's
// recurrence iterator).
#include "pim/recurrence.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>

#include "common/dates.h"
#include "common/text.h"
#include "common/value.h"
#include "pim/ical_codec_loader.h"
#include "pim/outlook_model.h"

namespace quillora::pim {
namespace {

// The rule as the calendar codec takes it: trimmed, without a leading "RRULE:".
std::string RuleText(std::string_view text) {
  // The prefix is 6 characters long and matched in any case: "rrule:FREQ=DAILY" becomes
  // "FREQ=DAILY".
  std::string rule = Trim(text);
  if (StartsWithNoCase(rule, "RRULE:")) rule = rule.substr(6);
  return rule;
}

}  // namespace

// Gives the reason as text instead of throwing, so that AssignProperty can put the assignment in
// front of it.
std::optional<std::string> RecurrenceRuleError(std::string_view rule) {
  std::string text = RuleText(rule);
  if (IcalCodec().is_rule(text.c_str())) return std::nullopt;
  return "not a recurrence rule: \"" + text + "\"";
}

namespace {

// A series opened for stepping, with what each occurrence needs.
struct OpenedSeries {
  const IcalCodecApi& ical;
  std::unique_ptr<IcalSeries, void (*)(IcalSeries*) noexcept> series;
  std::set<std::string> skipped;
  double length = 0;
};

OpenedSeries OpenSeries(std::string_view rule_text, std::string_view exceptions, Date start,
                        Date end) {
  const IcalCodecApi& ical = IcalCodec();
  std::string text = RuleText(rule_text);
  if (!ical.is_rule(text.c_str())) throw Error("not a recurrence rule: \"" + text + "\"");
  OpenedSeries opened{
      ical, {ical.open_series(text.c_str(), SplitDate(start)), ical.close_series}, {}, 0};
  if (!opened.series) {
    throw Error("the recurrence rule cannot be expanded: \"" + std::string(rule_text) + "\"");
  }
  for (const auto& piece : Split(exceptions, ",")) {
    if (auto when = FromIcalStamp(Trim(piece))) opened.skipped.insert(IcalStamp(*when));
  }
  opened.length = IsNoDate(end) || end.serial < start.serial ? 0 : end.serial - start.serial;
  return opened;
}

// Steps through the occurrences from where the series stands: each one not taken out goes to
// take, which says whether to go on. At most steps steps: a rule whose occurrences are all taken
// out, or that finds none for many periods, still ends.
bool Step(OpenedSeries& s, long steps, const std::function<bool(Date)>& take) {
  DateParts next;
  for (long step = 0; step < steps; ++step) {
    if (!s.ical.next_occurrence(s.series.get(), &next)) return false;
    std::optional<Date> when = MakeDate(next);
    if (!when) return false;
    if (s.skipped.count(IcalStamp(*when))) continue;
    if (!take(*when)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::pair<Date, Date>> ExpandSeries(std::string_view rule_text,
                                                std::string_view exceptions, Date start, Date end,
                                                bool* more) {
  OpenedSeries s = OpenSeries(rule_text, exceptions, start, end);
  std::vector<std::pair<Date, Date>> out;
  bool full = false;
  bool ran_out = Step(s, 4L * kMostOccurrences, [&](Date when) {
    if (static_cast<int>(out.size()) == kMostOccurrences) {
      full = true;
      return false;
    }
    out.push_back({when, Date{when.serial + s.length}});
    return true;
  });
  if (more) *more = full || ran_out;
  return out;
}

std::vector<std::pair<Date, Date>> SeriesWindow(std::string_view rule_text,
                                                std::string_view exceptions, Date start, Date end,
                                                Date from, Date to) {
  std::vector<std::pair<Date, Date>> out;
  if (to.serial < from.serial || to.serial < start.serial) return out;
  // The series is moved on to the window where that keeps its occurrences: libical moves a
  // daily or coarser rule on in step with its first occurrence, but not an hourly or finer one
  // with an interval, which is begun again at its last period before the window instead (only
  // when nothing but the period makes it: BY parts and COUNT count from the first occurrence).
  // Any other rule is stepped from its start.
  std::string rule = UCase(RuleText(rule_text));
  auto part = [&](std::string_view name) -> std::string {
    for (const auto& piece : Split(rule, ";")) {
      if (StartsWithNoCase(piece, std::string(name) + "=")) return piece.substr(name.size() + 1);
    }
    return "";
  };
  std::string freq = part("FREQ");
  double unit = freq == "HOURLY"     ? 1.0 / 24
                : freq == "MINUTELY" ? 1.0 / 1440
                : freq == "SECONDLY" ? 1.0 / 86400
                                     : 0;
  bool counted = !part("COUNT").empty();
  bool by_parts = InStr(rule, "BY") > 0;
  Date first = start;
  bool seek = from.serial > start.serial && !counted && unit == 0;
  if (from.serial > start.serial && unit > 0 && !counted && !by_parts) {
    double interval = std::max(1.0, Val(part("INTERVAL")));
    double period = interval * unit;
    double periods = std::floor((from.serial - start.serial) / period);
    // Whole seconds, as the occurrences are.
    first = Date{start.serial + std::round(periods * period * 86400) / 86400};
  }
  OpenedSeries s = OpenSeries(rule_text, exceptions, first,
                              Date{first.serial + (IsNoDate(end) ? 0 : end.serial - start.serial)});
  if (seek) s.ical.seek_series(s.series.get(), SplitDate(from));
  constexpr double kHalfSecond = 0.5 / 86400;
  Step(s, 64L * kMostWindowOccurrences, [&](Date when) {
    if (when.serial > to.serial + kHalfSecond) return false;
    if (when.serial >= from.serial - kHalfSecond)
      out.push_back({when, Date{when.serial + s.length}});
    return static_cast<int>(out.size()) < kMostWindowOccurrences;
  });
  return out;
}

// Writes whole seconds in fixed-width fields, so two dates within the same second compare equal as
// text.
std::string IcalStamp(Date date) {
  DateParts p = SplitDate(date);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  return text;
}

std::optional<Date> FromIcalStamp(std::string_view text) {
  std::string t = Trim(text);
  // The "Z" is only taken off; the time is kept as written, without a change of zone.
  if (!t.empty() && (t.back() == 'Z' || t.back() == 'z')) t.pop_back();
  // Reads exactly count digits and fails if the text ends first, so a short text is refused
  // without reading past its end.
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
  // Eight digits of date, the "T" at place 8 and six digits of time make 15 characters: in
  // "20261224T090000" the hour starts at 9, the minute at 11 and the second at 13.
  if (t.size() != 15 || (t[8] != 'T' && t[8] != 't')) return std::nullopt;
  if (!digits(9, 2, p.hour) || !digits(11, 2, p.minute) || !digits(13, 2, p.second))
    return std::nullopt;
  return MakeDate(p);
}

}  // namespace quillora::pim
