// Settings store read of one key on a warm database, next to a bare prepared SQLite select of the
// same row in the same program; prints the ratio of the two.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/registry_hive.h"
#include "platform/settings.h"

namespace {

using namespace quillora::platform;

// Set once by main before any benchmark runs; the bare select needs it to open the same
// registry.db that the settings calls use.
std::string g_home;

void BM_GetSetting(benchmark::State& state) {
  for (auto _ : state) {
    std::string v = GetSetting("Quillora", "General", "RootPath", "");
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_GetSetting);

// The same row through a prepared statement of our own, key id looked up once beforehand.
void BM_BarePreparedSelect(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2((g_home + "/registry.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* find = nullptr;
  // The path is given already in lower case because it is compared with the folded column as it
  // stands. It names the key that GetSetting reaches through "Quillora" and "General".
  sqlite3_prepare_v2(db,
                     "SELECT id FROM keys WHERE root=2147483649 AND path_folded="
                     "'software\\vb and vba program settings\\quillora\\general'",
                     -1, &find, nullptr);
  sqlite3_step(find);
  sqlite3_int64 key = sqlite3_column_int64(find, 0);
  sqlite3_finalize(find);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT data FROM vals WHERE key=?1 AND name_folded=?2", -1, &stmt,
                     nullptr);
  for (auto _ : state) {
    sqlite3_bind_int64(stmt, 1, key);
    sqlite3_bind_text(stmt, 2, "rootpath", 8, SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_ROW) state.SkipWithError("row missing");
    // Copied into a string as GetSetting's result is, and before the reset, after which the column
    // pointer is no longer valid.
    std::string v(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                  sqlite3_column_bytes(stmt, 0));
    benchmark::DoNotOptimize(v);
    // Without the reset, SQLite would refuse the next round's binds on a statement still in
    // mid-step.
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}
BENCHMARK(BM_BarePreparedSelect);

void BM_SaveSetting(benchmark::State& state) {
  int n = 0;
  // The counter makes each save in a run differ from the one before it (1, 2, 3 and so on), so no
  // save merely repeats the stored value.
  for (auto _ : state) SaveSetting("Quillora", "Bench", "Counter", std::to_string(++n));
}
BENCHMARK(BM_SaveSetting);

void BM_TestAndSetSetting(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(TestAndSetSetting("Quillora", "General", "Busy", "Yes"));
    // Busy is deleted with the clock stopped, so that every timed call finds it absent and has to
    // set it.
    state.PauseTiming();
    DeleteSetting("Quillora", "General", "Busy");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TestAndSetSetting);

// Prints the usual console table and also keeps each benchmark's time per iteration by name, so
// that main can form the ratio afterwards.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/settings_bench.XXXXXX";
  g_home = mkdtemp(tmpl);
  setenv("QUILLORA_HOME", g_home.c_str(), 1);
  // A warm, realistic store: a few sections of keys beside the one read.
  for (const char* section : {"General", "Outlook", "Reminders", "Snooze", "SearchInternet"}) {
    for (int i = 0; i < 50; ++i) {
      SaveSetting("Quillora", section, "Key" + std::to_string(i), "value " + std::to_string(i));
    }
  }
  // The row both read benchmarks fetch, so it must exist before they run.
  SaveSetting("Quillora", "General", "RootPath", "C:\\Quillora");
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double ours = reporter.times_["BM_GetSetting"];
  double bare = reporter.times_["BM_BarePreparedSelect"];
  // A benchmark left out by a command-line filter has no entry, so the map yields 0 for it and no
  // ratio is printed.
  if (ours > 0 && bare > 0) {
    std::printf("GetSetting / bare prepared select: %.2fx (%.0f ns vs %.0f ns per call)\n",
                ours / bare, ours, bare);
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(g_home);
  return 0;
}
