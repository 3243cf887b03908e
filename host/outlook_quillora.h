// The assistant program's procedures, grouped by the file that defines them.
//
// Main chooses the run's mode from the command line; ProcessScript runs one script through the
// engine under the "Busy" lock shared by every copy of the program; RunCommand carries out the
// commands of a script's steps; WatchLoop watches until the program is told to end.
#pragma once

#include <string>
#include <string_view>

namespace quillora::host {

// --- main.cpp -----------------------------------------------------------------------------
/// Runs the program for one command line (everything after the program name, unchanged):
/// script mode, file mode, bare watch mode or full watch mode. Gives the exit status.
int Main(std::string_view command_line);
/// root path + tail, where tail begins with "\" ("\Scripts.log"); on a POSIX root path the
/// tail's "\" become "/".
std::string RootFile(std::string_view tail);

// --- watch_loop.cpp -----------------------------------------------------------------------
/// Watches until GoHome has run or a termination signal (SIGINT, SIGTERM, SIGHUP) arrives.
void WatchLoop();

// --- process_script.cpp -------------------------------------------------------------------
/// Runs a script from label to its end (and a queued script after it), once no other copy
/// holds "Busy". Returns without running when the program is asked to end while waiting.
void ProcessScript(std::string_view script, std::string_view label);
/// Takes the "Busy" lock, waiting while a live copy holds it; false only when the program is
/// asked to end while waiting.
bool TakeBusy();
/// Releases "Busy" when this process holds it; a lock held by another copy is left alone.
void ReleaseBusy();
/// Gives up the lock unconditionally, so that a script this copy starts next does not wait for
/// its own caller (the nested run takes and releases it itself).
void YieldBusy();
/// Appends the script log's line for a script started now; false when the log cannot be written
/// (which costs only that line).
bool AppendScriptLog(std::string_view script);

// --- run_command.cpp ----------------------------------------------------------------------
/// Carries out a step's command text: one or more commands joined by "|". background is true for
/// a step's pre-command.
void RunCommand(std::string_view command, bool background);
/// Shows the last window, leaves the persona's resident state and ends the program: every
/// running script and the watch loop unwind, and Main returns.
void GoHome();

// --- trace.cpp ----------------------------------------------------------------------------
/// Appends one line to the file QUILLORA_TRACE names; nothing when it is unset.
void Trace(std::string_view line);

}  // namespace quillora::host
