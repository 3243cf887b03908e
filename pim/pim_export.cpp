// iCalendar and vCard written from items.
#include "pim/pim_export.h"

#include <cstdio>
#include <ctime>

#include "common/dates.h"
#include "common/text.h"
#include "pim/item_keys.h"
#include "pim/objects.h"
#include "pim/recurrence.h"
#include "platform/files.h"

namespace quillora::pim {
namespace {

// A text value escaped: "\", ";", "," and line breaks (CR LF, LF or CR as "\n").
std::string Escape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\n";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      if (c == '\\' || c == ';' || c == ',') out += '\\';
      out += c;
    }
  }
  return out;
}

// One content line, folded after 75 octets without cutting a UTF-8 character.
void Line(std::string& out, std::string_view head, std::string_view value) {
  std::string line = std::string(head) + ":" + std::string(value);
  // The limit is 75 octets without the line break. An ASCII line of 200 octets is written as
  // pieces of 75, 74 and 51, the last two behind a blank.
  size_t at = 0, width = 75;
  while (line.size() - at > width) {
    // line[cut] is the first octet of the next piece. While it is a UTF-8 continuation octet
    // (10xxxxxx) the cut moves back towards the lead octet; the bound at + 1 keeps at least one
    // octet in the piece, so the loop advances even on malformed text.
    size_t cut = at + width;
    while (cut > at + 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    out.append(line, at, cut - at).append("\r\n ");
    at = cut;
    width = 74;  // the blank that begins a continued line counts
  }
  out.append(line, at, std::string::npos).append("\r\n");
}

void Text(std::string& out, std::string_view name, std::string_view text) {
  if (!text.empty()) Line(out, name, Escape(text));
}

std::string Stamp(Date date) { return IcalStamp(date); }

// A local time as UTC ("20261224T080000Z"), through this computer's zone.
std::string UtcStamp(Date date) {
  DateParts p = SplitDate(date);
  std::tm local{};
  local.tm_year = p.year - 1900;
  local.tm_mon = p.month - 1;
  local.tm_mday = p.day;
  local.tm_hour = p.hour;
  local.tm_min = p.minute;
  local.tm_sec = p.second;
  // A negative tm_isdst leaves it to mktime to work out whether daylight saving applied at that
  // date; a fixed 0 would shift summer times by the daylight saving offset.
  local.tm_isdst = -1;
  std::time_t seconds = std::mktime(&local);
  std::tm utc{};
  if (seconds == static_cast<std::time_t>(-1) || !gmtime_r(&seconds, &utc))
    return Stamp(date) + "Z";
  char text[80];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::string DateStamp(Date date) { return Stamp(date).substr(0, 8); }

// Names are escaped one at a time before joining, so the joining commas stay separators. Blank
// names are dropped: " Work, ,a;b" gives "Work,a\;b".
std::string CategoryList(std::string_view categories) {
  std::vector<std::string> list;
  for (const std::string& one : Split(categories, ",")) {
    if (!Trim(one).empty()) list.push_back(Escape(Trim(one)));
  }
  return Join(list, ",");
}

// The three values lie inside the ranges ImportanceOfPriority reads back (1 to 4 high, 6 to 9 low,
// 5 normal), so an exported importance survives an import.
const char* Priority(int importance) {
  return importance == olImportanceHigh ? "1" : importance == olImportanceLow ? "9" : "5";
}

std::optional<ItemKey> KeyOf(Item& item) {
  ItemCore& core = CoreOf(item);
  if (core.PartsData().id == 0) return std::nullopt;
  return KeyOfItem(*core.GetStore(), core.PartsData().id);
}

void Stamps(std::string& out, Item& item, const std::optional<ItemKey>& key) {
  Date modified = item.LastModificationTime();
  std::string stamp =
      IsNoDate(modified) || modified.serial == 0 ? UtcStamp(Date{25569}) : UtcStamp(modified);
  Line(out, "DTSTAMP", stamp);
  Line(out, "LAST-MODIFIED", stamp);
  if (key && key->sequence > 0) Line(out, "SEQUENCE", std::to_string(key->sequence));
}

void Event(std::string& out, AppointmentItem& a) {
  auto key = KeyOf(a);
  out += "BEGIN:VEVENT\r\n";
  Line(out, "UID", Escape(ExportUid(a)));
  Stamps(out, a, key);
  bool all_day = a.AllDayEvent();
  if (all_day) {
    Line(out, "DTSTART;VALUE=DATE", DateStamp(a.Start()));
    // DTEND of an all-day event names the first day after it. An end that is not later than the
    // start is replaced by the next day: start and end both on 24 December give DTSTART 20261224
    // and DTEND 20261225.
    Date end = a.End().serial > a.Start().serial ? a.End() : AddDays(a.Start(), 1);
    Line(out, "DTEND;VALUE=DATE", DateStamp(end));
  } else {
    Line(out, "DTSTART", Stamp(a.Start()));
    Line(out, "DTEND", Stamp(a.End().serial >= a.Start().serial ? a.End() : a.Start()));
  }
  if (key && !key->recurrence_id.empty()) {
    // The value type has to match that of DTSTART, so for an all-day event the stored stamp is cut
    // to its date.
    Line(out, all_day ? "RECURRENCE-ID;VALUE=DATE" : "RECURRENCE-ID",
         all_day ? key->recurrence_id.substr(0, 8) : key->recurrence_id);
  }
  Text(out, "SUMMARY", a.Subject());
  Text(out, "DESCRIPTION", a.Body());
  Text(out, "LOCATION", a.Location());
  std::string categories = CategoryList(a.Categories());
  if (!categories.empty()) Line(out, "CATEGORIES", categories);
  Line(out, "PRIORITY", Priority(a.Importance()));
  std::string rule = Trim(a.GetProperty("RecurrenceRule").ToText());
  // A stored rule may carry its own "RRULE:", which is cut so that the line does not hold it
  // twice. The rule is written unescaped, because its ";" and "," are syntax.
  if (StartsWithNoCase(rule, "RRULE:")) rule = rule.substr(6);
  if (!rule.empty()) {
    Line(out, "RRULE", rule);
    // Occurrences taken out, but not those changed: those are written as components of their
    // own, which a reader would drop if their start were also taken out.
    std::vector<std::string> changed;
    if (key && !key->uid.empty()) {
      ItemCore& core = CoreOf(a);
      auto folder = core.PartsData().folder_id;
      if (folder) {
        for (const auto& k : ChangedOccurrences(*core.GetStore(), *folder, key->uid))
          changed.push_back(k.recurrence_id);
      }
    }
    for (const auto& piece : Split(a.GetProperty("RecurrenceExceptions").ToText(), ",")) {
      std::string p = Trim(piece);
      // Matching is by text: an exception is held back when it is spelled exactly like the
      // recurrence id of a changed occurrence. Pieces that are not a stamp are dropped by the test
      // below.
      if (p.empty() || std::find(changed.begin(), changed.end(), p) != changed.end()) continue;
      if (auto when = FromIcalStamp(p)) {
        Line(out, all_day ? "EXDATE;VALUE=DATE" : "EXDATE",
             all_day ? DateStamp(*when) : Stamp(*when));
      }
    }
  }
  if (a.ReminderSet()) {
    out += "BEGIN:VALARM\r\nACTION:DISPLAY\r\n";
    // A display alarm must have a description, and Text writes nothing for an empty one, so an
    // event without a subject gets a fixed word.
    Text(out, "DESCRIPTION", a.Subject().empty() ? std::string("Reminder") : a.Subject());
    // The minus sign means before the start: 15 minutes give "-PT15M". Negative minutes are raised
    // to 0, since a second sign would not make a duration.
    Line(out, "TRIGGER",
         "-PT" + std::to_string(std::max(0L, a.ReminderMinutesBeforeStart())) + "M");
    out += "END:VALARM\r\n";
  }
  out += "END:VEVENT\r\n";
}

void Todo(std::string& out, TaskItem& t) {
  auto key = KeyOf(t);
  out += "BEGIN:VTODO\r\n";
  Line(out, "UID", Escape(ExportUid(t)));
  Stamps(out, t, key);
  Text(out, "SUMMARY", t.Subject());
  Text(out, "DESCRIPTION", t.Body());
  if (!IsNoDate(t.StartDate())) Line(out, "DTSTART;VALUE=DATE", DateStamp(t.StartDate()));
  if (!IsNoDate(t.DueDate())) Line(out, "DUE;VALUE=DATE", DateStamp(t.DueDate()));
  int status = t.Status();
  Line(out, "STATUS",
       status == olTaskComplete     ? "COMPLETED"
       : status == olTaskInProgress ? "IN-PROCESS"
                                    : "NEEDS-ACTION");
  if (t.Complete() && !IsNoDate(t.DateCompleted()))
    Line(out, "COMPLETED", UtcStamp(t.DateCompleted()));
  if (t.PercentComplete() > 0) Line(out, "PERCENT-COMPLETE", std::to_string(t.PercentComplete()));
  Line(out, "PRIORITY", Priority(t.Importance()));
  std::string categories = CategoryList(t.Categories());
  if (!categories.empty()) Line(out, "CATEGORIES", categories);
  out += "END:VTODO\r\n";
}

// The type is tested before anything is appended, so an Error from here leaves out untouched.
// ExportFolder checks for the same two types first and so does not run into it.
void Component(std::string& out, Item& item) {
  if (auto* a = dynamic_cast<AppointmentItem*>(&item)) {
    Event(out, *a);
  } else if (auto* t = dynamic_cast<TaskItem*>(&item)) {
    Todo(out, *t);
  } else {
    throw Error(item.ClassName() + " \"" + item.Subject() + "\" is not an event or a task");
  }
}

const char* kCalendarHead =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillora//Quillora Mail//EN\r\n";

}  // namespace

std::string ExportUid(Item& item) {
  if (auto key = KeyOf(item); key && !key->uid.empty()) return key->uid;
  std::string id = item.EntryID();
  return (id.empty() ? std::string("unsaved") : id) + "@quillora";
}

std::string ICalendarText(Item& item) {
  std::string out = kCalendarHead;
  Component(out, item);
  return out + "END:VCALENDAR\r\n";
}

// One item of another kind throws and the whole text is lost, unlike ExportFolder, which names
// such items and goes on. The pointers are dereferenced unchecked, so none may be null.
std::string ICalendarText(const std::vector<ItemPtr>& items) {
  std::string out = kCalendarHead;
  for (const auto& item : items) Component(out, *item);
  return out + "END:VCALENDAR\r\n";
}

std::string VCardText(Item& item) {
  auto* c = dynamic_cast<ContactItem*>(&item);
  if (!c) throw Error(item.ClassName() + " \"" + item.Subject() + "\" is not a contact");
  std::string out = "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Quillora//Quillora Mail//EN\r\n";
  Line(out, "UID", Escape(ExportUid(*c)));
  std::string full = c->FullName();
  // vCard 3.0 requires FN, so the name falls back to first and last name, then the email address,
  // then the company. Line is used below so that FN is present even if all of these are empty.
  if (full.empty()) full = Trim(c->FirstName() + " " + c->LastName());
  if (full.empty()) full = c->Email1Address();
  if (full.empty()) full = c->CompanyName();
  Line(out, "FN", Escape(full));
  // N has five parts: family name, given name, additional names, prefixes and suffixes; the last
  // three are left empty. The names are escaped before joining, so a ";" inside one does not split
  // it.
  Line(out, "N", Escape(c->LastName()) + ";" + Escape(c->FirstName()) + ";;;");
  if (!c->CompanyName().empty()) Line(out, "ORG", Escape(c->CompanyName()));
  Text(out, "TITLE", c->JobTitle());
  Text(out, "TEL;TYPE=WORK,VOICE", c->BusinessTelephoneNumber());
  Text(out, "TEL;TYPE=HOME,VOICE", c->HomeTelephoneNumber());
  Text(out, "TEL;TYPE=CELL", c->MobileTelephoneNumber());
  Text(out, "EMAIL;TYPE=INTERNET,PREF", c->Email1Address());
  std::string street = c->BusinessAddressStreet();
  if (!(street + c->BusinessAddressCity() + c->BusinessAddressState() +
        c->BusinessAddressPostalCode() + c->BusinessAddressCountry())
           .empty()) {
    // The first of two or more lines is the extended address, as the reader takes it back.
    std::string extended;
    // "Suite 5\r\nMain St 1" gives "Suite 5" as the extended address and "Main St 1" as the
    // street; the CR goes with the break. Lines after the second stay in the street.
    if (size_t cut = street.find('\n'); cut != std::string::npos) {
      extended = street.substr(0, cut);
      if (!extended.empty() && extended.back() == '\r') extended.pop_back();
      street = street.substr(cut + 1);
    }
    Line(out, "ADR;TYPE=WORK",
         ";" + Escape(extended) + ";" + Escape(street) + ";" + Escape(c->BusinessAddressCity()) +
             ";" + Escape(c->BusinessAddressState()) + ";" +
             Escape(c->BusinessAddressPostalCode()) + ";" + Escape(c->BusinessAddressCountry()));
  }
  Text(out, "NOTE", c->Body());
  std::string categories = CategoryList(c->Categories());
  if (!categories.empty()) Line(out, "CATEGORIES", categories);
  Date modified = c->LastModificationTime();
  if (!IsNoDate(modified) && modified.serial != 0) Line(out, "REV", UtcStamp(modified));
  return out + "END:VCARD\r\n";
}

FolderExport ExportFolder(const FolderPtr& folder, const std::string& path) {
  bool cards = EndsWithNoCase(path, ".vcf") || EndsWithNoCase(path, ".vcard");
  if (!cards && !EndsWithNoCase(path, ".ics"))
    throw Error(path + ": give a file ending in .ics (events and tasks) or .vcf (contacts)");
  FolderExport result;
  std::string text = cards ? "" : kCalendarHead;
  auto items = folder->Items();
  for (auto item = items->GetFirst(); item; item = items->GetNext()) {
    bool fits =
        cards ? item->Class() == olContact
              : dynamic_cast<AppointmentItem*>(item.get()) || dynamic_cast<TaskItem*>(item.get());
    if (!fits) {
      result.skipped.push_back(item->ClassName() + " \"" + item->Subject() + "\" (" +
                               item->EntryID() + "): not " +
                               (cards ? "a contact" : "an event or a task") + ": left out");
      continue;
    }
    if (cards) {
      text += VCardText(*item);
    } else {
      Component(text, *item);
    }
    ++result.written;
  }
  if (!cards) text += "END:VCALENDAR\r\n";
  // The text is complete before the file is touched, so an Error while an item is being written
  // leaves an existing file as it was.
  if (!platform::WriteFileAtomic(platform::HostPath(path), text))
    throw Error(path + ": cannot be written");
  return result;
}

}  // namespace quillora::pim
