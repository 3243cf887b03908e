// Calendars and address books from files: content lines unfolded with their line numbers, the
// values read (zoned iCalendar times, durations and rules through the calendar codec), and the
// items stored.
#include "pim/pim_files.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <optional>

#include "common/dates.h"
#include "common/text.h"
#include "pim/ical_codec_loader.h"
#include "pim/recurrence.h"
#include "platform/code_page.h"

namespace quillora::pim {
namespace {

// One content line, unfolded: "NAME;PARAM=VALUE:value", and the physical line it began on.
struct ContentLine {
  std::string name;                                         // upper case
  std::vector<std::pair<std::string, std::string>> params;  // names upper case
  std::string value;
  long line = 0;
  size_t overlong = 0;  // the unfolded length of a line too long to be read; value then empty
  // Expects the key in upper case, as the names are stored. The first of several equal parameters
  // wins, and a missing one gives the same "" as an empty one.
  std::string Param(std::string_view key) const {
    for (const auto& [k, v] : params) {
      if (k == key) return v;
    }
    return "";
  }
  // The type is to be given in upper case: the bare form is compared exactly with the stored
  // names, while the values of TYPE are compared without regard to case.
  bool HasType(std::string_view type) const {
    for (const auto& [k, v] : params) {
      // "TYPE=work,voice", "TYPE=\"work,voice\"", and vCard 2.1's bare "WORK".
      if (k == type) return true;
      if (k == "TYPE") {
        for (const auto& t : Split(v, ",")) {
          if (EqualsNoCase(Trim(t), type)) return true;
        }
      }
    }
    return false;
  }
};

// SortByLine reads the number back from the sixth character, so a message put in problems or
// refused has to begin with "line N: " as built here.
std::string Problem(long line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

// Whether the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xxxxxxx one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four. A continuation byte or a byte above F7 in this place gives 0 and fails.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // C0 and C1 could only begin an overlong form of a character below 0x80, so two-byte sequences
    // start at C2.
    if (n == 0 || i + n > text.size() || (n == 2 && c < 0xC2)) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    unsigned char d = n > 1 ? static_cast<unsigned char>(text[i + 1]) : 0;
    // The second byte is narrowed after E0 to refuse overlong forms, and after ED to refuse the
    // surrogates U+D800 to U+DFFF.
    if (n == 3 && ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0))) return false;
    // Above F4, or with F4 followed by 90 or more, the value would pass U+10FFFF; F0 followed by
    // less than 90 is overlong.
    if (n == 4 && (c > 0xF4 || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90))) return false;
    i += n;
  }
  return true;
}

