// Calendars and address books from files: iCalendar (.ics) events and tasks, and vCards (.vcf,
// versions 2.1, 3.0 and 4.0) read into items of the client.
//
// Reading is one step and storing another: a file is first read whole into records, each a
// complete item or nothing, with every line that could not be used named; then every record is
// stored in one transaction, so a file never leaves half of an item, or half of itself, behind.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value.h"
#include "pim/outlook_model.h"

namespace quillora::pim {

/// One item read from a file: its type and its properties by their Outlook names, in order.
struct FileRecord {
  int item_type = olAppointmentItem;
  long line = 0;  // where the item begins
  std::vector<std::pair<std::string, Value>> properties;
};

struct FileReading {
  std::vector<FileRecord> records;
  /// One entry per line that was left out: "line 12: DTSTART \"2026-13-01\" is not a date".
  std::vector<std::string> problems;
};

/// The events (VEVENT: appointments, with their recurrence rules, exceptions and alarms) and
/// tasks (VTODO) of an iCalendar text. A text that is no iCalendar object gives one problem.
/// Error when a rule, a duration or a time of a zone is read and the calendar codec cannot be
/// loaded.
FileReading ReadICalendar(std::string_view text);
/// The contacts of a vCard text (any number of cards of versions 2.1, 3.0 and 4.0).
FileReading ReadVCards(std::string_view text);

struct FileImport {
  long imported = 0;
  std::vector<std::string> problems;
};
/// Reads an .ics or .vcf file (by its ending) and stores its items in one transaction: events
/// into the Calendar, tasks into Tasks, contacts into Contacts (or all into folder, when given).
/// Error, with nothing stored, when the file cannot be read or the store refuses an item.
FileImport ImportPimFile(Application& app, const std::string& path, const FolderPtr& folder);

/// True for a path that ImportPimFile reads (".ics", ".vcf", ".vcard", any letter case).
bool IsPimFile(std::string_view path);

}  // namespace quillora::pim
