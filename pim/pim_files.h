// Calendars and address books from files: iCalendar (.ics) events and tasks, and vCards (.vcf,
// versions 2.1, 3.0 and 4.0) read into items of the client.
//
// Reading is one step and storing another (pim_import.h): a file is first read whole into
// records, each a complete item or nothing, with every line that could not be used named; then
// every record is stored in one transaction, so a file never leaves half of an item, or half of
// itself, behind. Hostile files are bounded: their size, their lines, the depth of their
// components, and time zones, which are only ever looked up by name in the zone database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value.h"
#include "pim/outlook_model.h"

namespace quillora::pim {

/// What a calendar or address book may hold before it is refused: the whole file (or server
/// answer), one content line once unfolded (a line over it is left out and named, its item kept
/// without it), components nested in one another, and a UID.
inline constexpr std::uint64_t kMostPimFileBytes = 100ull << 20;
inline constexpr size_t kMostContentLineBytes = 4u << 20;
inline constexpr int kMostComponentDepth = 8;
inline constexpr size_t kMostUidBytes = 1024;

/// One item read from a file: its type and its properties by their Outlook names, in order, and
/// what keys it across imports.
struct FileRecord {
  int item_type = olAppointmentItem;
  long line = 0;  // where the item begins
  std::vector<std::pair<std::string, Value>> properties;
  std::string uid;            // UID; "" when the item has none
  std::string recurrence_id;  // of one changed occurrence: its start in the series (IcalStamp)
  long long sequence = 0;     // SEQUENCE (events and tasks)
  double modified = 0;        // LAST-MODIFIED or REV as a serial; 0 when not given
  std::string digest;         // of what the item says, its stamps left out
  /// "event", "task" or "contact" and how the item is named in messages: "event \"Lunch\" of
  /// line 12".
  std::string Name() const;
};

struct FileReading {
  std::vector<FileRecord> records;
  /// One entry per line that was left out: "line 12: DTSTART \"2026-13-01\" is not a date".
  std::vector<std::string> problems;
  /// One entry per item that could not be read at all, naming it and why.
  std::vector<std::string> refused;
};

/// The events (VEVENT: appointments, with their recurrence rules, exceptions and alarms) and
/// tasks (VTODO) of an iCalendar text. A text that is no iCalendar object gives one problem.
/// Error when a rule, a duration or a time of a zone is read and the calendar codec cannot be
/// loaded.
FileReading ReadICalendar(std::string_view text);
/// The contacts of a vCard text (any number of cards of versions 2.1, 3.0 and 4.0).
FileReading ReadVCards(std::string_view text);
/// Either, by what the text begins with (BEGIN:VCALENDAR or BEGIN:VCARD); nullopt for a text
/// that is neither.
std::optional<FileReading> ReadPimText(std::string_view text);

/// True for a path that is read as a calendar or address book by its name (".ics", ".vcf",
/// ".vcard", any letter case).
bool IsPimFile(std::string_view path);
/// True for a text that begins (after blanks and a byte-order mark) with BEGIN:VCALENDAR or
/// BEGIN:VCARD, as every file of a vdir does whatever its name.
bool LooksLikePimText(std::string_view text);

}  // namespace quillora::pim
