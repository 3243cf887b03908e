// Files an item is saved as: plain text, RTF, HTML, vCard and vCalendar.
//
// vCard 2.1 and vCalendar 1.0 are the versions the client's own exports use; they are written
// here by hand (a few lines each), with CRLF line ends and quoted-printable for texts that hold
// line breaks or non-ASCII characters.
#include <cstdio>
#include <vector>

#include "common/dates.h"
#include "common/text.h"
#include "pim/mail_codec_loader.h"
#include "pim/objects.h"
#include "platform/files.h"

namespace quillora::pim {
namespace {

// The no-date value is tested first, so it shows as the word None instead of being formatted as a
// date. A caller that wants the line left out has to test IsNoDate itself, as ItemText does for
// Sent.
std::string DateText(Date d) { return IsNoDate(d) ? "None" : Value(d).ToText(); }

// The date is split into its fields and the codec writes the stamp into the string passed by
// pointer. All date properties of both the vCard and the vCalendar come through here, so they
// share one form.
std::string UtcStamp(Date d) {
  std::string stamp;
  MailCodec().utc_stamp(SplitDate(d), &stamp);
  return stamp;
}

// Line breaks and tabs count, being below 0x20, so a value written plain cannot break its property
// line in two. An equals sign counts as well.
bool NeedsQuotedPrintable(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F || c == '=') return true;
  }
  return false;
}

// Works on bytes, not characters: a CRLF becomes =0D=0A, an equals sign =3D, and the two UTF-8
// bytes of an e with acute accent =C3=A9.
std::string QuotedPrintable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 0x20 && c < 0x7F && c != '=') || c == ' ') {
      out += static_cast<char>(c);
    } else {
      // Room for the equals sign, two digits and the closing null. The loop variable must stay
      // unsigned: a negative char would be widened to eight hex digits and cut off here.
      char hex[4];
      std::snprintf(hex, sizeof hex, "=%02X", c);
      out += hex;
    }
  }
  return out;
}

/// One property line whose value is written as given (a structured value already escaped);
/// empty values are left out.
void RawLine(std::string& out, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  // Runs on the value after escaping. Backslashes are printable ASCII and pass through the
  // encoding unchanged, so a reader decodes first and unescapes afterwards.
  if (NeedsQuotedPrintable(value)) {
    out += std::string(name) +
           ";ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:" + QuotedPrintable(value) + "\r\n";
  } else {
    out += std::string(name) + ":" + std::string(value) + "\r\n";
  }
}

/// A text as one value of a property: "\\", ";" and "," are escaped, as readers take an unescaped
/// ";" or "," for the end of the value.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Going byte by byte is enough for UTF-8, since these three characters never occur inside a
    // multi-byte sequence.
    if (c == '\\' || c == ';' || c == ',') out += '\\';
    out += c;
  }
  return out;
}

/// One property line of a text value; empty values are left out.
void Line(std::string& out, std::string_view name, std::string_view text) {
  RawLine(out, name, Escaped(text));
}

/// The item's categories ("A, B") as the list value of CATEGORIES, each one escaped.
std::string CategoryList(std::string_view categories) {
  std::vector<std::string> list;
  // Escaping comes before joining, so the commas put in by Join stay separators: "A,, B;C" gives
  // "A,B\;C". Callers must pass the result to RawLine, since Line would escape those commas too.
  for (const std::string& one : Split(categories, ",")) {
    if (!Trim(one).empty()) list.push_back(Escaped(Trim(one)));
  }
  return Join(list, ",");
}

