// The local object model: Outlook-shaped objects over the profile's store. This file holds the
// pieces the model's files share; each kind of object has a file of its own.
#include "pim/objects.h"

#include <cmath>
#include <cstring>

#include "common/dates.h"
#include "common/text.h"
#include "pim/objects_internal.h"
#include "platform/files.h"
#include "platform/settings.h"

namespace quillora::pim {
namespace detail {

// Holds small rules the item and window objects share: the check for an open store, names and
// numbers by item type, and the parsing of subjects and addresses. Apart from the store check and
// the user name, the functions depend on their arguments alone. Open dereferences its pointer at
// once, so it must not be null.
Store& Open(const StorePtr& store) {
  store->CheckOpen();
  return *store;
}

// An unlisted type counts as mail here and in the two functions below, while ItemClassName answers
// it with an empty string.
int ClassOfType(int type) {
  switch (type) {
    case olAppointmentItem:
      return olAppointment;
    case olContactItem:
      return olContact;
    case olTaskItem:
      return olTask;
    case olJournalItem:
      return olJournal;
    case olNoteItem:
      return olNote;
    case olPostItem:
      return olPost;
    default:
      return olMail;
  }
}

const char* MessageClassOfType(int type) {
  switch (type) {
    case olAppointmentItem:
      return "IPM.Appointment";
    case olContactItem:
      return "IPM.Contact";
    case olTaskItem:
      return "IPM.Task";
    case olJournalItem:
      return "IPM.Activity";
    case olNoteItem:
      return "IPM.StickyNote";
    case olPostItem:
      return "IPM.Post";
    default:
      return "IPM.Note";
  }
}

const char* FormNameOfType(int type) {
  switch (type) {
    case olAppointmentItem:
      return "Appointment";
    case olContactItem:
      return "Contact";
    case olTaskItem:
      return "Task";
    case olJournalItem:
      return "Journal Entry";
    case olNoteItem:
      return "Note";
    case olPostItem:
      return "Post";
    default:
      return "Message";
  }
}

std::string TopicOf(std::string_view subject) {
  std::string s = Trim(subject);
  // Prefixes can be stacked in any order, so passes repeat until one strips nothing: "FW: Re:
  // Lunch" loses "FW:" in the first pass and "Re:" in the second, and the third ends the loop.
  for (bool again = true; again;) {
    again = false;
    for (const char* prefix : {"RE:", "FW:", "FWD:", "AW:", "WG:"}) {
      if (StartsWithNoCase(s, prefix)) {
        s = Trim(s.substr(std::strlen(prefix)));
        again = true;
      }
    }
  }
  return s;
}

bool WellFormedAddress(std::string_view a) {
  size_t at = a.find('@');
  // Ruling out an @ at the end keeps domain non-empty, as front and back below require.
  if (at == std::string_view::npos || at == 0 || at + 1 >= a.size()) return false;
  if (a.find('@', at + 1) != std::string_view::npos) return false;
  for (char c : a) {
    // Without the cast, UTF-8 bytes above 0x7F would be negative where char is signed, and so be
    // rejected as control characters.
    if (c == ' ' || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' ||
        static_cast<unsigned char>(c) < 0x21)
      return false;
  }
  std::string_view domain = a.substr(at + 1);
  return domain.find('.') != std::string_view::npos && domain.front() != '.' &&
         domain.back() != '.';
}

ParsedAddress ParseAddress(std::string_view text) {
  std::string t = Trim(text);
  ParsedAddress out;
  size_t lt = t.rfind('<');
  size_t gt = t.rfind('>');
  if (lt != std::string::npos && gt != std::string::npos && gt > lt) {
    out.address = Trim(t.substr(lt + 1, gt - lt - 1));
    out.name = Trim(t.substr(0, lt));
    if (out.name.size() >= 2 && out.name.front() == '"' && out.name.back() == '"')
      out.name = out.name.substr(1, out.name.size() - 2);
    if (out.name.empty()) out.name = out.address;
    return out;
  }
  out.name = t;
  if (WellFormedAddress(t)) out.address = t;
  return out;
}

Date RoundUpToHalfHour(Date now) {
  // Serials count days, so a day has 48 steps: 36000.51 (12:14:24) is 1728024.48 steps, rounded up
  // to 1728025, which is 12:30. Subtracting 1e-9 keeps floating-point error from pushing a time
  // already on the half hour to the next.
  double minutes = std::ceil(now.serial * 48.0 - 1e-9) / 48.0;
  return Date{minutes};
}

}  // namespace detail

std::string CurrentUserName() {
  std::string name = platform::GetSetting(platform::kApplication, "General", "FullName");
  return name.empty() ? platform::LoginName() : name;
}

std::string ItemClassName(int item_type) {
  switch (item_type) {
    case olMailItem:
      return "MailItem";
    case olAppointmentItem:
      return "AppointmentItem";
    case olContactItem:
      return "ContactItem";
    case olTaskItem:
      return "TaskItem";
    case olJournalItem:
      return "JournalItem";
    case olNoteItem:
      return "NoteItem";
    case olPostItem:
      return "PostItem";
    default:
      return "";
  }
}

std::optional<int> ItemTypeFromKind(std::string_view kind) {
  // The index is the result, so the words must stay in OlItemType order: "task" is at index 3,
  // olTaskItem.
  static const char* kinds[] = {"mail",    "appointment", "contact", "task",
                                "journal", "note",        "post"};
  for (int i = 0; i < 7; ++i) {
    if (EqualsNoCase(kind, kinds[i])) return i;
  }
  return std::nullopt;
}

}  // namespace quillora::pim
