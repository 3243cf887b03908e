// Module state of the assistant program, shared by its start, script processing and commands.
#pragma once

#include <memory>
#include <string>

#include "common/value.h"
#include "engine/engine.h"

namespace quillora::host {

/// What one run of the assistant holds from start to end.
struct HostState {
  /// Folder of the script folders, templates, help and logs; every path is this + "\...".
  std::string root_path;
  /// The secretary object, one for the whole run; null when the engine could not be made, and
  /// every engine call is then skipped. The engine's agency is not a separate object here:
  /// CreateEngine gives the secretary directly.
  std::unique_ptr<engine::Secretary> secretary;
  /// The Outlook object's Valid, read once at start; false while there is no Outlook object.
  bool outlook_valid = false;
  /// The item in hand that scripts name "LASTITEM"; nothing until a function sets it.
  ObjectRef current_item;
  /// Path of a script to run after the current one ("" for none).
  std::string queued_script;
  /// Set once GoHome has run: every running script and loop unwinds and the program ends.
  bool ending = false;
};

/// The one state of this process.
HostState& State();

/// The secretary object, or null when there is none (callers skip their engine calls).
inline engine::Secretary* Secretary() { return State().secretary.get(); }

/// Clears the state back to a fresh start (for tests that run several starts in one process).
void ResetState();

}  // namespace quillora::host
