// The calendar and the expense report at size: ReadSchedule of one day in a Calendar of 100
// appointments (one recurring) and of 100,000 (1,000 recurring), and the expense report over
// 10,000 unreported expenses. Prints the time per call and the ratio of the two schedules.
// ReadSchedule runs without a persona: it reads the day and stops before its window.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/dates.h"
#include "engine/engine.h"
#include "outlook/qloutlook.h"
#include "pim/objects.h"
#include "pim/outlook_model.h"
#include "pim/store.h"
#include "platform/clock.h"

namespace {

using namespace quillora;
using Clock = std::chrono::steady_clock;

std::string Home(const std::string& name) {
  std::string home =
      (std::filesystem::temp_directory_path() / ("pimfunctions-bench-" + name)).string();
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  setenv("QUILLORA_HOME", home.c_str(), 1);
  return home;
}

// A Calendar of that many appointments, the same day read in each: on Wednesday 8 January 2020
// ten single appointments and one weekly series meet; every other appointment, single or
// recurring (weekly on Mondays for ten years, every tenth daily for two), falls on other days.
// So the two sizes differ only in what the calendar holds, not in what the day lists.
void FillCalendar(long size, long recurring) {
  auto app = pim::OpenApplication();
  auto store = pim::StoreOf(*app);
  auto calendar = store->DefaultFolder(pim::olFolderCalendar)->id;
  Date day = DateSerial(2020, 1, 8, 0, 0, 0);
  auto save = [&](const std::string& subject, Date start, const std::string& rule) {
    pim::ItemData appt;
    appt.item_type = pim::olAppointmentItem;
    appt.fields["Subject"] = Value(subject);
    appt.fields["Start"] = Value(start);
    appt.fields["End"] = Value(AddSeconds(start, 1800));
    if (!rule.empty()) appt.fields["RecurrenceRule"] = Value(rule);
    store->SaveItem(appt, calendar);
  };
  pim::sql::WriteTx tx(store->db());
  for (int i = 0; i < 10; ++i)
    save("On the day " + std::to_string(i), AddSeconds(day, (8 + i) * 3600.0), "");
  save("Weekly on Wednesdays", DateSerial(2020, 1, 1, 7, 0, 0), "FREQ=WEEKLY;COUNT=520");
  long made = 11;
  Date later = DateSerial(2020, 2, 3, 9, 0, 0);  // a Monday after the day
  for (long r = 1; r < recurring; ++r, ++made) {
    save("Series " + std::to_string(r), AddSeconds(later, (r % 10) * 3600.0),
         r % 10 == 0 ? "FREQ=DAILY;COUNT=730" : "FREQ=WEEKLY;COUNT=520");
  }
  Date first = DateSerial(2020, 1, 9, 0, 0, 0);
  for (long i = 0; made < size; ++i, ++made) {
    save("Meeting " + std::to_string(i), AddSeconds(first, i * 3600.0), "");
  }
  tx.Commit();
}

double ScheduleMicros(long size, long recurring) {
  Home("schedule-" + std::to_string(size));
  FillCalendar(size, recurring);
  outlook::ProgramState program;
  auto qlo = outlook::MakeQLOutlook(program);
  // Without a persona the method reads the day and stops before its window.
  Value day("1/8/2020");
  qlo->ReadSchedule(day);  // warm
  const int runs = 50;
  auto begin = Clock::now();
  for (int i = 0; i < runs; ++i) qlo->ReadSchedule(day);
  return std::chrono::duration<double, std::micro>(Clock::now() - begin).count() / runs;
}

double ReportMillis(long expenses) {
  std::string home = Home("report");
  setenv("QUILLORA_ENGINE", "scripted", 1);
  setenv("QUILLORA_ANSWERS", (home + "/answers").c_str(), 1);
  unsetenv("QUILLORA_TRANSCRIPT");
  std::ofstream(home + "/answers") << "Cancel\nYes\n";
  auto app = pim::OpenApplication();
  auto ns = app->GetNamespace("MAPI");
  auto root = ns->GetDefaultFolder(pim::olFolderDeletedItems)->Parent();
  auto folder = root->Folders()->Add("Expenses", pim::olFolderJournal);
  auto store = pim::StoreOf(*app);
  auto seed = folder->Items()->Add(pim::olJournalItem);
  seed->UserProperties()->Add("Amount", pim::olCurrency);
  seed->UserProperties()->Add("Submitted", pim::olDateTime);
  seed->Save();
  auto folder_id = *pim::CoreOf(*seed).Data().folder_id;
  Date day = DateSerial(2026, 12, 1);
  for (long done = 0; done < expenses;) {
    pim::sql::WriteTx tx(store->db());
    for (long i = 0; i < 5000 && done < expenses; ++i, ++done) {
      pim::ItemData e;
      e.item_type = pim::olJournalItem;
      e.fields["Subject"] = Value("Taxi " + std::to_string(done));
      e.fields["Type"] = Value("Expense");
      e.fields["Categories"] = Value("Taxi");
      e.fields["Start"] = Value(AddDays(day, done % 20));
      e.user_props.push_back({"Amount", pim::olCurrency, Value(12.34)});
      e.user_props.push_back({"Reported", pim::olYesNo, Value(false)});
      e.user_props.push_back({"Submitted", pim::olDateTime, Value(NoDate())});
      store->SaveItem(e, folder_id);
    }
    tx.Commit();
  }
  outlook::ProgramState program;
  auto secretary = engine::CreateEngine();
  auto qlo = outlook::MakeQLOutlook(program);
  qlo->SetSecretary(secretary.get());
  auto begin = Clock::now();
  qlo->PostExpense();
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

}  // namespace

int main() {
  setenv("QUILLORA_CLOCK", "2026-12-21T09:30:00,1000000", 1);
  platform::ResetClock();
  double small = ScheduleMicros(100, 1);
  double large = ScheduleMicros(100000, 1000);
  std::printf("ReadSchedule of one day, 100 appointments (1 recurring):       %8.1f us\n", small);
  std::printf("ReadSchedule of one day, 100,000 appointments (1,000 recurring): %8.1f us\n", large);
  std::printf("ratio large/small: %.2f\n", large / small);
  std::printf("expense report over 10,000 unreported expenses: %.0f ms\n", ReportMillis(10000));
  return 0;
}
