// The whole installation of the product from its distribution folder, unattended, against
// `cp -r` of the same folder. Build the distribution first:
//   cmake --build build --target distribution && build/bench/setup_distribution_bench
// The clock runs fast (QUILLORA_CLOCK) so that the installer's pause and the persona's waits
// do not count; the scripted persona answers.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/shell.h"

namespace fs = std::filesystem;
using namespace quillora;

int main(int argc, char** argv) {
  std::string distribution = argc > 1 ? argv[1] : platform::ProgramFolder() + "/../distribution";
  if (!fs::exists(distribution + "/setup")) {
    std::fprintf(stderr, "no distribution at %s (cmake --build build --target distribution)\n",
                 distribution.c_str());
    return 1;
  }
  std::string base = "/tmp/qlsetup_dist_bench_XXXXXX";
  std::string dir = ::mkdtemp(base.data());
  fs::create_directories(dir + "/home/.local/share/applications");
  fs::create_directories(dir + "/tmp");
  ::setenv("HOME", (dir + "/home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir + "/home/.local/share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir + "/home/.config").c_str(), 1);
  ::setenv("QUILLORA_HOME", (dir + "/state").c_str(), 1);
  ::setenv("TMP", (dir + "/tmp").c_str(), 1);
  ::setenv("QUILLORA_ENGINE", "scripted", 1);
  ::setenv("QUILLORA_CLOCK", "2026-12-22T09:00:00,1000", 1);
  auto seconds = [](auto&& body) {
    auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double cp = seconds([&] {
    platform::StartProgram("cp", {"-rL", distribution, dir + "/copy"}, 1, true);
  });
  int status = -1;
  double setup = seconds([&] {
    status = platform::StartProgram(distribution + "/setup", {"/s", dir + "/messages.txt"}, 1, true)
                 .value_or(-1);
  });
  std::uintmax_t bytes = 0;
  size_t files = 0;
  for (auto& entry : fs::recursive_directory_iterator(dir + "/copy"))
    if (entry.is_regular_file()) bytes += entry.file_size(), ++files;
  std::printf("install the distribution (%zu files, %.0f MB)\n", files, bytes / 1e6);
  std::printf("  cp -r            %8.3f s\n", cp);
  std::printf("  setup /s         %8.3f s   ratio %.2f (goal: under 2 s)%s\n", setup, setup / cp,
              status == 0 ? "" : "  (SETUP FAILED)");
  fs::remove_all(dir);
  return 0;
}