// Unfolds and splits the content lines. A line that begins with a blank continues the one
// before; vCard 2.1's quoted-printable values continue after a final "=". Lines that cannot
// be read (no ":" after the name, a folded line with nothing before it) are named. The text is
// read in place: a logical line is copied only up to kMostContentLineBytes, and one longer is
// kept as its name and length alone.
std::vector<ContentLine> ContentLines(std::string_view text, std::vector<std::string>& problems) {
  std::vector<ContentLine> out;
  std::string current;
  long current_line = 0;
  size_t current_length = 0;  // unfolded, counted on past what is kept
  // open says that current holds a logical line not yet handed over; soft_break says that it ended
  // in a quoted-printable "=", so that the next physical line belongs to it even without a leading
  // blank.
  bool open = false, soft_break = false;

  // Turns the gathered line into a ContentLine or a problem. It clears open first, so a second
  // call, as for the line that follows an empty one, does nothing.
  auto finish = [&] {
    if (!open) return;
    open = false;
    const std::string& text_line = current;
    // The name and parameters end at the first ":" outside double quotes.
    size_t colon = std::string::npos;
    // In X-A;P="a:b":c the first colon lies inside the quotes and is passed over, so the value is
    // "c".
    bool quoted = false;
    for (size_t i = 0; i < text_line.size(); ++i) {
      if (text_line[i] == '"') quoted = !quoted;
      if (text_line[i] == ':' && !quoted) {
        colon = i;
        break;
      }
    }
    if (colon == std::string::npos || colon == 0) {
      problems.push_back(Problem(current_line, "cannot be read: \"" + Left(text_line, 40) + "\""));
      return;
    }
    ContentLine c;
    c.line = current_line;
    // The value is dropped rather than cut, so that no reader takes a shortened text for the
    // whole; name and parameters are kept for the message in UsableLines.
    if (current_length > kMostContentLineBytes) {
      c.overlong = current_length;
    } else {
      c.value = text_line.substr(colon + 1);
    }
    std::vector<std::string> head = Split(text_line.substr(0, colon), ";");
    std::string name = UCase(Trim(head[0]));
    // vCard groups ("item1.EMAIL") are dropped.
    if (size_t dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
    c.name = name;
    for (size_t i = 1; i < head.size(); ++i) {
      size_t eq = head[i].find('=');
      // A parameter without "=" is stored under its own text with an empty value, which is how
      // HasType finds vCard 2.1's bare "WORK".
      std::string key = UCase(Trim(eq == std::string::npos ? head[i] : head[i].substr(0, eq)));
      std::string value = eq == std::string::npos ? "" : head[i].substr(eq + 1);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      c.params.push_back({key, value});
    }
    bool name_ok = !c.name.empty();
    for (char ch : c.name)
      name_ok = name_ok && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-');
    if (!name_ok) {
      problems.push_back(Problem(current_line, "cannot be read: \"" + Left(text_line, 40) + "\""));
      return;
    }
    out.push_back(std::move(c));
  };
  // current stops at one byte over the limit, while current_length counts on. With a limit of 10,
  // pieces of 8 and 8 bytes would leave 11 bytes kept and a length of 16, which finish marks as
  // overlong.
  auto append = [&](std::string_view piece) {
    current_length += piece.size();
    if (current.size() <= kMostContentLineBytes) {
      current.append(piece.substr(0, kMostContentLineBytes + 1 - current.size()));
    }
  };

  long number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? end : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      if (!open) {
        problems.push_back(Problem(number, "a folded line continues nothing"));
        continue;
      }
      // One blank is the folding mark and goes; further blanks belong to the value, so "ab"
      // followed by "  c" gives "ab c".
      append(line.substr(1));
    } else if (soft_break && open) {
      append(line);
    } else {
      // The line gathered so far is known to be complete only now that the next one does not
      // continue it, and it has to be handed over before current is cleared.
      finish();
      if (line.empty()) {
        soft_break = false;
        continue;
      }
      current.clear();
      current_length = 0;
      current_line = number;
      open = true;
      append(line);
    }
    // The head must mention QUOTED-PRINTABLE, since a base64 value may end in "=" as well and
    // would otherwise swallow the next property.
    soft_break = !current.empty() && current.back() == '=' &&
                 InStrNoCase(current.substr(0, current.find(':')), "QUOTED-PRINTABLE") > 0;
    if (soft_break) {
      // The "=" of a soft break is not part of the value, so it leaves both the text and the
      // count.
      current.pop_back();
      --current_length;
    }
  }
  finish();
  return out;
}

// "\n", "\,", "\;" and "\\" as iCalendar and vCard 3.0/4.0 escape them.
std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char c = text[++i];
      // An escaped character other than n or N stands for itself, so "\," gives ",". A backslash
      // at the very end has nothing to escape and is kept.
      out += (c == 'n' || c == 'N') ? std::string("\r\n") : std::string(1, c);
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits a structured value at ";" (not at "\;").
std::vector<std::string> Components(std::string_view value) {
  // Starts with one part, so the result holds at least one string even for an empty value, and
  // callers may take [0].
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      // The pair is copied with its backslash and unescaped after the split: "a\;b;c" gives "a;b"
      // and "c". Unescaping first would turn it into three parts.
      parts.back() += value.substr(i, 2);
      ++i;
    } else if (value[i] == ';') {
      parts.emplace_back();
    } else {
      parts.back() += value[i];
    }
  }
  for (auto& p : parts) p = Unescape(p);
  return parts;
}

