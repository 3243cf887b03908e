// Texts that came with mail or from other programs, made safe to put on screen: nothing in them
// may turn the text beside them around, hide in control characters, or make a label or title
// as long as the text is.
#include <glib.h>

#include "client_windows/windows_internal.h"
#include "common/dates.h"
#include "common/format.h"

namespace quillora::client_windows {
namespace {

// The bidi controls that change the direction of the text after them until they are closed:
// embeddings and overrides (U+202A to U+202E) and isolates (U+2066 to U+2069). The plain
// marks (U+200E, U+200F) only nudge the characters next to them and stay.
bool DirectionControl(gunichar c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool Control(gunichar c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

std::string Valid(std::string_view text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

}  // namespace

std::string OneLineText(std::string_view text, size_t max_chars) {
  std::string valid = Valid(text.substr(0, std::min(text.size(), max_chars * 4 + 4)));
  std::string out;
  size_t chars = 0;
  bool blank = false;
  for (const char* p = valid.c_str(); *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (DirectionControl(c)) continue;
    if (Control(c) || c == 0x2028 || c == 0x2029) {
      if (!blank && !out.empty()) out += ' ';
      blank = true;
      continue;
    }
    blank = false;
    if (chars == max_chars) {
      out += "\u2026";
      break;
    }
    out.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
    ++chars;
  }
  return out;
}

std::string BodyText(std::string_view text) {
  std::string valid = Valid(text);
  std::string out;
  out.reserve(valid.size());
  for (const char* p = valid.c_str(); *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (DirectionControl(c)) continue;
    if (c == '\r') continue;
    if (Control(c) && c != '\n' && c != '\t') {
      out += "\uFFFD";
      continue;
    }
    out.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
  }
  return out;
}

std::string RecipientsText(std::string_view names, size_t max_chars) {
  std::string line = OneLineText(names, max_chars * 2);
  if (g_utf8_strlen(line.c_str(), -1) <= static_cast<glong>(max_chars)) return line;
  // Cut at the last separator that fits, and say how many more there are.
  std::string cut = OneLineText(line, max_chars);
  size_t at = cut.rfind(';');
  if (at != std::string::npos) cut.resize(at);
  size_t shown = 0, all = 0;
  for (char c : cut) shown += c == ';';
  for (char c : names) all += c == ';';
  size_t more = all > shown ? all - shown : 0;
  return cut + " … and " + std::to_string(more) + " more";
}

std::string ValueText(const Value& value, bool date_only) {
  if (value.IsDate()) {
    Date date = value.ToDate().value_or(NoDate());
    if (IsNoDate(date) || date.serial == 0) return "";
    return FormatDate(date, date_only ? "m/d/yyyy" : "m/d/yyyy h:nn ampm");
  }
  if (value.IsEmpty() || value.IsNothing()) return "";
  if (value.IsBoolean()) return value.ToBoolean() ? "Yes" : "No";
  return OneLineText(value.ToText());
}

}  // namespace quillora::client_windows
