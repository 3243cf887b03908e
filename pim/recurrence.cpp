// Recurring appointments: rules read and expanded through the calendar codec (libical's
// recurrence iterator).
#include "pim/recurrence.h"

#include <cstdio>
#include <memory>
#include <set>

#include "common/dates.h"
#include "common/text.h"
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

std::vector<std::pair<Date, Date>> ExpandSeries(std::string_view rule_text,
                                                std::string_view exceptions, Date start,
                                                Date end) {
  const IcalCodecApi& ical = IcalCodec();
  std::string text = RuleText(rule_text);
  if (!ical.is_rule(text.c_str())) throw Error("not a recurrence rule: \"" + text + "\"");
  // Exceptions are read and written again as stamps, so spaces, a small "t" or a final "Z" make no
  // difference when they are compared with an occurrence. Pieces that cannot be read are passed
  // over.
  std::set<std::string> skipped;
  for (const auto& piece : Split(exceptions, ",")) {
    if (auto when = FromIcalStamp(Trim(piece))) skipped.insert(IcalStamp(*when));
  }
  // In days, as serials are: 09:00 to 10:30 is 0.0625. A missing end, or one before the start,
  // gives occurrences of no length.
  double length = IsNoDate(end) || end.serial < start.serial ? 0 : end.serial - start.serial;
  std::vector<std::pair<Date, Date>> out;
  std::unique_ptr<IcalSeries, void (*)(IcalSeries*) noexcept> series(
      ical.open_series(text.c_str(), SplitDate(start)), ical.close_series);
  if (!series) {
    throw Error("the recurrence rule cannot be expanded: \"" + std::string(rule_text) + "\"");
  }
  // Each step is bounded: a series that has no further occurrence says so.
  DateParts next;
  for (int steps = 0; static_cast<int>(out.size()) < kMostOccurrences && steps < 4 * kMostOccurrences;
       ++steps) {
    // Steps also count the occurrences skipped below, which do not add to out; without their own
    // limit, a series with very many exceptions would not be bounded.
    if (!ical.next_occurrence(series.get(), &next)) break;
    std::optional<Date> when = MakeDate(next);
    if (!when) break;
    if (skipped.count(IcalStamp(*when))) continue;
    out.push_back({*when, Date{when->serial + length}});
  }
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
