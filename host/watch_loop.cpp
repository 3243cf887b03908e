// The watch loop of the two watch modes: one pass a little over half a second, looking for
// deleted items, due reminders, clicks on the persona, mail and item events and, once a minute,
// snoozed, scheduled and random scripts.
//
// Every script found is run to its end before the pass goes on, so the loop is blind while a
// script runs: a deletion or click that comes and goes meanwhile is not seen.
#include <atomic>
#include <optional>
#include <string>

#include "common/dates.h"
#include "common/text.h"
#include "host/outlook_quillora.h"
#include "host/state.h"
#include "host/watch.h"
#include "platform/change_notice.h"
#include "platform/clock.h"
#include "platform/database_watch.h"
#include "platform/file_stamp.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace quillora::host {
namespace {

std::atomic<std::uint64_t> passes{0};

bool Ended() { return State().ending || platform::TerminationRequested(); }

// The Deleted Items count; nullopt without an Outlook object or when it cannot be read.
std::optional<long> DeletedCount() {
  outlook::QLOutlook* outlook = OutlookObject();
  if (!outlook) return std::nullopt;
  platform::DatabaseLookScope one_look;  // the folder, its row and its count: one look at the store
  pim::FolderPtr trash = outlook->Trash();
  if (!trash) return std::nullopt;
  std::optional<long> count;
  pim::Try([&] { count = trash->Items()->Count(); });
  return count;
}

// Runs a script this watching copy found. A file that is not a script is not run; the script
// log says why.
void RunFound(const std::string& path, std::string_view label) {
  RefreshItemContext();
  if (EqualsNoCase(label, "Init")) {
    std::string problem = ScriptProblem(path);
    if (!problem.empty()) {
      LogScriptProblem(path, problem);
      return;
    }
  }
  ProcessScript(path, label);
}

// Whether a script was started.
bool RunIfExists(const std::string& path, std::string_view label = "Init") {
  if (path.empty() || !platform::FileExists(path)) return false;
  RunFound(path, label);
  return true;
}

// The program-group menu of root path + "\Menu".
void ShowMenu() {
  RefreshItemContext();
  RunCommand("ProgramGroup " + RootFile("\\Menu"), false);
}

// root path + tail, made again only when the root path changes (it is asked for every pass).
class RootFileOf {
 public:
  explicit RootFileOf(std::string tail) : tail_(std::move(tail)) {}
  const std::string& operator()() {
    const std::string& root = State().root_path;
    if (!made_ || root != root_) {
      root_ = root;
      path_ = RootFile(tail_);
      made_ = true;
    }
    return path_;
  }

 private:
  std::string tail_, root_, path_;
  bool made_ = false;
};

// The minute of the hour, which also dates the pass's item context.
int MinuteOfHour() {
  Date now = platform::Now();
  SetItemContextTime(now);
  return SplitDate(now).minute;
}

}  // namespace

outlook::QLOutlook* OutlookObject() { return State().outlook.get(); }

std::uint64_t WatchLoopPasses() { return passes.load(std::memory_order_relaxed); }

bool RunEventScript(std::string_view tail) {
  std::string path = RootFile(tail);
  if (!platform::FileExists(path)) return false;
  RunFound(path, "Init");
  return true;
}

void ResetWatchSources() {
  detail::ResetDetection();
  detail::ResetSchedules();
}

