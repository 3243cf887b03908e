// Costs that should not grow with the number of folders: the Outlook session's start (its folder
// index), `qlmail folders`, `qlmail add-folder` and a script that calls one mail function, each
// with 10 and with 1,000 folders (and 20,000 mails), and the ratio of the two.
//
// Usage: folders_bench [RUNS]   (default 5; the median of the runs is printed)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "outlook/program_state.h"
#include "outlook/qloutlook.h"
#include "pim/store.h"
#include "platform/settings.h"

namespace {

namespace fs = std::filesystem;
using namespace quillora;

std::string Quote(const std::string& text) { return "'" + text + "'"; }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double TimeOnce(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void Shell(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
  }
}

// A store with folders in all (half under the Inbox, half one level further down) and mails
// spread over the Inbox; a root path with a one-step script that calls a mail function.
void MakeHome(const fs::path& home, int folders, int mails) {
  fs::create_directories(home / "root");
  setenv("QUILLORA_HOME", home.c_str(), 1);
  platform::SaveSetting(platform::kApplication, "General", "RootPath", (home / "root").string());
  std::ofstream(home / "root" / "one.qls") << "[Init]\nCommand=GetLastReceived\n";
  auto store = pim::Store::Open("Outlook");
  std::int64_t inbox = store->DefaultFolder(pim::olFolderInbox)->id;
  std::int64_t parent = inbox;
  for (int i = 0; i < folders; ++i) {
    auto row = store->AddFolder(i % 2 ? parent : inbox, "Folder " + std::to_string(i), 0);
    if (i % 2 == 0) parent = row.id;
  }
  store->db().Exec(
      "BEGIN;WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
      std::to_string(mails) +
      ") INSERT INTO items(entry_id, folder_id, seq, item_type, saved, subject, received_time) "
      "SELECT printf('BENCH%012d', x), " +
      std::to_string(inbox) +
      ", 1000000000 + x, 0, 1, 'Mail ' || x, 45000 + x / 100.0 FROM n;COMMIT;");
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  fs::path bin = fs::absolute(argv[0]).parent_path().parent_path();
  std::string qlmail = Quote((bin / "pim" / "qlmail").string());
  std::string quilsa = Quote((bin / "host" / "quilsa").string());
  fs::path root = fs::temp_directory_path() /
                  ("quillora_folders_bench." + std::to_string(std::random_device()()));
  setenv("QUILLORA_ENGINE", "scripted", 1);

  const char* names[] = {"session start (in process)", "qlmail folders", "qlmail add-folder",
                         "script with one mail function"};
  int sizes[2] = {10, 1000};
  fs::path homes[2];
  for (int k = 0; k < 2; ++k) {
    homes[k] = root / std::to_string(sizes[k]);
    MakeHome(homes[k], sizes[k], 20000);
  }
  // The two sizes take turns, run by run, so that a change in the machine's load falls on both
  // alike rather than on whichever size ran second.
  std::vector<double> samples[2][4];
  for (int r = 0; r < runs; ++r) {
    for (int k = 0; k < 2; ++k) {
      const fs::path& home = homes[k];
      setenv("QUILLORA_HOME", home.c_str(), 1);
      auto start = [] {
        outlook::ProgramState program;
        outlook::QLOutlook session(program);
      };
      start();  // untimed: opens this home's settings store, which a changed home reopens
      // Ten starts a run: at a millisecond or two each, one alone is at the mercy of the load.
      for (int i = 0; i < 10; ++i) samples[k][0].push_back(TimeOnce(start));
      samples[k][1].push_back(TimeOnce([&] { Shell(qlmail + " folders"); }));
      samples[k][2].push_back(TimeOnce(
          [&] { Shell(qlmail + " add-folder Inbox " + Quote("Added " + std::to_string(r))); }));
      samples[k][3].push_back(
          TimeOnce([&] { Shell(quilsa + " " + Quote((home / "root/one.qls").string())); }));
    }
  }
  std::vector<double> figures[2];
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < 4; ++i) figures[k].push_back(Median(samples[k][i]));
  }
  std::printf("%-32s %12s %12s %8s\n", "median ms", "10 folders", "1000 folders", "ratio");
  for (int i = 0; i < 4; ++i) {
    std::printf("%-32s %12.2f %12.2f %8.2f\n", names[i], figures[0][i], figures[1][i],
                figures[1][i] / figures[0][i]);
  }
  fs::remove_all(root);
  return 0;
}
