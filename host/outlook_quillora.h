// The assistant program's procedures, grouped by the file that defines them.
//
// Main chooses the run's mode from the command line; ProcessScript runs one script through the
// engine under the "Busy" lock shared by every copy of the program; RunCommand carries out the
// commands of a script's steps; WatchLoop watches until the program is told to end.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::host {

// --- main.cpp -----------------------------------------------------------------------------
/// Runs the program for one command line (everything after the program name, unchanged):
/// script mode, file mode, bare watch mode or full watch mode. Gives the exit status.
int Main(std::string_view command_line);
/// The file of the root path at tail ("\Scripts.log"), as platform::RootedPath joins them.
std::string RootFile(std::string_view tail);

// --- command_line.cpp ---------------------------------------------------------------------
/// The options a person types (the arguments as the program got them): "--help", "-h" or "/?"
/// alone print the usage, "--version" alone the version, "--check SCRIPT..." checks scripts.
/// Gives the exit status, or nullopt when the command line is none of these and goes to Main.
std::optional<int> RunProgramOption(const std::vector<std::string>& args);

// --- script_check.cpp ---------------------------------------------------------------------
/// Why a file cannot be run as a script: "no such script", "cannot be read", "is not a script
/// (...)" (binary data, or no [Init] step); "" when it can.
std::string ScriptProblem(std::string_view path);
/// Appends "DATE - NAME PROBLEM, not run" to the script log, for a script a watching copy
/// found but cannot run (nobody reads its standard error).
void LogScriptProblem(std::string_view path, std::string_view problem);
/// The faults of a script, one line each, "FILE:LINE: what": labels no step has, steps no label
/// reaches, function names the assistant does not know, keys a step cannot have, button sets
/// that do not exist and placeholders nothing fills. A step whose label is in written (upper
/// case) counts as reached: another script switches to it. Empty when the script is clean;
/// nullopt when the file cannot be read.
std::optional<std::vector<std::string>> CheckScript(std::string_view path,
                                                    const std::set<std::string>& written = {});
/// The labels (upper case) a script's commands write into steps as their branches
/// ("WriteProfile Next=Quiet to ..."); none when it cannot be read.
std::set<std::string> LabelsWrittenBy(std::string_view path);

// --- watch_loop.cpp -----------------------------------------------------------------------
/// Watches until GoHome has run or a termination signal (SIGINT, SIGTERM, SIGHUP) arrives.
void WatchLoop();

// --- process_script.cpp -------------------------------------------------------------------
/// Runs a script from label to its end (and a queued script after it), once no other copy
/// holds "Busy". Returns without running when the program is asked to end while waiting.
void ProcessScript(std::string_view script, std::string_view label);
/// Takes the "Busy" lock, waiting while a live copy holds it; false when the program is asked to
/// end while waiting, or at once when the lock cannot be stored (a full disk).
bool TakeBusy();
/// Releases "Busy" when this process holds it; a lock held by another copy is left alone.
void ReleaseBusy();
/// Gives up the lock unconditionally, so that a script this copy starts next does not wait for
/// its own caller (the nested run takes and releases it itself).
void YieldBusy();
/// Stops the run in progress at every level, with one line naming the script, the step and why
/// (standard error, the script log, the trace); the lock is released as the levels unwind.
void StopRun(std::string_view script, std::string_view label, const std::string& why);
/// Says one line on standard error, in the script log (when it can be written) and in the trace.
void SayEverywhere(const std::string& line);
/// Appends the script log's line for a script started now; false when the log cannot be written
/// (which costs only that line).
bool AppendScriptLog(std::string_view script);

// --- client_desktop.cpp -------------------------------------------------------------------
/// On an X desktop where nothing shows the client's windows yet, starts `qlmail desktop` to
/// show them for as long as this program runs; the trace says why when it does not.
void StartClientDesktop();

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

// --- failure_log.cpp ----------------------------------------------------------------------
/// The log of failures kept by default in the state folder: one line per failed step (when,
/// which script, which step, what failed), the file moved aside to failures.log.1 once it
/// passes kFailureLogLimit bytes, so that it stays short. The line goes to the trace too.
void LogFailure(std::string_view what);
/// The log's path ($QUILLORA_HOME/failures.log).
std::string FailureLogPath();
inline constexpr size_t kFailureLogLimit = 64 * 1024;

}  // namespace quillora::host