std::string QuotedPrintable(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=' && i + 2 < text.size() + 0 &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// ---- iCalendar ---------------------------------------------------------------------------------

// A DATE or DATE-TIME value as a local time: floating times as they are, UTC ("Z") and times
// of a named zone converted to this computer's zone. nullopt when it is not a time.
std::optional<Date> IcalTime(const ContentLine& c, std::string_view value, bool* date_only,
                             std::vector<std::string>* problems = nullptr) {
  std::string v = Trim(value);
  // The form of the value decides, not a VALUE parameter: eight digits are a date,
  // "20261224T090000" is not.
  bool all_digits_date = v.size() == 8;
  for (char ch : v)
    all_digits_date = all_digits_date && std::isdigit(static_cast<unsigned char>(ch));
  if (date_only) *date_only = all_digits_date;
  // FromIcalStamp has to accept the value, and the date has to be in range, before the zone is
  // looked at, so the fallback for an unknown zone has a time to return.
  std::optional<Date> floating = FromIcalStamp(v);
  if (!floating || !IsDateInRange(*floating)) return std::nullopt;
  std::string tzid = c.Param("TZID");
  bool utc = !v.empty() && (v.back() == 'Z' || v.back() == 'z');
  // Dates and floating times are returned without the codec; a date moved between zones could land
  // on the day before or after.
  if (all_digits_date || (!utc && tzid.empty())) return floating;
  long long moment = 0;
  switch (IcalCodec().zoned_time(v.c_str(), tzid.c_str(), &moment)) {
    case IcalZonedTime::kNotATime:
      return std::nullopt;
    case IcalZonedTime::kUnknownZone:
      // A zone the zone database does not hold by that name: the time is taken as written.
      if (problems) {
        problems->push_back(Problem(c.line, c.name + ": the time zone \"" + Left(tzid, 60) +
                                                "\" is not known: the time is taken as written"));
      }
      return floating;
    case IcalZonedTime::kSeconds:
      break;
  }
  std::time_t seconds = static_cast<std::time_t>(moment);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return std::nullopt;
  return MakeDate({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min, local.tm_sec});
}

// A duration ("PT15M", "-P1D") in minutes; nullopt when it is not one.
std::optional<long> IcalMinutes(std::string_view value) {
  std::string v = Trim(value);
  if (v.empty()) return std::nullopt;
  long long seconds = 0;
  if (!IcalCodec().duration_seconds(v.c_str(), &seconds)) return std::nullopt;
  // Whole minutes, cut toward zero: "PT90S" gives 1 and "-PT90S" gives -1.
  return static_cast<long>(seconds) / 60;
}

int ImportanceOfPriority(const std::string& value) {
  int p = static_cast<int>(Val(value));
  if (p >= 1 && p <= 4) return olImportanceHigh;
  if (p >= 6 && p <= 9) return olImportanceLow;
  return olImportanceNormal;
}

// Properties read or knowingly left alone; any other (but X- ones) is named as left out.
bool KnownIcal(const std::string& name) {
  // ReadEntry asks here after its own branches have not taken the name, so a LOCATION on a task,
  // which is read for events alone, passes without a message.
  static const char* known[] = {
      "UID",     "DTSTAMP",   "CREATED",        "LAST-MODIFIED", "SEQUENCE",    "STATUS",
      "TRANSP",  "CLASS",     "ORGANIZER",      "ATTENDEE",      "URL",         "PRIORITY",
      "GEO",     "RESOURCES", "CONTACT",        "COMMENT",       "RELATED-TO",  "RECURRENCE-ID",
      "RDATE",   "ATTACH",    "REQUEST-STATUS", "SUMMARY",       "DESCRIPTION", "LOCATION",
      "DTSTART", "DTEND",     "DURATION",       "DUE",           "COMPLETED",   "PERCENT-COMPLETE",
      "RRULE",   "EXDATE",    "CATEGORIES",     "COLOR",         "CONFERENCE",  "IMAGE"};
  if (StartsWithNoCase(name, "X-")) return true;
  for (const char* k : known) {
    if (name == k) return true;
  }
  return false;
}

struct Component {
  std::string kind;
  long line = 0;
  std::vector<ContentLine> lines;
  std::vector<Component> children;
  bool too_deep = false;  // held components nested deeper than kMostComponentDepth
};

// The digest of what a component says: its lines and those of its components, the stamps that
// change with every copy (DTSTAMP, LAST-MODIFIED, REV, SEQUENCE, PRODID) left out.
void DigestLines(const Component& c, crypto_hash_sha256_state& state) {
  // The line feed after each piece marks where it ends; without it "AB" and "C" would hash like
  // "A" and "BC".
  auto add = [&](std::string_view text) {
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(text.data()),
                              text.size());
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>("\n"), 1);
  };
  add("BEGIN:" + c.kind);
  for (const auto& line : c.lines) {
    if (line.name == "DTSTAMP" || line.name == "LAST-MODIFIED" || line.name == "REV" ||
        line.name == "SEQUENCE" || line.name == "PRODID")
      continue;
    std::string head = line.name;
    for (const auto& [k, v] : line.params) head += ";" + k + "=" + v;
    add(head);
    add(line.value);
  }
  for (const auto& child : c.children) DigestLines(child, state);
  add("END:" + c.kind);
}

