// The mail/PIM client's hot reads at two folder sizes: the Inbox count, the newest item, and a
// one-day Restrict of the Calendar, each at 100 and at 100,000 items.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "common/dates.h"
#include "pim/objects.h"
#include "pim/outlook_model.h"

namespace {

using namespace quillora;
using namespace quillora::pim;

struct Profile {
  // Holds the application together with its two folders, so the opened store stays in use for as
  // long as the map in Filled keeps the entry.
  ApplicationPtr app;
  FolderPtr inbox, calendar;
};

// One store per size, filled once: mail in the Inbox, appointments every hour in the Calendar.
Profile& Filled(long size) {
  static std::map<long, Profile> profiles;
  auto found = profiles.find(size);
  // The benchmark library may call a function several times while it settles the number of
  // iterations; later calls get the filled store back. The reference stays valid because a
  // std::map does not move its entries when others are added.
  if (found != profiles.end()) return found->second;
  std::string home =
      (std::filesystem::temp_directory_path() / ("pim-bench-" + std::to_string(size))).string();
  // Items left by an earlier run would add to the counts, so the home starts empty.
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  setenv("QUILLORA_HOME", home.c_str(), 1);
  Profile p;
  p.app = OpenApplication("Bench" + std::to_string(size));
  auto ns = p.app->GetNamespace("MAPI");
  p.inbox = ns->GetDefaultFolder(olFolderInbox);
  p.calendar = ns->GetDefaultFolder(olFolderCalendar);
  auto store = StoreOf(*p.app);
  auto inbox = store->DefaultFolder(olFolderInbox)->id;
  auto calendar = store->DefaultFolder(olFolderCalendar)->id;
  Date first = DateSerial(2020, 1, 1, 0, 0, 0);
  for (long done = 0; done < size;) {
    // One transaction takes up to 5,000 mail and appointment pairs, so 100,000 need 20 commits.
    // The inner loop advances done, which is why the outer one has no step of its own.
    sql::WriteTx tx(store->db());
    for (long i = 0; i < 5000 && done < size; ++i, ++done) {
      ItemData mail;
      mail.item_type = olMailItem;
      mail.fields["Subject"] = Value("Message " + std::to_string(done));
      mail.fields["SenderName"] = Value("Ann Smith");
      mail.fields["Body"] = Value(std::string("A short body of a message."));
      mail.fields["ReceivedTime"] = Value(AddSeconds(first, done * 600.0));
      store->SaveItem(mail, inbox);
      ItemData appt;
      appt.item_type = olAppointmentItem;
      appt.fields["Subject"] = Value("Meeting " + std::to_string(done));
      // Appointment 24 starts at midnight on 2 January: 24 to a day, each half an hour long, with
      // none overlapping.
      appt.fields["Start"] = Value(AddSeconds(first, done * 3600.0));
      appt.fields["End"] = Value(AddSeconds(first, done * 3600.0 + 1800));
      store->SaveItem(appt, calendar);
    }
    tx.Commit();
  }
  return profiles[size] = p;
}

void BM_InboxCount(benchmark::State& state) {
  Profile& p = Filled(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(p.inbox->Items()->Count());
}

void BM_LastReceived(benchmark::State& state) {
  Profile& p = Filled(state.range(0));
  for (auto _ : state) {
    // The collection is fetched anew in each pass, so its cost is part of the figure.
    ItemsPtr items = p.inbox->Items();
    benchmark::DoNotOptimize(items->Item(items->Count())->Subject());
  }
}

void BM_CalendarDayRestrict(benchmark::State& state) {
  Profile& p = Filled(state.range(0));
  // A day in the middle of the calendar (at 100 items: its second day).
  long days = state.range(0) / 24;
  // With 100 items, 100 / 24 gives 4 days and an offset of 2, hence 3 January; with 100,000 it
  // gives 4166 and 2083. Both days hold all 24 appointments.
  Date day = AddDays(DateSerial(2020, 1, 1), days > 2 ? days / 2 : 1);
  std::string date = Value(day).ToText();
  std::string filter =
      "[Start] >= \"" + date + " 12:00 AM\" and [Start] <= \"" + date + " 11:59 PM\"";
  long found = 0;
  for (auto _ : state) {
    ItemsPtr today = p.calendar->Items()->Restrict(filter);
    today->Sort("[Start]");
    // Reset in each pass, so the counter reports one day's items and not the sum over the passes.
    found = 0;
    for (ItemPtr item = today->GetFirst(); item; item = today->GetNext()) ++found;
    benchmark::DoNotOptimize(found);
  }
  state.counters["items_that_day"] = static_cast<double>(found);
}

BENCHMARK(BM_InboxCount)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LastReceived)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalendarDayRestrict)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
