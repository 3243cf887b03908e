// The watch loop's event sources: mail and item windows, reminders, snoozed, scheduled and
// random scripts, and the Outlook object they read.
//
// Each source remembers what it saw between calls (module statics); ResetWatchSources puts them
// back to a fresh start. The loop itself is WatchLoop (host/outlook_quillora.h).
#pragma once

#include <cstdint>
#include <string>

#include "common/value.h"
#include "outlook/qloutlook.h"

namespace quillora::host {

// --- watch_loop.cpp -----------------------------------------------------------------------
/// The program's Outlook object, which the watch loop and its sources read; null in bare watch
/// mode until an Outlook function makes one.
outlook::QLOutlook* OutlookObject();
/// Runs root path + tail ("\Outlook\Deleted.qls") from "Init" when that file exists; false when
/// it does not.
bool RunEventScript(std::string_view tail);
/// Passes the watch loop has begun in this process (for measurements; safe to read from any
/// thread).
std::uint64_t WatchLoopPasses();

// --- sync_follower.cpp --------------------------------------------------------------------
/// Starts `qlmail sync --follow` beside this watching copy when the client has mail accounts, so
/// that their mail reaches the store (and the loop's events) by itself. The follower keeps one
/// copy running per state folder and ends when this process does. Does nothing without accounts;
/// a follower that cannot be started is named in the trace.
void StartSyncFollower();

// --- event_detection.cpp ------------------------------------------------------------------
/// Compares the client's counts, explorer window and active item window with the previous call
/// and gives the path of at most one event script (root path + "\Outlook\..."), or "" when
/// nothing happened. The path may name a file that does not exist. Without an Outlook object
/// gives "".
std::string GetOutlookScript();
/// Makes an item the program's current item and hands the engine its item context (subject,
/// sender, date by the item's class). item is an item or a text holding an entry ID; an entry ID
/// that names no item, or a value that is neither, changes nothing. Nothing (a null object)
/// makes the current item nothing, the sender "" and the date now.
void SetItemProperties(const Value& item);
/// Gives the engine the item context that the last calls of GetOutlookScript left it (while no
/// item window is open they only leave it to be dated); to be called before anything reads the
/// context: a script, a menu, a reminder.
void RefreshItemContext();
/// The time of the present pass, for an item context GetOutlookScript left to be dated (the
/// watch loop reads the clock once a pass anyway); the first time given after a call counts.
void SetItemContextTime(Date now);
/// The client's item with that entry ID, or null when there is none or the client cannot be
/// opened.
pim::ItemPtr ItemFromEntryID(std::string_view entry_id);

// --- reminders.cpp ------------------------------------------------------------------------
/// Shows the first due entry of "Reminders" with root path + "\Outlook\Reminder.qls" as its
/// message, opens the item on Yes, then deletes the entry and switches the item's reminder off.
/// An entry whose key is no date, or whose item no longer exists, is deleted without a window.
/// True when a reminder was shown. While no setting changed since the last call and the
/// earliest entry is not yet due, it answers without reading the settings.
bool CheckReminders();
/// The script of the first due entry of "Snooze" (its key "hhmm" at or before now), with the
/// label to resume at in label; the entry is deleted. "" (and label "") when none is due or the
/// entry has no ";".
std::string CheckSnooze(std::string& label);

// --- schedules.cpp ------------------------------------------------------------------------
/// root path + "\Schedule\" + today's weekday ("Mon") + hhmm + ".qls" for the first minute from
/// the one looked at last up to now whose file exists; "" when none (or on the first call).
std::string CheckWeekdaySchedule();
/// The same for "\Schedule\Dly" + hhmm + ".qls"; on every call but the first, first sends the
/// ping when "Outlook"/"Ping" divides the current hhmm.
std::string CheckDailySchedule();
/// root path + "\Random\" + a new three-digit number + ".QLS" when that file exists, else "".
std::string GetRandomScript();

/// Forgets what every source remembered (baselines, item window state, schedule positions).
void ResetWatchSources();

namespace detail {
// What ResetWatchSources resets, one per source file.
void ResetDetection();
void ResetSchedules();
}  // namespace detail

}  // namespace quillora::host