std::string Digest(const Component& c) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  DigestLines(c, state);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// Reads the component tree; a component without its END, or an END that closes nothing, is
// named.
// Components nested deeper than kMostComponentDepth are not kept (their lines are counted off
// until they close), and the component holding them is marked, so that the item is refused and
// named instead of the reader going as deep as the file.
std::vector<Component> Tree(std::vector<ContentLine> lines, std::vector<std::string>& problems) {
  std::vector<Component> roots;
  // open is the path from the root to the component being read, innermost last. A component moves
  // to roots or to its parent's children when its END comes, so one that is not closed does not
  // reach the result.
  std::vector<Component> open;
  // The kinds of the components not kept, innermost last, and where the first began.
  std::vector<std::string> skipped;
  long skipped_line = 0;
  auto close_skipped = [&] {
    if (skipped.empty()) return;
    problems.push_back(Problem(
        skipped_line, std::to_string(skipped.size()) + " components nested too deep have no END"));
    skipped.clear();
  };
  for (auto& c : lines) {
    // An overlong line has lost its value, and with it the kind of component, so a BEGIN or END of
    // this length cannot be matched and is passed over.
    if (c.overlong && (c.name == "BEGIN" || c.name == "END")) {
      problems.push_back(
          Problem(c.line, "cannot be read: a line of " + std::to_string(c.overlong) + " bytes"));
      continue;
    }
    std::string kind = c.name == "BEGIN" || c.name == "END" ? UCase(Trim(c.value)) : "";
    // While skipping, BEGIN and END are tracked on the skipped stack and other lines are dropped.
    // An END that matches the innermost skipped kind closes that one; otherwise, if it matches a
    // kept component, it ends the skipping and is handled below.
    if (!skipped.empty()) {
      if (c.name == "BEGIN") {
        skipped.push_back(kind);
        continue;
      }
      if (c.name == "END" && skipped.back() == kind) {
        skipped.pop_back();
        continue;
      }
      bool closes_kept = false;
      for (const auto& outer : open)
        closes_kept = closes_kept || (c.name == "END" && outer.kind == kind);
      if (!closes_kept) continue;
      close_skipped();
    }
    if (c.name == "BEGIN") {
      // The mark goes on every component of the path, because ReadEntry looks at the flag of the
      // VEVENT or VTODO it is given, while the limit may be passed further in.
      if (static_cast<int>(open.size()) >= kMostComponentDepth) {
        for (auto& outer : open) outer.too_deep = true;
        skipped.push_back(kind);
        skipped_line = c.line;
        continue;
      }
      open.push_back({kind, c.line, {}, {}, false});
    } else if (c.name == "END") {
      // Components left open inside the one this closes have no END.
      while (!open.empty() && open.back().kind != kind && open.size() > 1 &&
             std::any_of(open.begin(), open.end(),
                         [&](const Component& o) { return o.kind == kind; })) {
        // With VCALENDAR, VEVENT and VALARM open, END:VEVENT drops the VALARM here and then closes
        // the VEVENT below. An END whose kind is not open at all drops nothing.
        problems.push_back(Problem(open.back().line, open.back().kind + " has no END: left out"));
        bool deep = open.back().too_deep;
        open.pop_back();
        if (deep) open.back().too_deep = true;
      }
      if (open.empty() || open.back().kind != kind) {
        problems.push_back(Problem(c.line, "END:" + kind + " closes nothing"));
        continue;
      }
      // Moved out before pop_back, which destroys the element; after that, open.back() is the
      // parent.
      Component done = std::move(open.back());
      open.pop_back();
      (open.empty() ? roots : open.back().children).push_back(std::move(done));
    } else if (!open.empty()) {
      open.back().lines.push_back(std::move(c));
    } else {
      problems.push_back(Problem(c.line, c.name + " stands outside any component"));
    }
  }
  close_skipped();
  // What is still open at the end of the text is dropped together with its finished children. For
  // a calendar cut short before END:VCALENDAR that includes the events already closed inside it.
  for (const auto& left : open) {
    problems.push_back(Problem(left.line, left.kind + " has no END: left out"));
  }
  return roots;
}

// The reminder of a VALARM, in minutes before start (a trigger after the start counts as 0).
std::optional<long> AlarmMinutes(const Component& alarm, std::optional<Date> start,
                                 std::vector<std::string>& problems) {
  for (const auto& c : alarm.lines) {
    if (c.name != "TRIGGER") continue;
    if (EqualsNoCase(c.Param("VALUE"), "DATE-TIME")) {
      auto when = IcalTime(c, c.value, nullptr);
      if (!when || !start) {
        problems.push_back(Problem(c.line, "TRIGGER \"" + c.value + "\" is not a time"));
        return std::nullopt;
      }
      // Serials count days, so the difference times 1440 is minutes, rounded by the added 0.5: a
      // start at 09:00 and a trigger at 08:45 give 15.
      double minutes = (start->serial - when->serial) * 1440;
      return minutes > 0 ? static_cast<long>(minutes + 0.5) : 0;
    }
    auto minutes = IcalMinutes(c.value);
    if (!minutes) {
      problems.push_back(Problem(c.line, "TRIGGER \"" + c.value + "\" is not a duration"));
      return std::nullopt;
    }
    // iCalendar writes a time before the start as a negative duration, so the sign is turned:
    // "-PT15M" gives 15, and "PT5M" gives 0.
    return *minutes < 0 ? -*minutes : 0;
  }
  problems.push_back(Problem(alarm.line, "VALARM without TRIGGER"));
  return std::nullopt;
}

