// Process identity from /proc, liveness checks and the termination signals a waiting program ends
// on.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace quillora::platform {
namespace {

volatile std::sig_atomic_t g_termination_requested = 0;

void OnTerminationSignal(int) { g_termination_requested = 1; }

// Field 22 of /proc/<pid>/stat: the start time in clock ticks since boot. The command name in
// field 2 is in parentheses and may itself hold blanks and ")", so fields are counted from the
// last ")".
// Read without streams: building the first stream of a process sets up the C++ locale, which
// costs a short-lived program more than the read itself.
std::string StartTime(int pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string stat;
  char buffer[1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    stat.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return "";
  // After ")" come field 3 (state) onwards, separated by blanks; field 22 is the 20th of them.
  std::vector<std::string_view> fields;
  std::string_view rest = std::string_view(stat).substr(close + 1);
  while (fields.size() < 20) {
    size_t begin = rest.find_first_not_of(" \t\n\r\v\f");
    if (begin == std::string_view::npos) return "";
    rest.remove_prefix(begin);
    size_t end = rest.find_first_of(" \t\n\r\v\f");
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  // A zombie has ended already: it no longer holds anything.
  if (fields[0] == "Z" || fields[0] == "X") return "";
  return std::string(fields[19]);
}

}  // namespace

int CurrentProcessId() { return static_cast<int>(getpid()); }

std::string ProcessToken(int pid) {
  if (pid <= 0) return "";
  std::string start = StartTime(pid);
  if (start.empty()) return "";
  return std::to_string(pid) + ":" + start;
}

std::string CurrentProcessToken() { return ProcessToken(CurrentProcessId()); }

bool ProcessRunning(std::string_view token) {
  size_t colon = token.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string pid_text(token.substr(0, colon));
  char* end = nullptr;
  long pid = std::strtol(pid_text.c_str(), &end, 10);
  if (end == pid_text.c_str() || *end != '\0' || pid <= 0) return false;
  std::string now = ProcessToken(static_cast<int>(pid));
  return !now.empty() && now == token;
}

void WaitForTerminationSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigset_t old;
  sigprocmask(SIG_BLOCK, &set, &old);
  if (!g_termination_requested) {
    int signal_number = 0;
    while (sigwait(&set, &signal_number) != 0) {
    }
    g_termination_requested = 1;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void InstallTerminationFlag() {
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a sleep or a wait returns early so the flag is seen
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

bool TerminationRequested() { return g_termination_requested != 0; }

void RequestTermination() { g_termination_requested = 1; }

}  // namespace quillora::platform
