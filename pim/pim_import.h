// Calendars and address books stored: the records read from .ics and .vcf files (one file, or
// a vdir, a folder of such files whatever their names) or from a calendar server, keyed by UID.
//
// An item whose UID (and, for a changed occurrence, RECURRENCE-ID) the target folder holds
// already is updated in place, keeping its entry ID, when its revision (SEQUENCE, then
// LAST-MODIFIED or REV) is the same or newer and what it says differs; an identical one is left
// as it is; an older one is refused. A changed occurrence (one with RECURRENCE-ID) is stored as
// an appointment of its own and taken out of its series, so the series shows it once, changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pim/outlook_model.h"
#include "pim/pim_files.h"

namespace quillora::pim {

enum class RecordOutcome { kStored, kUpdated, kUnchanged, kRefused };

struct RecordResult {
  RecordOutcome outcome = RecordOutcome::kRefused;
  std::int64_t item_id = 0;  // the item stored, updated or left unchanged
  std::string why;           // for a refused record: the record named, and why
};

/// Stores the records, one result each in their order, into folder (or each into the default
/// folder of its type when null): Calendar, Tasks, Contacts. Runs inside the caller's store
/// transaction; Error (the transaction then undone by the caller) when the store refuses an item.
std::vector<RecordResult> StoreRecords(Application& app, const std::vector<FileRecord>& records,
                                       const FolderPtr& folder);

struct PimImport {
  long stored = 0, updated = 0, unchanged = 0, refused = 0;
  /// One line per item refused, naming it (with its file in a vdir) and why.
  std::vector<std::string> refusals;
  /// One line per line left out of an item that was kept.
  std::vector<std::string> problems;
};

/// Imports an .ics or .vcf file (read by its content), or every file of a vdir, in one
/// transaction: all that can be read is stored, or, when the store refuses an item, nothing.
/// Error, with nothing stored, when the path cannot be read or the store refuses an item.
PimImport ImportPimPath(Application& app, const std::string& path, const FolderPtr& folder);

/// True for a folder that is not a Maildir and whose first files hold calendars or vCards.
bool IsPimFolder(const std::string& path);

/// A file's bytes for reading as a calendar or address book: only a regular file (or a link to
/// one), at most kMostPimFileBytes. Error naming why otherwise.
std::string ReadPimFileBytes(const std::string& path);

}  // namespace quillora::pim
