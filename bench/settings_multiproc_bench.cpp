// Eight processes at once, each doing 2,000 mixed saves and reads of the settings store: total
// operations per second and the number of calls that failed (a save that did not read back, a
// lock that was not taken or given back).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/settings.h"

namespace {

using namespace quillora::platform;

// One worker: returns the number of failed calls.
int Work(int worker, int ops) {
  int failed = 0;
  std::string mine = "Worker" + std::to_string(worker);
  for (int i = 0; i < ops; ++i) {
    std::string value = std::to_string(i);
    switch (i % 4) {
      case 0:  // save a key only this worker writes, then read it back
        SaveSetting("Quillora", mine, "Key" + std::to_string(i % 50), value);
        if (GetSetting("Quillora", mine, "Key" + std::to_string(i % 50), "<lost>") != value) {
          ++failed;
        }
        ++i;
        break;
      case 1:  // a key every worker writes
        SaveSetting("Quillora", "Shared", "Last", mine);
        break;
      case 2:
        if (GetSetting("Quillora", "Shared", "Last", "<lost>") == "<lost>") ++failed;
        break;
      case 3:
        if (GetSetting("Quillora", "General", "RootPath", "<lost>") != "C:\\Quillora") ++failed;
        break;
    }
  }
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  const int processes = argc > 1 ? std::atoi(argv[1]) : 8;
  const int ops = argc > 2 ? std::atoi(argv[2]) : 2000;
  char tmpl[] = "/tmp/settings_multiproc.XXXXXX";
  std::string home = mkdtemp(tmpl);
  setenv("QUILLORA_HOME", home.c_str(), 1);
  SaveSetting("Quillora", "General", "RootPath", "C:\\Quillora");
  SaveSetting("Quillora", "Shared", "Last", "none");

  int go[2];
  if (pipe(go) != 0) return 1;
  std::vector<pid_t> pids;
  for (int p = 0; p < processes; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 1) _exit(255);
      _exit(std::min(Work(p, ops), 254));
    }
    pids.push_back(pid);
  }
  close(go[0]);
  auto start = std::chrono::steady_clock::now();
  std::string start_all(processes, 'g');
  if (write(go[1], start_all.data(), start_all.size()) != static_cast<ssize_t>(processes)) return 1;
  close(go[1]);
  int failed = 0;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    failed += WIFEXITED(status) ? WEXITSTATUS(status) : ops;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double total = static_cast<double>(processes) * ops;
  std::printf(
      "%d processes x %d mixed settings calls: %.0f calls in %.3f s = %.0f calls/s, "
      "failed calls: %d\n",
      processes, ops, total, seconds, total / seconds, failed);
  std::filesystem::remove_all(home);
  return failed == 0 ? 0 : 1;
}
