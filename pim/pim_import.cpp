// Calendars and address books stored by UID, from files, vdirs and servers.
#include "pim/pim_import.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include "common/text.h"
#include "pim/item_keys.h"
#include "pim/objects.h"
#include "pim/recurrence.h"
#include "pim/reminder_entries.h"
#include "pim/transaction.h"
#include "platform/entries.h"
#include "platform/files.h"

namespace quillora::pim {
namespace {

// The properties an import sets for each type of item: an update empties those the new
// version no longer has.
const std::vector<const char*>& ImportedProperties(int item_type) {
  // RecurrenceExceptions is in this list, so an update that no longer has a rule also loses its
  // old exceptions: Apply empties the property here and sets it again only when the record has a
  // RecurrenceRule.
  static const std::vector<const char*> appointment = {"Subject",
                                                       "Body",
                                                       "Location",
                                                       "Categories",
                                                       "Importance",
                                                       "Start",
                                                       "End",
                                                       "AllDayEvent",
                                                       "ReminderSet",
                                                       "ReminderMinutesBeforeStart",
                                                       "RecurrenceRule",
                                                       "RecurrenceExceptions"};
  static const std::vector<const char*> task = {
      "Subject",       "Body",   "Categories",      "Importance",  "StartDate",   "DueDate",
      "DateCompleted", "Status", "PercentComplete", "ReminderSet", "ReminderTime"};
  // FullName is not listed because Apply hands it to SetFullName rather than setting it as a
  // property, so it is not emptied by name before an update.
  static const std::vector<const char*> contact = {"FirstName",
                                                   "LastName",
                                                   "CompanyName",
                                                   "JobTitle",
                                                   "Body",
                                                   "Categories",
                                                   "Email1Address",
                                                   "BusinessTelephoneNumber",
                                                   "HomeTelephoneNumber",
                                                   "MobileTelephoneNumber",
                                                   "BusinessAddressStreet",
                                                   "BusinessAddressCity",
                                                   "BusinessAddressState",
                                                   "BusinessAddressPostalCode",
                                                   "BusinessAddressCountry"};
  // Any type that is neither appointment nor task gets the contact list, the same fallback
  // StoreRecords uses when it picks a default folder.
  return item_type == olAppointmentItem ? appointment : item_type == olTaskItem ? task : contact;
}

// Takes the first property of that name; a record without it gives an empty Value, which callers
// test with IsEmpty or turn into text.
Value RecordValue(const FileRecord& record, const char* name) {
  for (const auto& [key, value] : record.properties) {
    if (key == name) return value;
  }
  return Value();
}

// The record's properties onto the item; what it does not say is emptied on an update.
void Apply(Item& item, const FileRecord& record, bool update, const std::string& exceptions) {
  // Emptying comes before setting, so that a property missing from the new version ends up empty
  // instead of keeping its old value. A new item skips this step.
  if (update) {
    for (const char* name : ImportedProperties(record.item_type)) {
      if (const PropDef* def = FindPropDef(name)) item.SetProperty(name, EmptyValue(def->kind));
    }
  }
  for (const auto& [name, value] : record.properties) {
    if (name == "FullName") {
      if (auto* contact = dynamic_cast<ContactItem*>(&item)) {
        contact->SetFullName(value.ToText());
        continue;
      }
    }
    // The record's own list is passed over because the caller's exceptions text already contains
    // it, merged with the starts of changed occurrences. It is written below, and only for an
    // appointment that has a rule.
    if (name == "RecurrenceExceptions") continue;
    item.SetProperty(name, value);
  }
  if (record.item_type == olAppointmentItem && !RecordValue(record, "RecurrenceRule").IsEmpty())
    item.SetProperty("RecurrenceExceptions", Value(exceptions));
}

// The exceptions of a series: those it lists, and the starts of its changed occurrences.
std::string SeriesExceptions(const std::string& listed, const std::vector<ItemKey>& changed) {
  // Keeps the first appearance of each start and the order of the list, comparing trimmed text
  // exactly. Listed "A, B,,A" with changed occurrences B and C gives "A,B,C".
  std::vector<std::string> all;
  std::set<std::string> seen;
  for (const auto& piece : Split(listed, ",")) {
    std::string p = Trim(piece);
    if (!p.empty() && seen.insert(p).second) all.push_back(p);
  }
  for (const auto& key : changed) {
    if (seen.insert(key.recurrence_id).second) all.push_back(key.recurrence_id);
  }
  return Join(all, ",");
}

std::string Revision(long long sequence) { return "SEQUENCE " + std::to_string(sequence); }

}  // namespace

// Opens no transaction of its own: an Error thrown midway leaves earlier records to the caller's
// transaction, which is why ImportPimPath calls it inside InStoreTransaction. A record that is
// merely out of date or a duplicate does not throw; its result says why.
std::vector<RecordResult> StoreRecords(Application& app, const std::vector<FileRecord>& records,
                                       const FolderPtr& folder) {
  auto store = StoreOf(app);
  PrepareItemKeys(*store);
  auto ns = app.GetNamespace("MAPI");
  // Results are indexed like the input, not in processing order, because ImportPimPath pairs
  // results[i] with records[i] and sources[i].
  std::vector<RecordResult> results(records.size());
  // Whole items and series first, so that a changed occurrence finds its series.
  std::vector<size_t> order(records.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The comparison is true only when a whole item meets a changed occurrence, and the sort is
  // stable, so within each group the file order stays and the first of two duplicates is the one
  // kept.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return records[a].recurrence_id.empty() && !records[b].recurrence_id.empty();
  });
  std::map<std::int64_t, std::int64_t> folder_ids;  // by default-folder role
  std::map<std::tuple<std::int64_t, std::string, std::string>, size_t> seen;
  for (size_t index : order) {
    const FileRecord& record = records[index];
    RecordResult& result = results[index];
    FolderPtr target = folder;
    if (!target) {
      int role = record.item_type == olAppointmentItem ? olFolderCalendar
                 : record.item_type == olTaskItem      ? olFolderTasks
                                                       : olFolderContacts;
      target = ns->GetDefaultFolder(role);
    }
    // The folder's row id scopes everything that follows: duplicates, stored keys and changed
    // occurrences are all matched within one folder, so the same UID may exist in two folders.
    auto row = store->FolderByEntryId(target->EntryID());
    if (!row) throw Error("the folder " + target->Name() + " no longer exists");
    std::int64_t folder_id = row->id;

    // Without a UID the digest stands in for it, so two such records count as the same item only
    // when their digests are equal.
    const std::string& key_text = record.uid.empty() ? record.digest : record.uid;
    // When the triple is already there, emplace changes nothing and place points to the earlier
    // record, whose result is already filled in.
    auto [place, fresh] =
        seen.emplace(std::make_tuple(folder_id, key_text, record.recurrence_id), index);
    if (!fresh) {
      if (record.uid.empty()) {
        // The same item without UID twice: stored once.
        result = {RecordOutcome::kUnchanged, results[place->second].item_id, ""};
      } else {
        // Only the reason is set here and in the older case below; the outcome stays what a new
        // RecordResult starts with.
        result.why = "line " + std::to_string(record.line) + ": a second item with the UID \"" +
                     Left(record.uid, 60) + "\" (the first is the " +
                     records[place->second].Name() + "): " + record.Name() + " left out";
      }
      continue;
    }

    auto key = FindItemKey(*store, folder_id, record.uid, record.recurrence_id, record.digest);
    if (key) {
      // A lower SEQUENCE is older whatever the dates say. With equal sequences the modification
      // times decide, but only if both are known. They are serials counted in days, so 0.5 / 86400
      // is half a second of tolerance against rounding.
      bool older = record.sequence < key->sequence ||
                   (record.sequence == key->sequence && record.modified > 0 && key->modified > 0 &&
                    record.modified < key->modified - 0.5 / 86400);
      if (older) {
        // An incoming sequence of 2 against a stored 3 reads "(SEQUENCE 2 < 3)"; equal sequences
        // read "(SEQUENCE 3, modified earlier)".
        result.why = "line " + std::to_string(record.line) + ": " + record.Name() +
                     " is older than the one stored (" + Revision(record.sequence) +
                     (record.sequence < key->sequence ? " < " + std::to_string(key->sequence)
                                                      : ", modified earlier") +
                     "): left as it is";
        continue;
      }
      // Tested after the age check, so an older record is reported as older even when its content
      // is the same. An equal digest means there is nothing to write, and the item is not saved
      // again.
      if (key->digest == record.digest) {
        result = {RecordOutcome::kUnchanged, key->item_id, ""};
        continue;
      }
    }

    ItemPtr item =
        key ? LoadItemObject(store, key->item_id) : target->Items()->Add(record.item_type);
    std::string exceptions = RecordValue(record, "RecurrenceExceptions").ToText();
    // A series being rewritten must keep out the occurrences already stored as items of their own,
    // or they would show twice. This also covers a series that arrives in a later import than its
    // changed occurrences.
    if (record.recurrence_id.empty() && !record.uid.empty())
      exceptions = SeriesExceptions(exceptions, ChangedOccurrences(*store, folder_id, record.uid));
    Apply(*item, record, key.has_value(), exceptions);
    try {
      item->Save();
    } catch (const Error& e) {
      // The error is rethrown with the line and name of the record, as the failure ends the whole
      // store step and the user needs to find the item.
      throw Error("line " + std::to_string(record.line) + ": " + record.Name() + ": " + e.what());
    }
    ItemKey stored;
    stored.item_id = CoreOf(*item).Data().id;
    stored.uid = record.uid;
    stored.recurrence_id = record.recurrence_id;
    stored.sequence = record.sequence;
    stored.modified = record.modified;
    stored.digest = record.digest;
    PutItemKey(*store, stored);
    result = {key ? RecordOutcome::kUpdated : RecordOutcome::kStored, stored.item_id, ""};

    // A changed occurrence is taken out of its series, which then shows it once.
    if (!record.recurrence_id.empty() && !key) {
      // An empty recurrence id looks up the series itself. If it is not stored yet, nothing is
      // done here; its exceptions are completed when it is stored. An occurrence that was already
      // known skips this step.
      if (auto series = FindItemKey(*store, folder_id, record.uid, "")) {
        ItemPtr master = LoadItemObject(store, series->item_id);
        if (!master->GetProperty("RecurrenceRule").ToText().empty()) {
          std::string listed = master->GetProperty("RecurrenceExceptions").ToText();
          std::string merged = SeriesExceptions(listed, {stored});
          // Saves the series only if its list really changes, so an occurrence already listed as
          // an exception costs no write.
          if (merged != listed) {
            master->SetProperty("RecurrenceExceptions", Value(merged));
            master->Save();
          }
        }
      }
    }
  }
  return results;
}

