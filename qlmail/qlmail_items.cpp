// qlmail's item subcommands: properties assigned from the command line, and items shown whole.
#include "qlmail/qlmail_items.h"

#include <cstdio>
#include <ostream>

#include "common/dates.h"
#include "common/text.h"
#include "pim/objects.h"
#include "pim/recurrence.h"
#include "pim/store.h"
#include "platform/clock.h"

namespace quillora::qlmail {

using namespace pim;

namespace {

// Short names users write for the properties they set most.
struct Alias {
  const char* name;
  const char* property;
};
constexpr Alias kAliases[] = {
    {"due", "DueDate"},
    {"recurrence", "RecurrenceRule"},
    {"allday", "AllDayEvent"},
    {"name", "FullName"},
    {"email", "Email1Address"},
    {"phone", "BusinessTelephoneNumber"},
    {"home", "HomeTelephoneNumber"},
    {"mobile", "MobileTelephoneNumber"},
    {"company", "CompanyName"},
    {"title", "JobTitle"},
    {"street", "BusinessAddressStreet"},
    {"city", "BusinessAddressCity"},
    {"state", "BusinessAddressState"},
    {"zip", "BusinessAddressPostalCode"},
    {"country", "BusinessAddressCountry"},
    {"body", "Body"},
};

struct UserType {
  const char* name;
  int type;
};
constexpr UserType kUserTypes[] = {
    {"text", olText},       {"number", olNumber},     {"date", olDateTime},
    {"yesno", olYesNo},     {"duration", olDuration}, {"keywords", olKeywords},
    {"percent", olPercent}, {"currency", olCurrency},
};

[[noreturn]] void Refuse(std::string_view assignment, const std::string& why) {
  throw Error("\"" + std::string(assignment) + "\": " + why);
}

// A date as users type it; a time alone would be a day of the year 1899, and is refused.
Date DateValue(std::string_view assignment, const std::string& text) {
  if (EqualsNoCase(Trim(text), "none")) return NoDate();
  std::optional<Date> date = ParseDate(Trim(text), SplitDate(platform::Now()).year);
  if (!date || !IsDateInRange(*date)) Refuse(assignment, "not a date");
  if (DateOnly(*date).serial == 0) Refuse(assignment, "a time without its day");
  return *date;
}

double NumberValue(std::string_view assignment, const std::string& text) {
  std::optional<double> number = ParseNumber(text);
  if (!number) Refuse(assignment, "not a number");
  return *number;
}

bool BoolValue(std::string_view assignment, const std::string& text) {
  std::string t = LCase(Trim(text));
  if (t == "true" || t == "yes" || t == "1" || t == "on") return true;
  if (t == "false" || t == "no" || t == "0" || t == "off") return false;
  Refuse(assignment, "not yes or no");
}

Value KindValue(std::string_view assignment, PropKind kind, const std::string& text) {
  switch (kind) {
    case PropKind::kDate:
      return Value(DateValue(assignment, text));
    case PropKind::kNumber:
      return Value(NumberValue(assignment, text));
    case PropKind::kBool:
      return Value(BoolValue(assignment, text));
    case PropKind::kText:
      break;
  }
  return Value(text);
}

void AddRecipients(Item& item, std::string_view assignment, const std::string& list, int type) {
  RecipientsPtr recipients;
  try {
    recipients = item.Recipients();
  } catch (const Error&) {
    Refuse(assignment, item.ClassName() + " has no recipients");
  }
  for (const auto& piece : Split(list, ";")) {
    std::string name = Trim(piece);
    if (name.empty()) continue;
    recipients->Add(name)->SetType(type);
  }
}

int Importance(std::string_view assignment, const std::string& text) {
  std::string t = LCase(Trim(text));
  if (t == "low" || t == "0") return olImportanceLow;
  if (t == "normal" || t == "1") return olImportanceNormal;
  if (t == "high" || t == "2") return olImportanceHigh;
  Refuse(assignment, "not an importance (low, normal or high)");
}

std::string Shown(const Value& value) {
  if (value.IsDate()) {
    auto date = value.ToDate();
    if (date && IsNoDate(*date)) return "None";
  }
  return value.ToText();
}

std::string TypeName(int type) {
  for (const auto& t : kUserTypes) {
    if (t.type == type) return t.name;
  }
  return "text";
}

// One line of a value: its line breaks shown as "\n", so a value can never start a line of its
// own that reads like another property.
std::string OneLineValue(std::string_view text) {
  return ReplaceAll(VisibleText(text), "\n", "\\n");
}

std::string WithAddress(const std::string& name, const std::string& address) {
  if (address.empty() || EqualsNoCase(name, address)) return name.empty() ? address : name;
  if (name.empty()) return address;
  return name + " <" + address + ">";
}

}  // namespace

void AssignProperty(Item& item, std::string_view assignment) {
  size_t eq = assignment.find('=');
  if (eq == std::string_view::npos || eq == 0) Refuse(assignment, "not NAME=VALUE");
  std::string name = Trim(assignment.substr(0, eq));
  const std::string value(assignment.substr(eq + 1));

  if (size_t colon = name.find(':'); colon != std::string::npos) {
    std::string prop = Trim(name.substr(0, colon)), type_name = LCase(Trim(name.substr(colon + 1)));
    const UserType* type = nullptr;
    for (const auto& t : kUserTypes) {
      if (type_name == t.name) type = &t;
    }
    if (prop.empty() || !type) {
      Refuse(assignment,
             "a user property is NAME:TYPE=VALUE, TYPE one of text, number, date, "
             "yesno, currency, percent, duration, keywords");
    }
    Value converted = KindValue(assignment, KindOfUserType(type->type), value);
    UserPropertyPtr property = item.UserProperties()->Add(prop, type->type);
    if (property->Type() != type->type) Refuse(assignment, "the item has it with another type");
    property->SetValue(converted);
    return;
  }

  std::string lower = LCase(name);
  if (lower == "to" || lower == "cc" || lower == "bcc") {
    AddRecipients(item, assignment, value, lower == "to" ? olTo : lower == "cc" ? olCC : olBCC);
    return;
  }
  if (lower == "importance") {
    item.SetImportance(Importance(assignment, value));
    return;
  }
  auto* appointment = dynamic_cast<AppointmentItem*>(&item);
  if (appointment && lower == "start") {
    appointment->SetStart(DateValue(assignment, value));  // the end moves with it
    return;
  }
  if (appointment && lower == "duration") {
    double minutes = NumberValue(assignment, value);
    if (minutes < 0) Refuse(assignment, "a duration cannot be negative");
    appointment->SetDuration(static_cast<long>(minutes));
    return;
  }
  if (lower == "reminder") {
    std::string t = LCase(Trim(value));
    bool off = t == "none" || t == "off" || t == "no" || t == "false";
    if (appointment) {
      if (off) {
        appointment->SetReminderSet(false);
      } else {
        double minutes = NumberValue(assignment, value);
        if (minutes < 0) Refuse(assignment, "minutes before the start cannot be negative");
        appointment->SetReminderSet(true);
        appointment->SetReminderMinutesBeforeStart(static_cast<long>(minutes));
      }
    } else {
      // Tasks and mail are reminded at a time.
      item.SetProperty("ReminderSet", Value(!off));
      if (!off) item.SetProperty("ReminderTime", Value(DateValue(assignment, value)));
    }
    return;
  }
  std::string property = name;
  for (const auto& alias : kAliases) {
    if (lower == alias.name) property = alias.property;
  }
  if (EqualsNoCase(property, "RecurrenceRule")) {
    std::string rule = Trim(value);
    if (EqualsNoCase(rule, "none")) rule.clear();
    if (!rule.empty()) {
      if (auto why = RecurrenceRuleError(rule)) Refuse(assignment, *why);
    }
    item.SetProperty("RecurrenceRule", Value(rule));
    return;
  }
  const PropDef* def = FindPropDef(property);
  if (!def) {
    Refuse(assignment, "no such property (a user property is written NAME:TYPE=VALUE)");
  }
  Value converted = KindValue(assignment, def->kind, value);
  if (auto* contact = dynamic_cast<ContactItem*>(&item);
      contact && EqualsNoCase(def->name, "FullName")) {
    contact->SetFullName(converted.ToText());  // the first and last names follow
    return;
  }
  try {
    item.SetProperty(def->name, converted);
  } catch (const Error& e) {
    Refuse(assignment, e.what());
  }
}

ItemPtr AddItem(Application& app, std::string_view kind, const FolderPtr& folder,
                const std::vector<std::string>& assignments) {
  std::optional<int> type = ItemTypeFromKind(kind);
  if (!type) {
    throw Error("not an item kind: " + std::string(kind) +
                " (mail, appointment, contact, task, journal, note, post)");
  }
  ItemPtr item = folder ? folder->Items()->Add(*type) : app.CreateItem(*type);
  for (const auto& assignment : assignments) AssignProperty(*item, assignment);
  item->Save();
  return item;
}

void ShowItem(Item& item, std::ostream& out) {
  auto line = [&](const std::string& name, const std::string& value) {
    out << name << ":\t" << OneLineValue(value) << "\n";
  };
  FolderPtr folder = item.Parent();
  line("EntryID", item.EntryID());
  line("Class", item.ClassName());
  line("Folder", folder ? folder->Name() : "");
  ItemData& data = CoreOf(item).PartsData();
  if (auto* mail = dynamic_cast<MailItem*>(&item)) {
    line("From", WithAddress(mail->SenderName(), mail->SenderEmailAddress()));
  }
  const char* kinds[] = {"", "To", "Cc", "Bcc"};
  for (int type = olTo; type <= olBCC; ++type) {
    std::vector<std::string> names;
    for (const auto& r : data.recipients) {
      if (r.type == type) names.push_back(WithAddress(r.name, r.address));
    }
    if (!names.empty()) line(kinds[type], Join(names, "; "));
  }
  for (const auto& [name, value] : data.fields) {
    if (EqualsNoCase(name, "Body") || EqualsNoCase(name, "HTMLBody") ||
        EqualsNoCase(name, "TimerStart")) {
      continue;
    }
    line(name, Shown(value));
  }
  for (const auto& prop : data.user_props) {
    line(prop.name + " (" + TypeName(prop.type) + ")", Shown(prop.value));
  }
  for (size_t i = 0; i < data.attachments.size(); ++i) {
    const auto& a = data.attachments[i];
    line("Attachment " + std::to_string(i + 1),
         (a.display_name.empty() ? a.file_name : a.display_name) + " (" + std::to_string(a.size) +
             " bytes)");
  }
  std::string body = VisibleText(item.Body());
  out << "\n" << body;
  if (!body.empty() && body.back() != '\n') out << "\n";
}

}  // namespace quillora::qlmail
