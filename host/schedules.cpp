// Scheduled and random scripts: the weekday and daily schedules of "\Schedule", the Internet
// ping, and the three-digit scripts of "\Random".
//
// Each schedule remembers the last clock value it looked at as the number hhmm (1050 for 10:50)
// and, once a minute, looks at every number from there up to now, so minutes missed while a
// script ran are caught up. Numbers that are no clock time (1075) are tried too and never match.
// The folder is listed when it has changed and the names are matched in memory without regard to
// case, so a folder full of other files costs one listing, not one look-up per minute.
#include <random>
#include <string>
#include <unordered_map>

#include "common/dates.h"
#include "common/format.h"
#include "common/text.h"
#include "host/commands.h"
#include "host/outlook_quillora.h"
#include "host/state.h"
#include "host/watch.h"
#include "platform/clock.h"
#include "platform/file_stamp.h"
#include "platform/files.h"
#include "platform/settings.h"

namespace quillora::host {
namespace {

struct ScheduleState {
  long weekday_looked = 0;
  long daily_looked = 0;
  int last_random = -1;
};

ScheduleState& Schedules() {
  static ScheduleState state;
  return state;
}

long HhmmNow(Date now) {
  DateParts parts = SplitDate(now);
  return parts.hour * 100L + parts.minute;
}

// Upper-cased name -> name on disk, of the ".qls" files of the schedule folder; empty when the
// folder is missing or cannot be read. The listing is kept while the folder keeps its stamp (a
// file made, removed or renamed there moves it), so a folder of thousands of files is listed
// once, not twice a minute.
const std::unordered_map<std::string, std::string>& ScheduleNames() {
  static std::string kept_folder;
  static platform::FileStamp kept_stamp;
  static std::unordered_map<std::string, std::string> names;
  std::string folder = platform::HostPath(RootFile("\\Schedule"));
  platform::FileStamp stamp = platform::StampOf(folder);
  if (folder == kept_folder && stamp == kept_stamp && stamp.inode != 0 &&
      !platform::StampIsRecent(stamp)) {
    return names;
  }
  // The stamp is taken before the listing: a change in between moves the stamp compared next.
  kept_folder = folder;
  kept_stamp = stamp;
  names.clear();
  for (std::string& name : platform::ListFolder(RootFile("\\Schedule\\*.qls"))) {
    names.emplace(UCase(name), std::move(name));
  }
  return names;
}

// The scan of both schedules: the first minute from looked up to now with a file named prefix +
// hhmm + ".qls". A value of 0 (the first call, or 00:00) only takes the present position.
std::string Scan(long& looked, std::string_view prefix, long now) {
  if (looked == 0) {
    looked = now;
    // Listed already, so that a large folder is read at the start rather than in the middle of
    // the first minute's idle passes.
    ScheduleNames();
    return "";
  }
  if (looked > now) {
    // Past midnight, or the clock set back: nothing to catch up, start from here.
    looked = now;
    return "";
  }
  const auto& names = ScheduleNames();
  const std::string upper_prefix = UCase(prefix);
  for (long m = looked; m <= now && !names.empty(); ++m) {
    std::string wanted = upper_prefix + FormatNumber(static_cast<double>(m), "0000") + ".QLS";
    auto found = names.find(wanted);
    if (found != names.end()) {
      looked = m + 1;
      return RootFile("\\Schedule\\" + found->second);
    }
  }
  looked = now;
  return "";
}

// The ping's address: the stock-quote line address (the same default as the quote command's)
// with the Dow Jones index as its ticker.
std::string PingAddress() {
  std::string quote =
      platform::GetSetting(platform::kApplication, "Outlook", "StockQuote", kDefaultStockQuote);
  size_t ticker = InStr(quote, "*T");
  if (ticker == 0) return "";
  return Left(quote, ticker - 1) + "^DJI" + Mid(quote, ticker + 2);
}

void SendPing(long now) {
  double minutes = Val(platform::GetSetting(platform::kApplication, "Outlook", "Ping", ""));
  if (minutes <= 0) return;
  // Deliberately the hhmm number, not minutes since midnight: "30" pings at 10:50, not 10:30.
  double quotient = static_cast<double>(now) / minutes;
  if (quotient != static_cast<double>(static_cast<long long>(quotient))) return;
  std::string address = PingAddress();
  engine::Secretary* secretary = Secretary();
  if (secretary && !address.empty()) secretary->GetPage(address);
}

}  // namespace

std::string CheckWeekdaySchedule() {
  Date now = platform::Now();
  return Scan(Schedules().weekday_looked, FormatDate(now, "ddd"), HhmmNow(now));
}

std::string CheckDailySchedule() {
  long now = HhmmNow(platform::Now());
  // The first call (and 00:00, which counts as one) only takes its position, without a ping.
  if (Schedules().daily_looked != 0) SendPing(now);
  return Scan(Schedules().daily_looked, "Dly", now);
}

std::string GetRandomScript() {
  // A new number each minute, never the one before it, so every name in "000" to "999" comes
  // up in turn over the days.
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, 999);
  ScheduleState& state = Schedules();
  int number = pick(generator);
  if (number == state.last_random) number = (number + 1) % 1000;
  state.last_random = number;
  std::string path =
      RootFile("\\Random\\" + FormatNumber(static_cast<double>(number), "000") + ".QLS");
  return platform::FileExists(path) ? path : "";
}

namespace detail {
void ResetSchedules() { Schedules() = ScheduleState{}; }
}  // namespace detail

}  // namespace quillora::host