// Errors carry no path, because each caller puts its own name in front: the entry name in a
// folder, the full path for a single file. A link is accepted only if FileExists holds for it.
std::string ReadPimFileBytes(const std::string& path) {
  platform::EntryKind kind = platform::KindOfEntry(path);
  if (kind == platform::EntryKind::kMissing) throw Error("no such file");
  bool regular = kind == platform::EntryKind::kFile ||
                 (kind == platform::EntryKind::kLink && platform::FileExists(path));
  if (!regular) throw Error(platform::DescribeEntryKind(kind) + ", not a calendar or vCard file");
  bool too_large = false;
  auto bytes = platform::ReadFile(platform::HostPath(path), kMostPimFileBytes, &too_large);
  // Checked before the missing-bytes case so that an oversized file gets its own message. The
  // shift turns the limit back into megabytes: 100 << 20 bytes prints as 100.
  if (too_large) {
    throw Error("larger than " + std::to_string(kMostPimFileBytes >> 20) +
                " MB, more than a calendar or address book is read");
  }
  if (!bytes) throw Error("cannot be read");
  return std::move(*bytes);
}

bool IsPimFolder(const std::string& path) {
  if (platform::KindOfEntry(path) != platform::EntryKind::kFolder) return false;
  std::string host = platform::HostPath(path);
  int looked = 0;
  // A folder with a "cur" or "new" subfolder is laid out like a maildir and is turned down before
  // any file is opened, whatever its files contain.
  for (const auto& entry : platform::ListEntries(path)) {
    if (entry.kind == platform::EntryKind::kFolder && (entry.name == "cur" || entry.name == "new"))
      return false;
  }
  for (const auto& entry : platform::ListEntries(path)) {
    if (entry.kind != platform::EntryKind::kFile || entry.name.empty() || entry.name[0] == '.')
      continue;
    // Only the first 256 bytes are read. A file that cannot be opened gives a count of zero and so
    // an empty text, and still uses up one of the three tries.
    std::ifstream in(host + "/" + entry.name, std::ios::binary);
    char head[256] = {};
    in.read(head, sizeof head);
    if (LooksLikePimText(std::string_view(head, static_cast<size_t>(in.gcount())))) return true;
    // Hidden entries and non-files do not count towards the three, so a large folder of other
    // files is judged after three reads.
    if (++looked == 3) break;
  }
  return false;
}

