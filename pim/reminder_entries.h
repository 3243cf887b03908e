// The assistant's reminder entries (settings section "Reminders": a due time, the entry ID of
// the item, or of one occurrence of a series, to remind of) kept true to items that another
// program changed or removed: a calendar server's sync, a re-import.
#pragma once

#include <string>
#include <vector>

namespace quillora::pim {

/// Deletes the reminder entries of the items with these entry IDs (and of their occurrences).
/// An item moved to another time gets its entry again from the watch loop's look for new
/// reminders, at its new time; one removed has none. Gives how many entries went.
int ForgetReminders(const std::vector<std::string>& entry_ids);

}  // namespace quillora::pim
