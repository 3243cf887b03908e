// qlmail started for its help next to /bin/true, the two taking turns in one run, and the
// libraries each start maps: `qlmail --help` and every subcommand but `desktop` must not map
// the desktop's libraries (GTK, the X libraries), which only the windows module brings.
//
// Prints the median wall time per start and the ratio to /bin/true, then whether GTK or Xlib
// is among the libraries qlmail needs at start.
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// One start of the program with its output thrown away; its wall time in milliseconds.
double StartMs(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return ms;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  std::string qlmail = quillora::platform::ProgramFolder() + "/../qlmail/qlmail";
  if (!quillora::platform::FileExists(qlmail)) {
    std::fprintf(stderr, "qlmail_help_bench: %s not built\n", qlmail.c_str());
    return 1;
  }
  std::vector<double> truth, help, version, desktop_help;
  for (int i = 0; i < 20; ++i) StartMs({qlmail, "--help"});  // warm the page cache
  for (int i = 0; i < runs; ++i) {
    truth.push_back(StartMs({"/bin/true"}));
    help.push_back(StartMs({qlmail, "--help"}));
    version.push_back(StartMs({qlmail, "--version"}));
    desktop_help.push_back(StartMs({qlmail, "desktop", "--help"}));
  }
  double anchor = Median(truth);
  std::printf("/bin/true              %8.3f ms\n", anchor);
  std::printf("qlmail --help          %8.3f ms  %.2fx\n", Median(help), Median(help) / anchor);
  std::printf("qlmail --version       %8.3f ms  %.2fx\n", Median(version),
              Median(version) / anchor);
  std::printf("qlmail desktop --help  %8.3f ms  %.2fx\n", Median(desktop_help),
              Median(desktop_help) / anchor);
  std::string command = "ldd '" + qlmail + "' | grep -E 'libgtk|libgdk|libX11' >/dev/null";
  bool maps = std::system(command.c_str()) == 0;
  std::printf("desktop libraries needed at start: %s\n", maps ? "yes" : "no");
  return 0;
}