// What every item's lines go through first: a line too long to be read is left out and
// named, and a value that is not UTF-8 is read as Windows-1252 text and named. Gives the
// lines that remain.
std::vector<ContentLine> UsableLines(const Component& item, std::vector<std::string>& problems) {
  // Works on a copy: the component keeps the bytes of the file, so Digest, which reads the
  // component itself, does not depend on the conversion.
  std::vector<ContentLine> lines;
  lines.reserve(item.lines.size());
  for (const auto& c : item.lines) {
    if (c.overlong) {
      problems.push_back(
          Problem(c.line, c.name + " is " + std::to_string(c.overlong) + " bytes long, more than " +
                              std::to_string(kMostContentLineBytes) + " a line: left out"));
      continue;
    }
    lines.push_back(c);
    if (!IsUtf8(c.value)) {
      lines.back().value = platform::Cp1252ToUtf8(c.value);
      problems.push_back(Problem(c.line, c.name + " is not UTF-8: read as Windows-1252"));
    }
  }
  return lines;
}

// The UID of an item, checked: nullopt, with the reason, when it cannot key the item.
std::optional<std::string> UidProblem(const std::string& uid) {
  // The text returned is the reason against the UID; nullopt means that it can be used, which
  // includes an empty one.
  if (uid.size() > kMostUidBytes)
    return "UID of " + std::to_string(uid.size()) + " bytes is longer than " +
           std::to_string(kMostUidBytes);
  for (unsigned char ch : uid) {
    if (ch < 0x20 || ch == 0x7F) return "UID holds control characters";
  }
  return std::nullopt;
}

// A rule that repeats every second or minute for ever has no useful end to its occurrences.
bool EndlessRapidRule(const std::string& rule) {
  std::string r = UCase(rule);
  bool rapid = InStr(r, "FREQ=SECONDLY") > 0 || InStr(r, "FREQ=MINUTELY") > 0;
  return rapid && InStr(r, "COUNT=") == 0 && InStr(r, "UNTIL=") == 0;
}