std::string VCard(ContactItem& c) {
  std::string out = "BEGIN:VCARD\r\nVERSION:2.1\r\n";
  // The semicolon between last and first name is a separator, so each part is escaped by itself.
  out += "N:" + Escaped(c.LastName()) + ";" + Escaped(c.FirstName()) + "\r\n";
  Line(out, "FN", c.FullName());
  Line(out, "ORG", c.CompanyName());
  Line(out, "TITLE", c.JobTitle());
  Line(out, "TEL;WORK;VOICE", c.BusinessTelephoneNumber());
  Line(out, "TEL;HOME;VOICE", c.HomeTelephoneNumber());
  Line(out, "TEL;CELL;VOICE", c.MobileTelephoneNumber());
  // The parts are tested before the value is put together: with its separators the value is never
  // empty, so RawLine would not leave out a blank address.
  if (!(c.BusinessAddressStreet() + c.BusinessAddressCity() + c.BusinessAddressState() +
        c.BusinessAddressPostalCode() + c.BusinessAddressCountry())
           .empty()) {
    // The two empty fields in front are the post office box and the extended address, which the
    // standard places before the street.
    RawLine(out, "ADR;WORK",
            ";;" + Escaped(c.BusinessAddressStreet()) + ";" + Escaped(c.BusinessAddressCity()) +
                ";" + Escaped(c.BusinessAddressState()) + ";" +
                Escaped(c.BusinessAddressPostalCode()) + ";" + Escaped(c.BusinessAddressCountry()));
  }
  Line(out, "EMAIL;PREF;INTERNET", c.Email1Address());
  Line(out, "NOTE", c.Body());
  RawLine(out, "CATEGORIES", CategoryList(c.Categories()));
  out += "REV:" + UtcStamp(c.LastModificationTime()) + "\r\nEND:VCARD\r\n";
  return out;
}

std::string VCalendar(Item& item) {
  std::string out = "BEGIN:VCALENDAR\r\nPRODID:-//Quillora//Quillora Mail//EN\r\nVERSION:1.0\r\n";
  if (auto a = dynamic_cast<AppointmentItem*>(&item)) {
    out += "BEGIN:VEVENT\r\n";
    out += "DTSTART:" + UtcStamp(a->Start()) + "\r\n";
    out += "DTEND:" + UtcStamp(a->End()) + "\r\n";
    Line(out, "LOCATION", a->Location());
    Line(out, "SUMMARY", a->Subject());
    Line(out, "DESCRIPTION", a->Body());
    RawLine(out, "CATEGORIES", CategoryList(a->Categories()));
    // vCalendar ranks 1 as the most urgent, so the scale is turned round: importance 2 gives 1,
    // importance 0 gives 5 and anything else 3.
    out += std::string("PRIORITY:") +
           (a->Importance() == 2   ? "1"
            : a->Importance() == 0 ? "5"
                                   : "3") +
           "\r\n";
    if (a->ReminderSet()) {
      // Minutes before the start become negative seconds: 15 gives -900, so a 9:00 start has its
      // alarm at 8:45.
      Date alarm = AddSeconds(a->Start(), -60.0 * a->ReminderMinutesBeforeStart());
      out += "DALARM:" + UtcStamp(alarm) + "\r\nAALARM:" + UtcStamp(alarm) + "\r\n";
    }
    out += "END:VEVENT\r\n";
  } else if (auto t = dynamic_cast<TaskItem*>(&item)) {
    out += "BEGIN:VTODO\r\n";
    if (!IsNoDate(t->DueDate())) out += "DUE:" + UtcStamp(t->DueDate()) + "\r\n";
    Line(out, "SUMMARY", t->Subject());
    Line(out, "DESCRIPTION", t->Body());
    out += std::string("STATUS:") + (t->Complete() ? "COMPLETED" : "NEEDS ACTION") + "\r\n";
    out += "END:VTODO\r\n";
  } else {
    throw Error(item.ClassName() + " cannot be saved in vCalendar format");
  }
  out += "END:VCALENDAR\r\n";
  return out;
}

std::string Rtf(Item& item) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 ";
  std::string text = ItemText(item);
  std::u16string utf16;
  MailCodec().utf8_to_utf16(text, &utf16);
  for (char16_t unit : utf16) {
    unsigned c = unit;
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      // Only the line feed makes a paragraph; the carriage return is dropped below, so a CRLF does
      // not give two.
      out += "\\par\r\n";
    } else if (c == '\r') {
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // The number is a signed 16-bit decimal: U+20AC is written as 8364, U+FF01 as 65281 - 65536
      // = -255. The question mark is what readers without Unicode support show instead.
      out += "\\u" + std::to_string(static_cast<short>(c)) + "?";
    }
  }
  out += "}\r\n";
  return out;
}

// Quotes are left as they are, which is enough for text between tags but not for an attribute
// value.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\n':
        out += "<br>\n";
        break;
      case '\r':
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

