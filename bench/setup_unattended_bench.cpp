// The product's own distribution installed unattended by its bootstrap (`setup /s`, on the real
// clock, every step from the bootstrap to the removal entry) against `cp -r` of the same
// folder, and the installation taken back by qlremove against `rm -r` of the copy; interleaved
// rounds, medians of wall-clock and CPU time (user and system, the programs they start
// included). The interview setup starts at its end runs after the figure is taken and is waited
// for outside it.
//
// Runs in a folder of its own (HOME, the XDG folders, QUILLORA_HOME and TMP inside it),
// removed at the end. Usage: setup_unattended_bench [ROUNDS]
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Cost {
  double wall = 0, cpu = 0;
  int status = -1;
};

// Runs a program and waits for it: wall-clock time, and the CPU time of it and what it waited
// for.
Cost Run(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  std::vector<std::string> copy = words;
  for (std::string& word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);
  Cost cost;
  auto start = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  cost.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  cost.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return cost;
}

// Waits (up to a minute) until no process runs a program from folder: the interview setup
// started, which must not share the machine with the next figure.
void WaitForProgramsIn(const std::string& folder) {
  for (int i = 0; i < 600; ++i) {
    bool running = false;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
      std::ifstream cmdline(entry.path() / "cmdline");
      std::string text((std::istreambuf_iterator<char>(cmdline)), {});
      if (text.find(folder) != std::string::npos) running = true;
    }
    if (!running) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string dist = std::string(QUILLORA_BINARY_DIR) + "/distribution";
  if (!fs::exists(dist + "/setup")) {
    std::fprintf(stderr, "no distribution in %s: build the target distribution first\n",
                 dist.c_str());
    return 2;
  }
  std::string pattern = "/tmp/qlsetup-unattended-bench-XXXXXX";
  const std::string dir = ::mkdtemp(pattern.data());
  fs::create_directories(dir + "/home/.local/share/applications");
  fs::create_directories(dir + "/tmp");
  ::setenv("HOME", (dir + "/home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir + "/home/.local/share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir + "/home/.config").c_str(), 1);
  ::setenv("QUILLORA_HOME", (dir + "/state").c_str(), 1);
  ::setenv("TMP", (dir + "/tmp").c_str(), 1);
  ::setenv("QUILLORA_ENGINE", "scripted", 1);
  ::setenv("QUILLORA_TRANSCRIPT", (dir + "/transcript.jsonl").c_str(), 1);
  ::unsetenv("QUILLORA_CLOCK");
  // The interview ends at its first window.
  {
    std::ofstream answers(dir + "/answers.txt");
    for (int i = 0; i < 50; ++i) answers << "Cancel\n";
  }
  ::setenv("QUILLORA_ANSWERS", (dir + "/answers.txt").c_str(), 1);

  size_t files = 0;
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist))
    if (entry.is_regular_file()) ++files, bytes += entry.file_size();
  const std::string root = dir + "/home/.local/share/programs/Quillora";

  std::vector<double> cp_wall, cp_cpu, setup_wall, setup_cpu, rm_wall, rm_cpu, remove_wall,
      remove_cpu;
  bool failed = false;
  for (int round = 0; round < rounds; ++round) {
    Cost cp = Run({"cp", "-r", dist, dir + "/copy"});
    Cost setup = Run({dist + "/setup", "/s", dir + "/messages.txt"});
    WaitForProgramsIn(root);
    // What rm -r takes away is what the removal takes away: the installed folder.
    Run({"cp", "-r", root, dir + "/installed"});
    Cost rm = Run({"rm", "-r", dir + "/installed"});
    Cost removal = Run({dir + "/state/windows/qlremove", "-n", root + "/ST5UNST.LOG", "/s",
                        dir + "/removal.txt", "-y"});
    Run({"rm", "-r", dir + "/copy"});
    if (cp.status != 0 || setup.status != 0 || removal.status != 0 || fs::exists(root)) {
      std::fprintf(stderr, "round %d: cp %d, setup %d, qlremove %d%s\n", round, cp.status,
                   setup.status, removal.status,
                   fs::exists(root) ? ", the root folder stayed" : "");
      failed = true;
    }
    cp_wall.push_back(cp.wall), cp_cpu.push_back(cp.cpu);
    setup_wall.push_back(setup.wall), setup_cpu.push_back(setup.cpu);
    rm_wall.push_back(rm.wall), rm_cpu.push_back(rm.cpu);
    remove_wall.push_back(removal.wall), remove_cpu.push_back(removal.cpu);
  }

  std::printf("the distribution: %zu files, %.1f MB; %d rounds interleaved, medians\n", files,
              bytes / 1e6, rounds);
  std::printf("  cp -r        wall %7.3f s   cpu %7.3f s\n", Median(cp_wall), Median(cp_cpu));
  std::printf(
      "  setup /s     wall %7.3f s   cpu %7.3f s   ratio wall %.2f (goal 3), cpu %.2f "
      "(goal 2)\n",
      Median(setup_wall), Median(setup_cpu), Median(setup_wall) / Median(cp_wall),
      Median(setup_cpu) / Median(cp_cpu));
  std::printf("  rm -r        wall %7.3f s   cpu %7.3f s\n", Median(rm_wall), Median(rm_cpu));
  std::printf("  qlremove     wall %7.3f s   cpu %7.3f s   ratio wall %.2f (goal 1.2)\n",
              Median(remove_wall), Median(remove_cpu), Median(remove_wall) / Median(rm_wall));
  if (failed) std::printf("  (SOME ROUNDS FAILED: see above)\n");
  fs::remove_all(dir);
  return failed ? 1 : 0;
}
