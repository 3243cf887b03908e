// Script processing: the "Busy" lock between copies of the program, the script log, and the step
// loop that runs one script through the engine.
//
// The lock. "General"/"Busy" = "Yes" while some copy runs a script (scripts and older copies read
// it as it is). It is taken with one atomic test-and-set, and the copy that takes it records
// itself beside it in "General"/"BusyHolder" (a process token, "<pid>:<start time>", that stays
// unique when process ids are reused). Release deletes the holder and "Busy" together, and only
// when this process is the recorded holder, so a copy whose lock was given up by a nested run never
// deletes a lock another copy has taken since.
//
// A waiting copy treats a lock as free when:
//   - its holder token names a process that no longer runs (a copy that died or was killed), or
//   - it has no holder recorded and has stayed so, seen at every one-second poll, for
//     kHolderlessGraceSeconds program seconds (a copy that died between the two writes, a value
//     set by hand or by an older copy).
// Such a lock is not deleted but taken over: under a short claim on "General"/"BusyBreak" (an
// atomic test-and-set holding the claimer's token) the waiter checks again that the lock is as it
// saw it and then writes its own token as the holder. "Busy" therefore never becomes free during a
// break, so no other waiter can take it at the same moment, and two waiters cannot both break it:
// the second one finds a live holder when its turn at the claim comes. A claim whose own holder
// has died is deleted by the next waiter that sees it.
//
// A lock that cannot be written (a full disk) is not a held lock: the script is not run, one
// line says why (standard error, the script log if it can be written, the trace), and the next
// event tries again.
//
// Runs that never end. A run is stopped, with a line saying so, when kStepLimit steps in a row
// ("General"/"StepLimit") passed without a window that a person answered (a step that leads back
// to itself, a list whose default answer loops), and when label commands nest kMostNestedRuns
// deep (a step whose command jumps to its own label). Every level of the run unwinds and the
// lock is released.
#include <cstdio>
#include <string>

#include "common/format.h"
#include "common/text.h"
#include "host/outlook_quillora.h"
#include "host/state.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace quillora::host {
namespace {

constexpr std::string_view kGeneral = "General";
constexpr std::string_view kBusy = "Busy";
constexpr std::string_view kBusyHolder = "BusyHolder";
constexpr std::string_view kBusyBreak = "BusyBreak";
constexpr double kHolderlessGraceSeconds = 30;
constexpr long kStepLimit = 10000;

std::string Get(std::string_view key) {
  return platform::GetSetting(platform::kApplication, kGeneral, key, "");
}

const std::string& MyToken() {
  static const std::string token = platform::CurrentProcessToken();
  return token;
}

bool EndRequested() { return State().ending || platform::TerminationRequested(); }

bool Stopped() { return EndRequested() || State().run_stopped; }

std::string NowForLog() { return FormatDate(platform::Now(), "m/d/yy h:mm ampm"); }

long StepLimit() {
  double limit = Val(platform::GetSetting(platform::kApplication, kGeneral, "StepLimit", ""));
  return limit >= 1 && limit <= 1e9 ? static_cast<long>(limit) : kStepLimit;
}

// Takes over a lock that the caller found stale, if it is still as the caller saw it: held, with
// the holder expected_holder ("" for a lock with no holder). True when this process now holds it.
bool TakeOverStaleLock(const std::string& expected_holder) {
  if (platform::TestAndSetSetting(platform::kApplication, kGeneral, kBusyBreak, MyToken()) !=
      platform::TestAndSetOutcome::kSet) {
    std::string claimer = Get(kBusyBreak);
    if (!claimer.empty() && !platform::ProcessRunning(claimer)) {
      platform::DeleteSetting(platform::kApplication, kGeneral, kBusyBreak);
    }
    return false;
  }
  bool taken = false;
  if (!Get(kBusy).empty() && Get(kBusyHolder) == expected_holder) {
    taken = platform::SaveSetting(platform::kApplication, kGeneral, kBusyHolder, MyToken());
  }
  platform::DeleteSetting(platform::kApplication, kGeneral, kBusyBreak);
  return taken;
}

// The script's file name as it is on disk, without its folder; "" when the file does not exist.
std::string ScriptName(std::string_view script) {
  if (script.empty() || !platform::FileExists(script)) return "";
  std::string host = platform::HostPath(script);
  size_t slash = host.find_last_of("/\\");
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

}  // namespace

void StopRun(std::string_view script, std::string_view label, const std::string& why) {
  HostState& state = State();
  if (state.run_stopped) return;
  state.run_stopped = true;
  std::string name = ScriptName(script);
  SayEverywhere((name.empty() ? std::string(script) : name) + " stopped at [" + std::string(label) +
                "]: " + why);
}

// While this copy waits for the lock, the person sees why nothing is drawn; the note goes once
// the lock is had (or the wait given up).
class WaitingNote {
 public:
  void Show() {
    if (shown_) return;
    if (engine::Secretary* secretary = Secretary()) {
      secretary->ShowStatus(
          "Waiting for another script to end . . .|Its window is open in another copy of "
          "quilsa; this one goes on when that script is over.");
    }
    shown_ = true;
  }
  ~WaitingNote() {
    if (!shown_) return;
    if (engine::Secretary* secretary = Secretary()) secretary->ShowStatus("");
  }