// Labelled lines chosen by the item's class, then a blank line and the body. The RTF form and the
// HTML fallback are built from this text too, so a change here shows in all three.
std::string ItemText(Item& item) {
  std::string out;
  auto line = [&](const char* label, const std::string& value) {
    if (!value.empty()) out += std::string(label) + ":\t" + value + "\r\n";
  };
  if (auto m = dynamic_cast<MailItem*>(&item)) {
    line("From", m->SenderName());
    // An empty value makes the helper drop the line, so an unsent mail has no Sent line, while a
    // task without a due date says None.
    line("Sent", IsNoDate(m->SentOn()) ? "" : DateText(m->SentOn()));
    line("To", m->To());
    line("Cc", m->CC());
    line("Subject", m->Subject());
    for (long i = 1; i <= item.Attachments()->Count(); ++i)
      line("Attachment", item.Attachments()->Item(i)->DisplayName());
  } else if (auto a = dynamic_cast<AppointmentItem*>(&item)) {
    line("Subject", a->Subject());
    line("Location", a->Location());
    line("Start", DateText(a->Start()));
    line("End", DateText(a->End()));
  } else if (auto c = dynamic_cast<ContactItem*>(&item)) {
    line("Full Name", c->FullName());
    line("Company", c->CompanyName());
    line("Job Title", c->JobTitle());
    // Trim reduces an address whose parts are all empty from bare spaces to nothing, so its line
    // is left out.
    line("Business Address",
         Trim(c->BusinessAddressStreet() + " " + c->BusinessAddressCity() + " " +
              c->BusinessAddressState() + " " + c->BusinessAddressPostalCode()));
    line("Business", c->BusinessTelephoneNumber());
    line("Home", c->HomeTelephoneNumber());
    line("Mobile", c->MobileTelephoneNumber());
    line("E-mail", c->Email1Address());
  } else if (auto t = dynamic_cast<TaskItem*>(&item)) {
    line("Subject", t->Subject());
    line("Due Date", IsNoDate(t->DueDate()) ? "None" : DateText(t->DueDate()));
    static const char* status[] = {"Not Started", "In Progress", "Completed",
                                   "Waiting on someone else", "Deferred"};
    int s = t->Status();
    // The range is checked before the array is indexed; a status outside 0 to 4 leaves the line
    // out.
    line("Status", s >= 0 && s <= 4 ? status[s] : "");
  } else if (auto j = dynamic_cast<JournalItem*>(&item)) {
    line("Subject", j->Subject());
    line("Entry Type", j->Type());
    line("Start", DateText(j->Start()));
    line("Duration", std::to_string(j->Duration()) + " minutes");
  } else {
    line("Subject", item.Subject());
  }
  line("Categories", item.Categories());
  out += "\r\n" + item.Body();
  return out;
}

// The contents are complete in memory before the file is written, so an item that does not suit
// the format throws with nothing written. Only olMSG differs: WriteMsgFile gets the path and
// writes for itself.
void WriteItemFile(Item& item, const std::string& host_path, int format) {
  std::string contents;
  switch (format) {
    case olTXT:
      contents = ItemText(item);
      break;
    case olRTF:
    case olDoc:
      contents = Rtf(item);
      break;  // a word processor reads the RTF form
    case olHTML: {
      auto m = dynamic_cast<MailItem*>(&item);
      std::string html = m ? m->HTMLBody() : "";
      // A mail's own HTML is saved unchanged; a mail without any, and every other class, gets the
      // escaped plain text in a minimal page.
      contents =
          html.empty() ? "<html><body>" + HtmlEscape(ItemText(item)) + "</body></html>\r\n" : html;
      break;
    }
    case olVCard: {
      auto c = dynamic_cast<ContactItem*>(&item);
      if (!c) throw Error(item.ClassName() + " cannot be saved in vCard format");
      contents = VCard(*c);
      break;
    }
    case olVCal:
      contents = VCalendar(item);
      break;
    case olMSG:
      WriteMsgFile(item, host_path);
      return;
    default:
      throw Error("not a save format: " + std::to_string(format));
  }
  if (!platform::WriteFileAtomic(host_path, contents)) throw Error("cannot write " + host_path);
}

}  // namespace quillora::pim