// One VEVENT or VTODO as a record; nullopt, with the reason named, when it cannot be one.
std::optional<FileRecord> ReadEntry(const Component& entry, std::vector<std::string>& problems,
                                    std::vector<std::string>& refused) {
  // Two lists take the messages: problems for something left out or changed while the item is
  // kept, refused for an item given up as a whole. Each return of nullopt here has put its reason
  // in refused first.
  const bool event = entry.kind == "VEVENT";
  if (entry.too_deep) {
    refused.push_back(Problem(entry.line, entry.kind + " holds components nested more than " +
                                              std::to_string(kMostComponentDepth) +
                                              " deep: left out"));
    return std::nullopt;
  }
  FileRecord record;
  record.item_type = event ? olAppointmentItem : olTaskItem;
  record.line = entry.line;
  auto put = [&](const char* name, Value value) { record.properties.push_back({name, value}); };
  // Properties may come in any order, DTEND before DTSTART for instance, so the dates are gathered
  // here and put on the record once all lines are read.
  std::optional<Date> start, end, due;
  std::optional<long> duration;
  bool all_day = false;
  std::string rule;
  std::vector<std::string> exceptions;
  // This only records the reason; the branch that calls it has to return nullopt itself.
  auto refuse = [&](const ContentLine& c, const std::string& why) {
    refused.push_back(Problem(c.line, c.name + " \"" + Left(c.value, 40) + "\" " + why + ": " +
                                          (event ? "event" : "task") + " of line " +
                                          std::to_string(entry.line) + " left out"));
  };
  for (const auto& c : UsableLines(entry, problems)) {
    if (c.name == "UID") {
      record.uid = Trim(c.value);
      if (auto why = UidProblem(record.uid)) {
        refused.push_back(Problem(c.line, *why + ": " + (event ? "event" : "task") + " of line " +
                                              std::to_string(entry.line) + " left out"));
        return std::nullopt;
      }
    } else if (c.name == "RECURRENCE-ID") {
      auto when = IcalTime(c, c.value, nullptr, &problems);
      if (!when) {
        refuse(c, "is not a date");
        return std::nullopt;
      }
      // Stored as a local stamp in the form the exceptions below use, so that the two can be
      // compared as text.
      record.recurrence_id = IcalStamp(*when);
    } else if (c.name == "SEQUENCE") {
      record.sequence = static_cast<long long>(Val(c.value));
    } else if (c.name == "LAST-MODIFIED") {
      if (auto when = IcalTime(c, c.value, nullptr)) record.modified = when->serial;
    } else if (c.name == "SUMMARY") {
      put("Subject", Value(Unescape(c.value)));
    } else if (c.name == "DESCRIPTION") {
      put("Body", Value(Unescape(c.value)));
    } else if (c.name == "LOCATION" && event) {
      put("Location", Value(Unescape(c.value)));
    } else if (c.name == "CATEGORIES") {
      put("Categories", Value(ReplaceAll(Unescape(c.value), ",", ", ")));
    } else if (c.name == "PRIORITY") {
      put("Importance", Value(ImportanceOfPriority(c.value)));
    } else if (c.name == "DTSTART" || c.name == "DTEND" || c.name == "DUE" ||
               c.name == "COMPLETED") {
      bool date_only = false;
      auto when = IcalTime(c, c.value, &date_only, &problems);
      if (!when) {
        refuse(c, "is not a date");
        return std::nullopt;
      }
      if (c.name == "DTSTART") {
        start = when;
        // The start alone decides whether the event lasts whole days; whether DTEND is a date is
        // not looked at.
        all_day = date_only;
      } else if (c.name == "DTEND") {
        end = when;
      } else if (c.name == "DUE") {
        due = when;
      } else {
        put("DateCompleted", Value(*when));
      }
    } else if (c.name == "DURATION") {
      duration = IcalMinutes(c.value);
      if (!duration || *duration < 0) {
        refuse(c, "is not a duration");
        return std::nullopt;
      }
    } else if (c.name == "RRULE" && event) {
      if (auto why = RecurrenceRuleError(c.value)) {
        refuse(c, "is not a recurrence rule");
        return std::nullopt;
      }
      if (EndlessRapidRule(c.value)) {
        refuse(c, "repeats every second or minute without end");
        return std::nullopt;
      }
      rule = Trim(c.value);
    } else if (c.name == "EXDATE" && event) {
      // One EXDATE line may list several dates. A bad one costs that date and not the event,
      // whereas a bad DTSTART or RRULE refuses the event.
      for (const auto& piece : Split(c.value, ",")) {
        if (auto when = IcalTime(c, piece, nullptr, &problems)) {
          exceptions.push_back(IcalStamp(*when));
        } else {
          problems.push_back(
              Problem(c.line, "EXDATE \"" + Trim(piece) + "\" is not a date: left out"));
        }
      }
    } else if (c.name == "STATUS" && !event) {
      std::string s = UCase(Trim(c.value));
      put("Status", Value(s == "COMPLETED"    ? olTaskComplete
                          : s == "IN-PROCESS" ? olTaskInProgress
                                              : olTaskNotStarted));
    } else if (c.name == "PERCENT-COMPLETE" && !event) {
      put("PercentComplete", Value(Val(c.value)));
    } else if (!KnownIcal(c.name)) {
      problems.push_back(Problem(c.line, "unknown property " + c.name + ": left out"));
    }
  }
  std::optional<long> reminder;
  for (const auto& child : entry.children) {
    if (child.kind == "VALARM") {
      // The first VALARM that gives a time wins; one that fails is named and the next is tried. A
      // task's reminder is counted from its due date, else from its start.
      if (!reminder) reminder = AlarmMinutes(child, event ? start : (due ? due : start), problems);
    } else {
      problems.push_back(Problem(child.line, child.kind + " inside " + entry.kind + ": left out"));
    }
  }
  // Taken from the lines of the file and not from the record, so it does not change with this
  // computer's zone, in which the record's times are given.
  record.digest = Digest(entry);
  if (event) {
    if (!start) {
      refused.push_back(Problem(entry.line, "VEVENT without DTSTART: left out"));
      return std::nullopt;
    }
    // An end given by DTEND is kept, and DURATION is then not used. Without DTEND, a start at
    // 09:00 with PT90M ends at 10:30.
    if (!end) {
      // Without an end an event lasts its duration, or, for a day, that day.
      end = duration ? AddSeconds(*start, *duration * 60.0) : all_day ? AddDays(*start, 1) : *start;
    }
    // An end before the start is moved to the start, giving an event of no length, so that End is
    // not earlier than Start in any record.
    if (end->serial < start->serial) end = start;
    put("Start", Value(*start));
    put("End", Value(*end));
    put("AllDayEvent", Value(all_day));
    put("ReminderSet", Value(reminder.has_value()));
    if (reminder) put("ReminderMinutesBeforeStart", Value(static_cast<double>(*reminder)));
    if (!rule.empty()) {
      put("RecurrenceRule", Value(rule));
      // Exceptions mean something only for a series, so without a rule they are not stored.
      if (!exceptions.empty()) put("RecurrenceExceptions", Value(Join(exceptions, ",")));
    }
  } else {
    if (start) put("StartDate", Value(DateOnly(*start)));
    if (due) put("DueDate", Value(DateOnly(*due)));
    put("ReminderSet", Value(reminder.has_value()));
    if (reminder && (due || start)) {
      Date at = due ? *due : *start;
      // A task keeps its reminder as a point in time: due at 17:00 with 15 minutes gives 16:45.
      // The time of day of the file is used here, although DueDate itself is stored without it.
      put("ReminderTime", Value(AddSeconds(at, -*reminder * 60.0)));
    }
  }
  return record;
}

// ---- vCard -------------------------------------------------------------------------------------

