// The running process and other processes: identity, liveness, signals.
#pragma once

#include <string>
#include <string_view>

namespace quillora::platform {

/// This process's id.
int CurrentProcessId();
/// A token naming a running process that stays unique when ids are reused: "<pid>:<start>",
/// the start being the process's start time as the system records it. "" when the process is
/// not running.
std::string ProcessToken(int pid);
/// The token of this process.
std::string CurrentProcessToken();
/// True while the process a token names still runs (same id and same start time).
bool ProcessRunning(std::string_view token);
/// Blocks until SIGINT, SIGTERM or SIGHUP arrives (for a program that waits for its end).
void WaitForTerminationSignal();
/// True once SIGINT, SIGTERM or SIGHUP has arrived, after InstallTerminationFlag.
void InstallTerminationFlag();
bool TerminationRequested();
/// Asks this program to end as a termination signal does (a quit key, for instance).
void RequestTermination();

}  // namespace quillora::platform