 private:
  bool shown_ = false;
};

bool TakeBusy() {
  // Seconds (program clock) since this waiter first saw the present lock without a holder; the
  // count restarts whenever a holder shows up.
  double holderless_since = -1;
  WaitingNote note;
  for (;;) {
    // "Busy" and its holder are stored together or not at all.
    auto outcome = platform::TestAndSetOutcome::kFailed;
    bool stored = platform::SettingsTransaction([&] {
      outcome = platform::TestAndSetSetting(platform::kApplication, kGeneral, kBusy, "Yes");
      return outcome == platform::TestAndSetOutcome::kSet &&
             platform::SaveSetting(platform::kApplication, kGeneral, kBusyHolder, MyToken());
    });
    if (stored) return true;
    if (outcome != platform::TestAndSetOutcome::kHeld) return false;  // cannot be written
    if (EndRequested()) return false;
    std::string holder = Get(kBusyHolder);
    if (!holder.empty()) {
      holderless_since = -1;
      if (holder == MyToken()) {
        // Our own record with "Busy" still set: a nested run whose caller kept the lock.
        return true;
      }
      if (!platform::ProcessRunning(holder)) {
        if (TakeOverStaleLock(holder)) return true;
        continue;  // someone else broke it or it changed; look again at once
      }
      note.Show();
    } else {
      double now = platform::Now().serial * 86400.0;
      if (holderless_since < 0) {
        holderless_since = now;
      } else if (now - holderless_since >= kHolderlessGraceSeconds) {
        if (TakeOverStaleLock("")) return true;
        holderless_since = -1;
      }
    }
    platform::Sleep(1.0);
  }
}

// The holder and "Busy" go in one write, so that no waiter ever sees the lock held without a
// holder between the two deletes.
bool DeleteLock() {
  return platform::SettingsTransaction([] {
    platform::DeleteSetting(platform::kApplication, kGeneral, kBusyHolder);
    platform::DeleteSetting(platform::kApplication, kGeneral, kBusy);
    return true;
  });
}

void ReleaseBusy() {
  if (Get(kBusyHolder) != MyToken()) return;
  DeleteLock();
}

void YieldBusy() { DeleteLock(); }

void SayEverywhere(const std::string& line) {
  std::fprintf(stderr, "quilsa: %s\n", line.c_str());
  platform::AppendFile(RootFile("\\Scripts.log"), NowForLog() + " - " + line + "\r\n");
  LogFailure(line);
}

bool AppendScriptLog(std::string_view script) {
  std::string line = FormatDate(platform::Now(), "m/d/yy h:mm ampm");
  line += " - ";
  line += ScriptName(script);
  line += "\r\n";
  return platform::AppendFile(RootFile("\\Scripts.log"), line);
}

void ProcessScript(std::string_view script, std::string_view label) {
  HostState& state = State();
  if (state.ending) return;
  if (!TakeBusy()) {
    if (!EndRequested()) {
      std::string name = ScriptName(script);
      SayEverywhere((name.empty() ? std::string(script) : name) +
                    " not run: the lock \"Busy\" cannot be stored (" + platform::SettingsError() +
                    ")");
    }
    return;
  }
  Trace("script " + std::string(script) + " at [" + std::string(label) + "]");

  // The outermost run counts the steps that nobody answered for every level below it.
  const bool outermost = state.run_depth == 0;
  if (outermost) {
    state.run_stopped = false;
    state.unanswered_steps = 0;
    state.step_limit = StepLimit();
  }
  ++state.run_depth;

  engine::Secretary* secretary = Secretary();
  if (secretary) {
    secretary->SetScriptFile("");
    secretary->SetLabel("");
    secretary->SetScriptFile(script);
    secretary->SetLabel(label);
  }
  AppendScriptLog(script);

  // Without an engine there is no label to read and the loop ends at once.
  while (secretary && !Stopped()) {
    std::string step = secretary->Label();
    if (step.empty()) break;
    long answered = secretary->AnsweredCount();
    std::string pre_command = secretary->PreCommand();
    secretary->SetResult(false);
    if (!pre_command.empty()) RunCommand(pre_command, true);
    if (Stopped()) break;
    if (!secretary->Message().empty() || !secretary->NextLabel().empty()) secretary->Show();
    std::string command = secretary->Command();
    if (!command.empty()) RunCommand(command, false);
    if (Stopped()) break;
    if (secretary->AnsweredCount() != answered) {
      state.unanswered_steps = 0;
    } else if (++state.unanswered_steps >= state.step_limit) {
      StopRun(script, step,
              std::to_string(state.step_limit) +
                  " steps in a row that nobody answered (the limit is the setting "
                  "General\\StepLimit)");
      break;
    }
    // Read only now, after the command ran, so that a command that put NextLabel or Result
    // decides where the script goes.
    secretary->SetLabel(secretary->NextLabel());
  }
  --state.run_depth;

  ReleaseBusy();
  if (state.ending) return;  // GoHome: nothing more runs, not even a queued script
  if (!outermost && state.run_stopped) {
    if (secretary) secretary->Hide();
    return;  // the outermost run clears the stop and runs a queued script
  }
  if (outermost) state.run_stopped = false;
  if (!state.queued_script.empty()) {
    std::string queued = state.queued_script;
    state.queued_script.clear();
    ProcessScript(queued, "Init");
  }
  if (secretary) secretary->Hide();
}

}  // namespace quillora::host
