// Reminder entries forgotten for items changed or removed by another program.
#include "pim/reminder_entries.h"

#include <set>

#include "common/text.h"
#include "platform/settings.h"

namespace quillora::pim {

int ForgetReminders(const std::vector<std::string>& entry_ids) {
  if (entry_ids.empty()) return 0;
  std::set<std::string> ids;
  for (const auto& id : entry_ids) ids.insert(UCase(id));
  int gone = 0;
  for (const auto& [key, value] : platform::GetAllSettings(platform::kApplication, "Reminders")) {
    std::string named = UCase(Trim(value));
    // An occurrence is named by its series' entry ID, "-" and its start.
    size_t dash = named.rfind('-');
    bool ours = ids.count(named) || (dash != std::string::npos && ids.count(named.substr(0, dash)));
    if (ours && platform::DeleteSetting(platform::kApplication, "Reminders", key)) ++gone;
  }
  return gone;
}

}  // namespace quillora::pim