bool KnownVCard(const std::string& name) {
  static const char* known[] = {
      "VERSION",   "PRODID", "REV",          "UID",    "PHOTO",   "URL",         "BDAY",
      "LABEL",     "GEO",    "TZ",           "KIND",   "SOURCE",  "NICKNAME",    "ROLE",
      "LOGO",      "SOUND",  "KEY",          "MAILER", "CLASS",   "SORT-STRING", "ANNIVERSARY",
      "GENDER",    "LANG",   "IMPP",         "MEMBER", "RELATED", "FBURL",       "CALURI",
      "CALADRURI", "XML",    "CLIENTPIDMAP", "NAME",   "AGENT",   "PROFILE"};
  if (StartsWithNoCase(name, "X-")) return true;
  for (const char* k : known) {
    if (name == k) return true;
  }
  return false;
}

// A vCard value: 2.1's quoted-printable decoded, 3.0's and 4.0's escapes kept for Components.
std::string CardValue(const ContentLine& c) {
  if (EqualsNoCase(c.Param("ENCODING"), "QUOTED-PRINTABLE") || c.HasType("QUOTED-PRINTABLE")) {
    return QuotedPrintable(c.value);
  }
  return c.value;
}

std::optional<FileRecord> ReadCard(const Component& card, std::vector<std::string>& problems,
                                   std::vector<std::string>& refused) {
  if (card.too_deep) {
    refused.push_back(Problem(card.line, "VCARD holds components nested more than " +
                                             std::to_string(kMostComponentDepth) +
                                             " deep: left out"));
    return std::nullopt;
  }
  FileRecord record;
  record.item_type = olContactItem;
  record.line = card.line;
  record.digest = Digest(card);
  std::string full_name, first, last, email, business, home, mobile, other_phone;
  bool have_adr = false;
  auto put = [&](const char* name, const std::string& value) {
    record.properties.push_back({name, Value(value)});
  };
  for (const auto& c : UsableLines(card, problems)) {
    std::string value = CardValue(c);
    if (c.name == "UID") {
      record.uid = Trim(Unescape(value));
      if (auto why = UidProblem(record.uid)) {
        refused.push_back(
            Problem(c.line, *why + ": contact of line " + std::to_string(card.line) + " left out"));
        return std::nullopt;
      }
    } else if (c.name == "REV") {
      std::string rev = Trim(value);
      // Strips the extended form to the basic one: "2026-12-24T08:00:00Z" becomes
      // "20261224T080000Z".
      std::string digits;
      for (char ch : rev) {
        if (ch != '-' && ch != ':') digits += ch;
      }
      if (auto when = FromIcalStamp(digits)) record.modified = when->serial;
    } else if (c.name == "FN") {
      full_name = Unescape(value);
    } else if (c.name == "N") {
      auto parts = Components(value);
      last = parts.size() > 0 ? parts[0] : "";
      first = parts.size() > 1 ? parts[1] : "";
    } else if (c.name == "ORG") {
      put("CompanyName", Components(value)[0]);
    } else if (c.name == "TITLE") {
      put("JobTitle", Unescape(value));
    } else if (c.name == "NOTE") {
      put("Body", Unescape(value));
    } else if (c.name == "CATEGORIES") {
      put("Categories", ReplaceAll(Unescape(value), ",", ", "));
    } else if (c.name == "EMAIL") {
      // The first address holds until one marked PREF comes; of several marked so, the last
      // remains.
      if (email.empty() || c.HasType("PREF")) email = Trim(Unescape(value));
    } else if (c.name == "TEL") {
      std::string number = Trim(Unescape(value));
      if (StartsWithNoCase(number, "tel:")) number = number.substr(4);
      // The order of the tests matters: a number marked both CELL and WORK becomes the mobile
      // number. A number without any of these types becomes the business number while there is
      // none.
      if (c.HasType("CELL")) {
        mobile = number;
      } else if (c.HasType("HOME")) {
        home = number;
      } else if (c.HasType("WORK") || business.empty()) {
        business = number;
      } else {
        other_phone = number;
      }
    } else if (c.name == "ADR") {
      // The work address, or the first when none is marked so.
      if (have_adr && !c.HasType("WORK")) continue;
      have_adr = true;
      auto parts = Components(value);
      // A value with fewer than seven parts is filled up with empty ones, so that the indexes up
      // to 6 below are valid.
      parts.resize(7);
      std::string street = parts[2];
      // Puts the extended address back as the first line of the street, the inverse of the split
      // VCardText makes.
      if (!parts[1].empty()) street = parts[1] + "\r\n" + street;
      put("BusinessAddressStreet", street);
      put("BusinessAddressCity", parts[3]);
      put("BusinessAddressState", parts[4]);
      put("BusinessAddressPostalCode", parts[5]);
      put("BusinessAddressCountry", parts[6]);
    } else if (!KnownVCard(c.name)) {
      problems.push_back(Problem(c.line, "unknown property " + c.name + ": left out"));
    }
  }
  if (full_name.empty()) full_name = Trim(first + " " + last);
  // An email address alone is enough to keep the card; FullName is then stored empty.
  if (full_name.empty() && email.empty()) {
    refused.push_back(Problem(card.line, "a card without a name: left out"));
    return std::nullopt;
  }
  record.properties.insert(record.properties.begin(), {"FullName", Value(full_name)});
  if (!first.empty()) put("FirstName", first);
  if (!last.empty()) put("LastName", last);
  if (!email.empty()) put("Email1Address", email);
  if (!business.empty()) put("BusinessTelephoneNumber", business);
  if (!home.empty()) put("HomeTelephoneNumber", home);
  if (!mobile.empty()) put("MobileTelephoneNumber", mobile);
  return record;
}