void WatchLoop() {
  HostState& state = State();
  state.current_item.reset();
  // The store, the settings and the script folders are asked after twice a second, nearly
  // always unchanged: let the kernel tell of changes instead of looking at the files each time.
  platform::UseChangeNotices(true);
  const std::string general = "General";
  RootFileOf reminder_script("\\Outlook\\Reminder.qls");

  // Minute of the hour at which each check last ran; 0 at start, as if it had run at minute 0.
  int snooze_minute = 0, weekday_minute = 0, daily_minute = 0, random_minute = 0;

  // The Deleted Items count read after the last pause when nothing was run after it: the count
  // before the next pause is that one, read microseconds before, so it is not read again. (A
  // deletion in those microseconds shows as a rise in the next pass.)
  std::optional<long> deleted_unrun;
  // The settings as of the last "Button" read that found none: while they stay, there is none.
  std::uint64_t no_button_generation = 0;
  while (!Ended()) {
    passes.fetch_add(1, std::memory_order_relaxed);
    std::optional<long> deleted = deleted_unrun ? deleted_unrun : DeletedCount();
    deleted_unrun.reset();
    bool anything_ran = false;  // in this pass, after the count
    platform::Sleep(0.5);
    if (Ended()) break;
    // The steps that follow the pause read the store, the settings and the script folder at one
    // look: the kernel's change notices are read once for them all, until something is run.
    std::optional<platform::ChangeNoticeScope> look(std::in_place);
    // Only deletions made during the pause count: one made while a script ran is not seen.
    std::optional<long> deleted_now = DeletedCount();
    if (deleted && deleted_now && *deleted_now > *deleted) {
      look.reset();
      RunEventScript("\\Outlook\\Deleted.qls");
      anything_ran = true;
    }
    if (Ended()) break;

    // Asked on every pass: the answer is kept while the Outlook folder shows no change.
    if (platform::FileExistsByFolderStamp(reminder_script()) && CheckReminders()) {
      look.reset();
      anything_ran = true;
    }
    if (Ended()) break;

    std::string button;
    if (platform::SettingsGeneration() != no_button_generation) {
      button = platform::GetSetting(platform::kApplication, general, "Button", "");
      no_button_generation = button.empty() ? platform::SettingsGeneration() : 0;
    }
    if (!button.empty()) {
      look.reset();
      platform::DeleteSetting(platform::kApplication, general, "Button");
      anything_ran = true;
    }
    engine::Secretary* secretary = Secretary();
    int reply = secretary ? secretary->ReplyCode() : engine::kReplyNone;
    const std::string upper = UCase(button);
    if (upper == "LEFT" || reply == engine::kReplyLeftClick) {
      look.reset();
      anything_ran = true;
      if (!RunEventScript("\\Outlook\\LeftClick.qls")) ShowMenu();
    } else if (upper == "RIGHT" || reply == engine::kReplyRightClick) {
      look.reset();
      anything_ran = true;
      if (!RunEventScript("\\Outlook\\RightClick.qls")) {
        if (platform::FileExists(RootFile("\\Outlook\\LeftClick.qls"))) {
          ShowMenu();
        } else {
          RunEventScript("\\Outlook\\ShutDown.qls");
        }
      }
    }
    if (Ended()) break;

    if (state.outlook_valid) {
      std::string found;
      {
        // The counts, the explorer and the item window are read at one look at the store; the
        // script found is run after it.
        platform::DatabaseLookScope one_look;
        found = GetOutlookScript();
      }
      look.reset();
      anything_ran = RunIfExists(found) || anything_ran;
    }
    look.reset();  // the minute checks are made afresh, and may wait for the network
    if (Ended()) break;

    // Each check runs when the minute of the hour differs from the one it last ran at; the
    // minute is read afresh after a check that started a script, so that script delays the
    // next check. (Without one, the checks follow each other within microseconds: the minute
    // read for the first is theirs too.)
    int minute = MinuteOfHour();
    bool ran = false;
    if (minute != snooze_minute) {
      snooze_minute = minute;
      std::string label;
      std::string script = CheckSnooze(label);
      ran = RunIfExists(script, label);
      anything_ran = anything_ran || ran;
    }
    if (Ended()) break;
    if (ran) minute = MinuteOfHour();
    ran = false;
    if (minute != weekday_minute) {
      weekday_minute = minute;
      ran = RunIfExists(CheckWeekdaySchedule());
      anything_ran = anything_ran || ran;
    }
    if (Ended()) break;
    if (ran) minute = MinuteOfHour();
    ran = false;
    if (minute != daily_minute) {
      daily_minute = minute;
      ran = RunIfExists(CheckDailySchedule());
      anything_ran = anything_ran || ran;
    }
    if (Ended()) break;
    if (ran) minute = MinuteOfHour();
    if (minute != random_minute) {
      random_minute = minute;
      anything_ran = RunIfExists(GetRandomScript()) || anything_ran;
      // Appointments other programs added with a reminder come due like the client's own.
      if (state.outlook_valid && state.outlook) state.outlook->AddNewReminders();
    }
    if (!anything_ran) deleted_unrun = deleted_now;
  }
}

}  // namespace quillora::host
