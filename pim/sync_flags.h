// An item's flags as mail servers and Maildirs keep them, as bits.
#pragma once

namespace quillora::pim {

enum SyncFlag : int {
  kFlagSeen = 1,
  kFlagFlagged = 2,
  kFlagAnswered = 4,
  kFlagDeleted = 8,
  kFlagDraft = 16,
};

}  // namespace quillora::pim
