// The assistant program's own state that the Outlook object reads and writes.
//
// The program owns one ProgramState for its whole run and lends it to every QLOutlook it makes,
// so that the current item, the root path and the queued script outlive a replaced Outlook
// object. The field names are those of the program's own state, so the program can keep its
// state in this struct (or derive its state from it) without renaming anything.
#pragma once

#include <string>

#include "common/value.h"

namespace quillora::outlook {

struct ProgramState {
  /// The item in hand that scripts name "LASTITEM": an item of any kind, or null for nothing.
  /// Not the item of the client's active item window (that is QLOutlook::CurrentItem).
  ObjectRef current_item;
  /// Folder of the script folders, templates, help and logs; every path is this + "\...".
  std::string root_path;
  /// Path of a script to run once the running one ends ("" for none).
  std::string queued_script;
};

}  // namespace quillora::outlook
