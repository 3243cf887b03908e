// Script mode run whole: quilsa on a 50-step script without windows and on one with 50 windows
// under the scripted engine, next to starting /bin/true, with the pieces of a start timed apart.
//
// Prints wall time per run (median of the runs, the programs taking turns) and the ratio to
// /bin/true.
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

#include "platform/files.h"
#include "platform/settings.h"
#include "platform/shell.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MedianMs(int runs, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// 50 steps chained by Next; with_windows gives each a message and an OK button.
std::string Script(bool with_windows) {
  std::string text;
  for (int i = 1; i <= 50; ++i) {
    text += "[" + (i == 1 ? std::string("Init") : "S" + std::to_string(i)) + "]\r\n";
    if (with_windows)
      text += "Title=Step " + std::to_string(i) + "\r\nMessage=Hello\r\nButtons=OkOnly\r\n";
    text += "BkgCommand=NULL\r\n";
    if (i < 50) text += "Next=S" + std::to_string(i + 1) + "\r\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 40;
  std::string quilsa = quillora::platform::ProgramFolder() + "/../host/quilsa";
  if (!quillora::platform::FileExists(quilsa)) {
    std::fprintf(stderr, "script_mode_bench: %s not built\n", quilsa.c_str());
    return 1;
  }
  std::random_device random;
  fs::path dir = fs::temp_directory_path() / ("quillora-bench-" + std::to_string(random()));
  fs::create_directories(dir / "home");
  std::string root = (dir / "root").string();
  setenv("QUILLORA_HOME", (dir / "home").c_str(), 1);
  setenv("QUILLORA_ENGINE", "scripted", 1);
  setenv("QUILLORA_ANSWERS", (dir / "answers").c_str(), 1);
  unsetenv("QUILLORA_TRANSCRIPT");
  unsetenv("QUILLORA_CLOCK");
  unsetenv("QUILLORA_TRACE");
  Write((dir / "answers").string(), "");
  std::string plain = root + "/Scripts/Plain.qls";
  std::string windows = root + "/Scripts/Windows.qls";
  Write(plain, Script(false));
  Write(windows, Script(true));

  // In this process: what the first settings read (opening the hive) and a lock cycle cost.
  auto start = Clock::now();
  quillora::platform::SaveSetting("Quillora", "General", "RootPath", root);
  double first_write_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  double read_ms =
      MedianMs(200, [] { quillora::platform::GetSetting("Quillora", "General", "RootPath", ""); });
  double lock_ms = MedianMs(200, [] {
    quillora::platform::TestAndSetSetting("Quillora", "General", "Busy", "Yes");
    quillora::platform::SaveSetting("Quillora", "General", "BusyHolder", "1:1");
    quillora::platform::GetSetting("Quillora", "General", "BusyHolder", "");
    quillora::platform::DeleteSetting("Quillora", "General", "BusyHolder");
    quillora::platform::DeleteSetting("Quillora", "General", "Busy");
  });

  auto run = [](const std::string& program, const std::vector<std::string>& args) {
    return [program, args] { quillora::platform::StartProgram(program, args, 1, true); };
  };
  // The programs take turns, one run each, so that a change in the machine's load between
  // them shows in every figure alike and the ratios stay those of one moment.
  std::string transcript = (dir / "transcript.jsonl").string();
  std::vector<std::function<void()>> bodies = {
      run("/bin/true", {}), run(quilsa, {root + "/Scripts/Missing.qls"}), run(quilsa, {plain}),
      [&] {
        setenv("QUILLORA_TRANSCRIPT", transcript.c_str(), 1);
        run(quilsa, {windows})();
        unsetenv("QUILLORA_TRANSCRIPT");
      }};
  std::vector<std::vector<double>> times(bodies.size());
  for (int i = 0; i < runs; ++i) {
    for (size_t b = 0; b < bodies.size(); ++b) {
      auto begin = Clock::now();
      bodies[b]();
      times[b].push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
  }
  auto median = [&](size_t b) {
    std::sort(times[b].begin(), times[b].end());
    return times[b][times[b].size() / 2];
  };
  double true_ms = median(0), missing_ms = median(1), plain_ms = median(2), windows_ms = median(3);

  std::printf("script mode, median of %d runs (wall time per run)\n", runs);
  std::printf("  %-44s %8.2f ms\n", "/bin/true", true_ms);
  std::printf("  %-44s %8.2f ms  %5.1fx /bin/true\n", "quilsa, missing script (start only)",
              missing_ms, missing_ms / true_ms);
  std::printf("  %-44s %8.2f ms  %5.1fx /bin/true\n", "quilsa, 50 steps, no windows", plain_ms,
              plain_ms / true_ms);
  std::printf("  %-44s %8.2f ms  %5.1fx /bin/true\n", "quilsa, 50 windows, transcript", windows_ms,
              windows_ms / true_ms);
  std::printf("in one process\n");
  std::printf("  %-44s %8.3f ms\n", "first settings write (opens the hive)", first_write_ms);
  std::printf("  %-44s %8.3f ms\n", "settings read, warm", read_ms);
  std::printf("  %-44s %8.3f ms\n", "lock take, holder check and release", lock_ms);

  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
