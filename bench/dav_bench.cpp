// Calendars and address books at size. Prints:
// - the first pass of an account over 5,000 events and 2,000 contacts on a local Radicale,
//   against vdirsyncer syncing the same collections into vdirs in the same run;
// - a pass with nothing changed: the requests it sent (from the server's log) and its time;
// - ReadSchedule of one day in a Calendar with 1,000 recurring series without end, against the
//   same day without them, for a day the kept occurrences cover and for one decades later.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/dates.h"
#include "common/format.h"
#include "outlook/qloutlook.h"
#include "pim/objects.h"
#include "pim/outlook_model.h"
#include "pim/store.h"
#include "platform/clock.h"
#include "support/dav_server.h"
#include "support/programs.h"

namespace {

using namespace quillora;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The name is fixed, so a directory left by an earlier run or an earlier call with the same name
// is wiped first. The last step sets mode 0755 exactly, whatever the umask gave.
std::string Fresh(const std::string& name) {
  std::string dir = (fs::temp_directory_path() / ("dav-bench-" + name)).string();
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
  return dir;
}

// Wall time of the whole shell command, process start included. A failing command is reported but
// its time is still returned, so a figure printed below such a line doesn't measure finished work.
double Seconds(const std::string& command) {
  auto begin = Clock::now();
  int status = support::RunShell(command);
  double s = std::chrono::duration<double>(Clock::now() - begin).count();
  if (status != 0) std::printf("  (%s exited with %d)\n", command.c_str(), status);
  return s;
}

// Counts matching lines, not matches: a line holding the text twice adds one. A file that can't be
// opened gives 0.
long LogLines(const std::string& path, const std::string& what) {
  std::ifstream in(path);
  std::string line;
  long n = 0;
  while (std::getline(in, line)) n += line.find(what) != std::string::npos;
  return n;
}

// The order matters: the server's storage is filled and read once, then qlmail does its first
// pass, then vdirsyncer, and only then comes the unchanged pass, which needs the first one behind
// it.
void SyncFigures() {
  if (std::string why = support::DavServer::SkipReason(); !why.empty()) {
    std::printf("first sync: not measured: %s\n", why.c_str());
    return;
  }
  std::string server_dir = Fresh("server");
  support::DavServer server(server_dir);
  server.MakeCalendar("cal", "Calendar");
  server.MakeAddressBook("book", "Contacts");
  // The members are written into the server's storage directly (7,000 PUTs would take minutes).
  std::string root = server_dir + "/collections/collection-root/ann";
  for (int i = 0; i < 5000; ++i) {
    char start[32];
    // Days stop at 28, so every month has them, and hours run from 8 to 17. For i = 13 this gives
    // month 2, day 14, hour 11: 20270214T110000.
    std::snprintf(start, sizeof start, "2027%02d%02dT%02d0000", 1 + i % 12, 1 + i % 28, 8 + i % 10);
    std::ofstream(root + "/cal/event-" + std::to_string(i) + ".ics")
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\nUID:event-"
        << i << "@bench\r\nDTSTAMP:20261201T000000Z\r\nSUMMARY:Meeting " << i
        << "\r\nLOCATION:Room " << i % 40 << "\r\nDESCRIPTION:Agenda for meeting " << i
        << "\\nand notes\r\nDTSTART:" << start << "\r\nDURATION:PT1H\r\n"
        << (i % 10 == 0 ? "RRULE:FREQ=WEEKLY;COUNT=20\r\n" : "")
        << "END:VEVENT\r\nEND:VCALENDAR\r\n";
  }
  for (int i = 0; i < 2000; ++i) {
    std::ofstream(root + "/book/card-" + std::to_string(i) + ".vcf")
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:card-" << i << "@bench\r\nFN:Person " << i
        << "\r\nN:" << i << ";Person;;;\r\nEMAIL:person" << i
        << "@example.org\r\nTEL;TYPE=WORK:555-" << 1000 + i << "\r\nORG:Company " << i % 50
        << "\r\nEND:VCARD\r\n";
  }
  // The files just written belong to the user running the bench. They take the owner of the
  // properties file already in the calendar's folder, so this must follow MakeCalendar. A failed
  // chown is ignored.
  support::RunShell("chown -R --reference=" + support::ShellQuote(root + "/cal/.Radicale.props") +
                    " " + support::ShellQuote(root) + " 2>/dev/null");
  // Radicale reads the new members once (its item cache) before either client asks.
  server.Curl("-X PROPFIND -H 'Depth: 1' " + server.Url() + "/ann/cal/");
  server.Curl("-X PROPFIND -H 'Depth: 1' " + server.Url() + "/ann/book/");

  std::string home = Fresh("client");
  std::string env = "QUILLORA_HOME=" + support::ShellQuote(home) + " ";
  std::string qlmail = std::string(QUILLORA_BINARY_DIR) + "/qlmail/qlmail";
  // Adding the account stays outside the timing; only the sync below is measured.
  support::RunShell("echo secret | " + env + qlmail + " account add Bench --caldav " +
                    server.Url() + "/ --carddav " + server.Url() + "/ --user ann >/dev/null");
  double ours = Seconds(env + qlmail + " sync Bench >/dev/null");

  std::string vdir = Fresh("vdirsyncer");
  // The stream is a temporary, closed at the end of this statement, so the config is complete on
  // disk before vdirsyncer reads it.
  std::ofstream(vdir + "/config")
      << "[general]\nstatus_path = \"" << vdir << "/status/\"\n\n"
      << "[pair cal]\na = \"cal_remote\"\nb = \"cal_local\"\ncollections = [\"from a\"]\n\n"
      << "[storage cal_remote]\ntype = \"caldav\"\nurl = \"" << server.Url()
      << "/\"\nusername = \"ann\"\npassword = \"secret\"\n\n"
      << "[storage cal_local]\ntype = \"filesystem\"\npath = \"" << vdir
      << "/calendars/\"\nfileext = \".ics\"\n\n"
      << "[pair book]\na = \"book_remote\"\nb = \"book_local\"\ncollections = [\"from a\"]\n\n"
      << "[storage book_remote]\ntype = \"carddav\"\nurl = \"" << server.Url()
      << "/\"\nusername = \"ann\"\npassword = \"secret\"\n\n"
      << "[storage book_local]\ntype = \"filesystem\"\npath = \"" << vdir
      << "/contacts/\"\nfileext = \".vcf\"\n";
  std::string vs = "vdirsyncer -c " + support::ShellQuote(vdir + "/config");
  // Stays -1 when vdirsyncer isn't installed; the report then shows -1.00 s and a ratio of 0.0x.
  double theirs = -1;
  if (support::RunShell("command -v vdirsyncer >/dev/null") == 0) {
    // Discovery asks before it creates the local collections, so yes answers for it. It must run
    // before sync, and its time isn't counted.
    support::RunShell("yes | " + vs + " discover >/dev/null 2>&1");
    theirs = Seconds(vs + " sync >/dev/null 2>&1");
  }
  // The ratio is their time over ours: 10 s for qlmail and 25 s for vdirsyncer print as 2.5x, and
  // above 1 means qlmail was faster.
  std::printf(
      "first sync of 5,000 events and 2,000 contacts: qlmail sync %.2f s, vdirsyncer sync "
      "%.2f s (%.1fx)\n",
      ours, theirs, theirs > 0 ? theirs / ours : 0.0);

  const std::string log = server_dir + "/radicale.log";
  // The log already holds the requests of the setup and both first syncs, so only the difference
  // across the next pass counts.
  long before = LogLines(log, " request for ");
  double again = Seconds(env + qlmail + " sync Bench >/dev/null");
  long requests = LogLines(log, " request for ") - before;
  std::printf(
      "a pass with nothing changed (2 collections): %ld requests, %.1f ms (qlmail process "
      "whole)\n",
      requests, again * 1000);
}

// The schedule of 8 January 2027 with ten appointments on the day, among 10,000 others, with or
// without 1,000 series without end (weekly on other weekdays, and daily ones that have started
// elsewhere in the day's week pattern), each series begun in 2020.
double ScheduleMicros(bool series, Date day) {
  std::string home = Fresh(series ? "schedule-series" : "schedule-plain");
  setenv("QUILLORA_HOME", home.c_str(), 1);
  {
    // The block ends the bench's own hold on the store before the Outlook object is made below.
    auto app = pim::OpenApplication();
    auto store = pim::StoreOf(*app);
    auto calendar = store->DefaultFolder(pim::olFolderCalendar)->id;
    auto save = [&](const std::string& subject, Date start, const std::string& rule) {
      pim::ItemData appt;
      appt.item_type = pim::olAppointmentItem;
      appt.fields["Subject"] = Value(subject);
      appt.fields["Start"] = Value(start);
      appt.fields["End"] = Value(AddSeconds(start, 1800));
      if (!rule.empty()) appt.fields["RecurrenceRule"] = Value(rule);
      store->SaveItem(appt, calendar);
    };
    // One transaction spans all the saves, up to 11,010 items, instead of a commit for each.
    pim::sql::WriteTx tx(store->db());
    for (int i = 0; i < 10; ++i)
      save("On the day " + std::to_string(i), AddSeconds(day, (8 + i) * 3600.0), "");
    // The others start at midnight of the next day, one an hour for about 416 days, so none falls
    // on the day being read.
    Date other = AddDays(day, 1);
    for (int i = 0; i < 10000; ++i)
      save("Other " + std::to_string(i), AddSeconds(other, i * 3600.0), "");
    if (series) {
      const char* days[] = {"TU", "WE", "TH", "SA", "SU"};  // never the day's weekday
      for (int i = 0; i < 1000; ++i) {
        // Date and weekday both follow i % 5: i = 7 starts on 9 January 2020 at 14:00 with
        // BYDAY=TH. The rule has no COUNT or UNTIL, so it never ends.
        save("Series " + std::to_string(i), DateSerial(2020, 1, 7 + i % 5, 7 + i % 10, 0, 0),
             std::string("FREQ=WEEKLY;BYDAY=") + days[i % 5]);
      }
    }
    tx.Commit();
  }
  outlook::ProgramState program;
  auto qlo = outlook::MakeQLOutlook(program);
  Value text(FormatDate(day, "m/d/yyyy"));
  qlo->ReadSchedule(text);  // warm
  const int runs = 20;
  auto begin = Clock::now();
  for (int i = 0; i < runs; ++i) qlo->ReadSchedule(text);
  return std::chrono::duration<double, std::micro>(Clock::now() - begin).count() / runs;
}

}  // namespace

int main() {
  // Set before ResetClock and before any command is started, since child processes inherit it.
  setenv("QUILLORA_CLOCK", "2027-01-04T09:30:00", 1);
  platform::ResetClock();
  SyncFigures();
  // Both days are Fridays, which the series' weekday list leaves out, so the series add work to
  // the reading but no appointments to the day.
  for (Date day : {DateSerial(2027, 1, 8), DateSerial(2101, 1, 7)}) {
    double plain = ScheduleMicros(false, day);
    double series = ScheduleMicros(true, day);
    DateParts p = SplitDate(day);
    std::printf(
        "ReadSchedule of %d-%02d-%02d: without series %.1f us, with 1,000 series without "
        "end %.1f us (%.2fx)\n",
        p.year, p.month, p.day, plain, series, series / plain);
  }
  return 0;
}