PimImport ImportPimPath(Application& app, const std::string& path, const FolderPtr& folder) {
  PimImport result;
  std::vector<FileRecord> records;
  std::vector<std::string> sources;  // the file each record came from, in a vdir
  // Adds one reading to the shared lists. Records and sources grow together, one entry each, so
  // that a record refused later while storing can still be traced to its file. For a single file
  // the prefix is empty.
  auto read = [&](const std::string& file, const std::string& bytes, const std::string& shown) {
    std::optional<FileReading> reading = ReadPimText(bytes);
    if (!reading) {
      // Read by its name when its content does not say.
      reading = EndsWithNoCase(file, ".vcf") || EndsWithNoCase(file, ".vcard")
                    ? ReadVCards(bytes)
                    : ReadICalendar(bytes);
    }
    std::string prefix = shown.empty() ? "" : shown + ": ";
    for (const auto& p : reading->problems) result.problems.push_back(prefix + p);
    for (const auto& r : reading->refused) result.refusals.push_back(prefix + r);
    result.refused += static_cast<long>(reading->refused.size());
    for (auto& record : reading->records) {
      records.push_back(std::move(record));
      sources.push_back(prefix);
    }
  };
  if (platform::KindOfEntry(path) == platform::EntryKind::kFolder) {
    std::string separator = !path.empty() && path.back() == '/' ? "" : "/";
    for (const auto& entry : platform::ListEntries(path)) {
      if (entry.name.empty() || entry.name[0] == '.') continue;  // the vdir's own state
      // Links are skipped inside a folder, although a link given as the path itself can be read by
      // ReadPimFileBytes.
      if (entry.kind != platform::EntryKind::kFile) {
        result.refusals.push_back(entry.name + ": " + platform::DescribeEntryKind(entry.kind) +
                                  ": skipped");
        ++result.refused;
        continue;
      }
      // In a folder, a file that fails is counted as refused and the others are still read; a
      // single file that fails ends the import with an Error.
      try {
        std::string file = path + separator + entry.name;
        std::string bytes = ReadPimFileBytes(file);
        if (!LooksLikePimText(bytes)) {
          result.refusals.push_back(entry.name + ": not a calendar or vCard: skipped");
          ++result.refused;
          continue;
        }
        read(file, bytes, entry.name);
      } catch (const Error& e) {
        result.refusals.push_back(entry.name + ": " + e.what());
        ++result.refused;
      }
    }
  } else {
    std::string bytes;
    try {
      bytes = ReadPimFileBytes(path);
    } catch (const Error& e) {
      throw Error(path + ": " + e.what());
    }
    read(path, bytes, "");
  }
  std::vector<std::string> moved;  // updated events, whose reminder entries follow them
  // All reading is finished before the transaction begins, so it spans only the storing. If it
  // throws, the counts gathered so far are lost with the exception and no result is returned.
  InStoreTransaction(app, [&] {
    auto results = StoreRecords(app, records, folder);
    for (size_t i = 0; i < results.size(); ++i) {
      switch (results[i].outcome) {
        case RecordOutcome::kStored:
          ++result.stored;
          break;
        case RecordOutcome::kUpdated:
          ++result.updated;
          if (records[i].item_type == olAppointmentItem)
            moved.push_back(LoadItemObject(StoreOf(app), results[i].item_id)->EntryID());
          break;
        case RecordOutcome::kUnchanged:
          ++result.unchanged;
          break;
        case RecordOutcome::kRefused:
          ++result.refused;
          result.refusals.push_back(sources[i] + results[i].why);
          break;
      }
    }
  });
  // Reached only when the transaction has returned without an error, so reminder entries are left
  // alone if the import fails. Newly stored events are not in the list.
  ForgetReminders(moved);
  return result;
}

}  // namespace quillora::pim
