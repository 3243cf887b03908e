// Calendars and address books written for other programs: events and tasks as iCalendar 2.0
// (RFC 5545), contacts as vCard 3.0 (RFC 2426), the forms calendar servers, vdirs and the
// programs that read them take.
//
// An item keeps the UID it was imported or synced with; one made in the client is given a UID
// made from its entry ID, the same at every export. A changed occurrence of a series is written
// as a component of the same UID with its RECURRENCE-ID. Times are written as the store keeps
// them, local times without a zone (floating); all-day events as dates.
#pragma once

#include <string>
#include <vector>

#include "pim/outlook_model.h"

namespace quillora::pim {

/// The UID an item is written with: the one it came with, else one made from its entry ID.
std::string ExportUid(Item& item);

/// One event or task as a whole iCalendar object (BEGIN:VCALENDAR ... END:VCALENDAR); Error for
/// any other item.
std::string ICalendarText(Item& item);
/// Several events and tasks in one iCalendar object.
std::string ICalendarText(const std::vector<ItemPtr>& items);
/// One contact as a vCard 3.0; Error for any other item.
std::string VCardText(Item& item);

struct FolderExport {
  long written = 0;
  /// One line per item that is not of the file's kind (a mail in an .ics export), left out.
  std::vector<std::string> skipped;
};

/// Writes the folder's events and tasks (FILE.ics) or contacts (FILE.vcf, .vcard) to a file,
/// whole or not at all. Error when the ending is neither or the file cannot be written.
FolderExport ExportFolder(const FolderPtr& folder, const std::string& path);

}  // namespace quillora::pim
