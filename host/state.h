// Module state of the assistant program, shared by its start, script processing and commands.
#pragma once

#include <memory>
#include <string>

#include "common/value.h"
#include "engine/engine.h"
#include "outlook/program_state.h"
#include "outlook/qloutlook.h"

namespace quillora::host {

/// What one run of the assistant holds from start to end. The root path, the item in hand
/// ("LASTITEM") and the queued script are the part that the Outlook object shares.
struct HostState : outlook::ProgramState {
  /// The secretary object, one for the whole run; null when the engine could not be made, and
  /// every engine call is then skipped. The engine's agency is not a separate object here:
  /// CreateEngine gives the secretary directly.
  std::unique_ptr<engine::Secretary> secretary;
  /// The program's Outlook object; null until full watch mode or the first Outlook function
  /// makes it. Declared after the secretary so that it is released first.
  std::unique_ptr<outlook::QLOutlook> outlook;
  /// The Outlook object's Valid, read once at start; false while there is no Outlook object.
  bool outlook_valid = false;
  /// Set once GoHome has run: every running script and loop unwinds and the program ends.
  bool ending = false;

  // The run of a script and its label commands, nested below the outermost ProcessScript.
  /// ProcessScript calls in progress.
  int run_depth = 0;
  /// Set when the run was stopped (a limit reached): every level unwinds.
  bool run_stopped = false;
  /// Steps in a row, across the levels, in which no window was answered by a person.
  long unanswered_steps = 0;
  long step_limit = 0;
};

/// The one state of this process.
HostState& State();

/// The secretary object, or null when there is none (callers skip their engine calls).
inline engine::Secretary* Secretary() { return State().secretary.get(); }

/// Clears the state back to a fresh start (for tests that run several starts in one process).
void ResetState();

}  // namespace quillora::host