// Problems in the order of their lines.
void SortByLine(std::vector<std::string>& problems) {
  std::stable_sort(
      problems.begin(), problems.end(),
      [](const std::string& a, const std::string& b) { return Val(Mid(a, 6)) < Val(Mid(b, 6)); });
}

}  // namespace

FileReading ReadICalendar(std::string_view text) {
  FileReading reading;
  auto roots = Tree(ContentLines(text, reading.problems), reading.problems);
  bool calendar = false;
  for (const auto& root : roots) {
    if (root.kind != "VCALENDAR") {
      reading.problems.push_back(Problem(root.line, root.kind + " outside VCALENDAR: left out"));
      continue;
    }
    calendar = true;
    // A VTIMEZONE passes without a message: times are converted by the codec from the name in
    // TZID, so the zone's definition in the file is not read.
    for (const auto& child : root.children) {
      if (child.kind == "VEVENT" || child.kind == "VTODO") {
        if (auto record = ReadEntry(child, reading.problems, reading.refused))
          reading.records.push_back(std::move(*record));
      } else if (child.kind != "VTIMEZONE") {
        reading.problems.push_back(Problem(child.line, child.kind + " is not imported"));
      }
    }
  }
  // The general message is added only when nothing more exact has been reported.
  if (!calendar && reading.problems.empty() && reading.refused.empty()) {
    reading.problems.push_back("line 1: not an iCalendar file (no BEGIN:VCALENDAR)");
  }
  SortByLine(reading.problems);
  SortByLine(reading.refused);
  return reading;
}

FileReading ReadVCards(std::string_view text) {
  FileReading reading;
  auto roots = Tree(ContentLines(text, reading.problems), reading.problems);
  for (const auto& root : roots) {
    if (root.kind != "VCARD") {
      reading.problems.push_back(Problem(root.line, root.kind + " is not a vCard: left out"));
      continue;
    }
    if (auto record = ReadCard(root, reading.problems, reading.refused))
      reading.records.push_back(std::move(*record));
  }
  if (roots.empty() && reading.problems.empty() && reading.refused.empty()) {
    reading.problems.push_back("line 1: not a vCard file (no BEGIN:VCARD)");
  }
  SortByLine(reading.problems);
  SortByLine(reading.refused);
  return reading;
}

namespace {
// The text after blanks and a byte-order mark.
std::string_view Opening(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  // 64 bytes are enough for the BEGIN lines looked for. The view points into the caller's text and
  // must not outlive it.
  return text.substr(0, 64);
}
}  // namespace

bool LooksLikePimText(std::string_view text) {
  std::string_view head = Opening(text);
  return StartsWithNoCase(head, "BEGIN:VCALENDAR") || StartsWithNoCase(head, "BEGIN:VCARD");
}

std::optional<FileReading> ReadPimText(std::string_view text) {
  // The opening alone picks the reader. nullopt means that it is neither kind; a text that starts
  // right but cannot be read further gives a FileReading with its problems.
  std::string_view head = Opening(text);
  if (StartsWithNoCase(head, "BEGIN:VCALENDAR")) return ReadICalendar(text);
  if (StartsWithNoCase(head, "BEGIN:VCARD")) return ReadVCards(text);
  return std::nullopt;
}

std::string FileRecord::Name() const {
  const char* kind = item_type == olAppointmentItem ? "event"
                     : item_type == olTaskItem      ? "task"
                                                    : "contact";
  std::string name;
  for (const auto& [key, value] : properties) {
    if (key == "Subject" || key == "FullName") name = value.ToText();
  }
  std::string out = kind;
  if (!name.empty()) out += " \"" + Left(name, 40) + "\"";
  return out + " of line " + std::to_string(line);
}

// Goes by the ending alone, without regard to case; LooksLikePimText goes by the content.
bool IsPimFile(std::string_view path) {
  return EndsWithNoCase(path, ".ics") || EndsWithNoCase(path, ".vcf") ||
         EndsWithNoCase(path, ".vcard");
}

}  // namespace quillora::pim
