// Start-up of every program: `--help` and `--version` of quilsa, open, regedit, qlmail, qlsetup,
// qlremove and the setup bootstrap, next to /bin/true, each started the way a shell starts it
// (posix_spawn, output to /dev/null) and waited for.
//
// The programs take turns, one run each per round, so that a change in the machine's load shows
// in every figure alike; the figures are medians of wall time per run and their ratio to
// /bin/true measured in the same rounds.
//
// Usage: program_start_bench [ROUNDS]   (default 200)
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Program {
  Program(std::string label_in, std::vector<std::string> argv_in)
      : label(std::move(label_in)), argv(std::move(argv_in)) {}
  std::string label;
  std::vector<std::string> argv;
  std::vector<double> ms;
  int status = -1;
};

// Runs argv with standard input, output and error on /dev/null; the exit status, or -1.
int Run(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::string bin = QUILLORA_BINARY_DIR;
  // The programs read no state for --help and --version; a home of their own keeps it so.
  std::string home = "/tmp/quillora-start-bench-home";
  setenv("QUILLORA_HOME", home.c_str(), 1);

  std::vector<Program> programs;
  programs.emplace_back("/bin/true", std::vector<std::string>{"/bin/true"});
  const std::vector<std::pair<std::string, std::string>> named = {
      {"quilsa", bin + "/host/quilsa"},      {"open", bin + "/open/open"},
      {"regedit", bin + "/regedit/regedit"}, {"qlmail", bin + "/qlmail/qlmail"},
      {"qlsetup", bin + "/setup/qlsetup"},   {"qlremove", bin + "/setup/qlremove"},
      {"setup", bin + "/setup/setup"}};
  for (const auto& [name, path] : named) {
    for (std::string option : {"--help", "--version"}) {
      std::string label = name;
      label.append(1, ' ').append(option);
      programs.emplace_back(label, std::vector<std::string>{path, option});
    }
  }
  for (int warm = 0; warm < 5; ++warm) {
    for (auto& p : programs) p.status = Run(p.argv);
  }
  for (int r = 0; r < rounds; ++r) {
    for (auto& p : programs) {
      auto begin = Clock::now();
      p.status = Run(p.argv);
      p.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
  }
  const double floor = Median(programs[0].ms);
  std::printf("program start, median of %d rounds (wall time per run, programs taking turns)\n",
              rounds);
  for (const auto& p : programs) {
    const double ms = Median(p.ms);
    std::printf("  %-22s %7.3f ms  %5.2fx /bin/true%s\n", p.label.c_str(), ms, ms / floor,
                p.status == 0 ? "" : "   (exit status not 0)");
  }
  return 0;
}
