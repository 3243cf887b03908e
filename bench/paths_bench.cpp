// Cost of mapping Windows-style paths, listing folders and the file writes scripts make often.
//
// Figures: time per HostPath call for a POSIX path, a drive path in the exact case and one in
// other letter case in folders of 10 and 1,000 entries; a pattern listing of those folders; an
// append of one log line; a whole-file write (flushed to disk) of 4 KB.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
using namespace quillora::platform;

// A home with Scripts10 and Scripts1000 holding that many files, one of them Target.qls.
const std::string& Home() {
  static const std::string home = [] {
    fs::path root = fs::temp_directory_path() /
                    ("quillora_paths_bench." + std::to_string(std::random_device()()));
    for (int count : {10, 1000}) {
      fs::path folder = root / "home" / ("Scripts" + std::to_string(count));
      fs::create_directories(folder);
      for (int i = 0; i < count - 1; ++i)
        std::ofstream(folder / ("File" + std::to_string(i) + (i % 2 ? ".qls" : ".txt"))) << "x";
      std::ofstream(folder / "Target.qls") << "x";
    }
    // Let the folders settle: a case-blind look-up keeps a folder's listing only once its time
    // stamps are older than the file system's tick, as a user's folders nearly always are.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("QUILLORA_HOME", (root / "state").c_str(), 1);
    return (root / "home").string();
  }();
  return home;
}

void BM_HostPathPosix(benchmark::State& state) {
  std::string path = Home() + "/Scripts10/Target.qls";
  for (auto _ : state) benchmark::DoNotOptimize(HostPath(path));
}
BENCHMARK(BM_HostPathPosix);

void BM_HostPathDriveExactCase(benchmark::State& state) {
  std::string path = "C:\\Scripts" + std::to_string(state.range(0)) + "\\Target.qls";
  Home();
  for (auto _ : state) benchmark::DoNotOptimize(HostPath(path));
}
BENCHMARK(BM_HostPathDriveExactCase)->Arg(10)->Arg(1000);

void BM_HostPathDriveOtherCase(benchmark::State& state) {
  std::string path = "C:\\SCRIPTS" + std::to_string(state.range(0)) + "\\TARGET.QLS";
  Home();
  for (auto _ : state) benchmark::DoNotOptimize(HostPath(path));
}
BENCHMARK(BM_HostPathDriveOtherCase)->Arg(10)->Arg(1000);

void BM_ListFolderPattern(benchmark::State& state) {
  std::string pattern = "C:\\Scripts" + std::to_string(state.range(0)) + "\\*.QLS";
  Home();
  for (auto _ : state) benchmark::DoNotOptimize(ListFolder(pattern));
}
BENCHMARK(BM_ListFolderPattern)->Arg(10)->Arg(1000);

void BM_MatchesPattern(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MatchesPattern("Dly0930.qls", "dly????.QLS"));
}
BENCHMARK(BM_MatchesPattern);

void BM_AppendLogLine(benchmark::State& state) {
  std::string path = Home() + "/Scripts.log";
  std::string line(80, 'x');
  line.back() = '\n';
  for (auto _ : state) AppendFile(path, line);
}
BENCHMARK(BM_AppendLogLine);

void BM_WriteFileAtomic4K(benchmark::State& state) {
  std::string path = Home() + "/settings.ini";
  std::string contents(4096, 'x');
  for (auto _ : state) WriteFileAtomic(path, contents);
}
BENCHMARK(BM_WriteFileAtomic4K);

}  // namespace

BENCHMARK_MAIN();
