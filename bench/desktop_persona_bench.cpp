// The desktop persona's costs, each next to its anchor in the same run:
//   - Show to window on screen: the time from Say (the engine shows a balloon and returns) to the
//     X server having the balloon viewable, next to a bare GTK program showing a plain window
//     for a line on its standard input (bare_gtk_window); medians of many windows.
//   - Idle full watch mode with the desktop persona resident: CPU seconds and wake-ups of all
//     the process's threads over a stretch of real time, next to a process that only calls
//     nanosleep for half a second per pass; then resident memory after 100 and 20,000 passes
//     of the watch loop in this process on the scaled clock.
// Uses $DISPLAY, or an Xvfb of its own when none is set.
//
// Usage: desktop_persona_bench [SECONDS [PASSES [WINDOWS]]]   (defaults: 30, 20000, 60)
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "host/outlook_quillora.h"
#include "host/state.h"
#include "host/watch.h"
#include "outlook/qloutlook.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/settings.h"
// After the program's own headers, whose names Xlib's macros would take.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using namespace quillora;
using Clock = std::chrono::steady_clock;

// An Xvfb of the benchmark's own; its display is put in DISPLAY.
pid_t StartXvfb() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
           "1280x800x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  char c;
  while (poll(&pfd, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return -1;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return pid;
}

// True once a viewable window with this name is on the display (looked for from the root down).
bool Viewable(Display* display, Window window, const std::string& title, int depth = 0) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    bool match = title == name;
    XFree(name);
    if (match) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
        return true;
    }
  }
  if (depth > 2) return false;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i)
    found = Viewable(display, children[i], title, depth + 1);
  if (children) XFree(children);
  return found;
}

// Milliseconds from show() to the window titled title being viewable.
double TimeToScreen(Display* display, const std::string& title, const std::function<void()>& show) {
  auto start = Clock::now();
  show();
  while (!Viewable(display, DefaultRootWindow(display), title)) {
    if (Clock::now() - start > std::chrono::seconds(20)) return -1;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

struct Idle {
  double cpu = 0;      // CPU seconds of all threads over the stretch
  double wakeups = 0;  // times any thread was put on a CPU over the stretch
};

// Over the given seconds after the first three, the CPU time and run count of every thread of
// the command run in the background (from /proc/PID/task/*/schedstat); then it is ended.
Idle IdleOf(const std::string& script_path, const std::string& command, int seconds) {
  std::ofstream(script_path)
      << "exec " << command << " >/dev/null 2>&1 &\np=$!\n"
      << "sum() { cat /proc/$p/task/*/schedstat | awk '{c+=$1; w+=$3} END {print c, w}'; }\n"
      << "sleep 3\na=$(sum)\nsleep " << seconds << "\nb=$(sum)\n"
      << "kill -TERM $p\nwait $p\necho $a $b\n";
  std::istringstream fields(Capture("bash " + Quote(script_path) + " 2>/dev/null"));
  double c1 = 0, w1 = 0, c2 = 0, w2 = 0;
  fields >> c1 >> w1 >> c2 >> w2;
  return {(c2 - c1) / 1e9, w2 - w1};
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--sleep-floor") {
    for (;;) {
      timespec half{0, 500000000};
      nanosleep(&half, nullptr);
    }
  }
  int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  std::uint64_t passes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20000;
  int windows = argc > 3 ? std::atoi(argv[3]) : 60;
  const std::string bin = platform::ProgramFolder();
  const std::string quilsa = bin + "/../host/quilsa";
  pid_t xvfb = 0;
  const char* display_name = std::getenv("DISPLAY");
  if (!display_name || !*display_name) xvfb = StartXvfb();
  if (xvfb < 0) {
    std::fprintf(stderr, "desktop_persona_bench: no display, and Xvfb does not start\n");
    return 1;
  }
  fs::path dir = fs::temp_directory_path() /
                 ("quillora-desktop-bench-" + std::to_string(platform::CurrentProcessId()));
  fs::create_directories(dir / "root" / "Outlook");
  fs::create_directories(dir / "home");
  setenv("QUILLORA_HOME", (dir / "home").string().c_str(), 1);
  setenv("QUILLORA_ENGINE", "desktop", 1);
  unsetenv("QUILLORA_CLOCK");
  platform::SaveSetting(platform::kApplication, "General", "RootPath", (dir / "root").string());
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "desktop_persona_bench: cannot open the display\n");
    return 1;
  }
  std::printf("desktop_persona_bench on %s\n", std::getenv("DISPLAY"));

  // --- Show to window on screen --------------------------------------------------------------
  int to_bare[2];
  if (pipe(to_bare) != 0) return 1;
  pid_t bare = fork();
  if (bare == 0) {
    dup2(to_bare[0], 0);
    close(to_bare[1]);
    std::string program = bin + "/bare_gtk_window";
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_bare[0]);
  std::unique_ptr<engine::Secretary> persona = engine::CreateEngine();
  if (!persona) return 1;
  std::vector<double> bare_ms, persona_ms;
  for (int i = 0; i < windows + 5; ++i) {
    // The two take turns, so a busy moment of the machine falls on both alike; the first five
    // of each warm up (fonts, the theme).
    std::string title = "Bare " + std::to_string(i);
    double b = TimeToScreen(display, title, [&] {
      std::string line = title + "\n";
      (void)!write(to_bare[1], line.data(), line.size());
    });
    title = "Persona " + std::to_string(i);
    double p = TimeToScreen(display, title, [&] {
      persona->Reset();
      persona->SetTitle(title);
      persona->SetMessage("Hello, this is the persona's balloon.");
      persona->Say();
    });
    if (i >= 5) {
      bare_ms.push_back(b);
      persona_ms.push_back(p);
    }
  }
  close(to_bare[1]);
  waitpid(bare, nullptr, 0);
  persona.reset();
  double bare_median = Median(bare_ms), persona_median = Median(persona_ms);
  std::printf("Show to window on screen (median of %d):\n", windows);
  std::printf("  bare GTK window (the anchor):   %.2f ms\n", bare_median);
  std::printf("  persona's balloon (Say):        %.2f ms (%.2fx the anchor)\n", persona_median,
              bare_median > 0 ? persona_median / bare_median : 0);

  // --- Idle full watch mode ------------------------------------------------------------------
  std::printf("Idle full watch mode, %d real seconds after the first 3:\n", seconds);
  const std::string script = (dir / "run.sh").string();
  Idle floor = IdleOf(script, Quote(bin + "/desktop_persona_bench") + " --sleep-floor", seconds);
  Idle scripted = IdleOf(script, "env QUILLORA_ENGINE=scripted " + Quote(quilsa), seconds);
  Idle desktop = IdleOf(script, "env QUILLORA_ENGINE=desktop " + Quote(quilsa), seconds);
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
  std::printf("  nanosleep(0.5 s) loop (the floor): %.4f CPU s, %.0f wake-ups\n", floor.cpu,
              floor.wakeups);
  std::printf("  quilsa, scripted engine:           %.4f CPU s, %.0f wake-ups (%.2fx the floor)\n",
              scripted.cpu, scripted.wakeups, ratio(scripted.cpu, floor.cpu));
  std::printf("  quilsa, desktop persona resident:  %.4f CPU s, %.0f wake-ups (%.2fx the floor)\n",
              desktop.cpu, desktop.wakeups, ratio(desktop.cpu, floor.cpu));

  // --- Memory over many passes ---------------------------------------------------------------
  setenv("QUILLORA_CLOCK", "2027-01-04T09:29:50,100000", 1);
  platform::ResetClock();
  host::ResetState();
  host::ResetWatchSources();
  host::HostState& state = host::State();
  state.root_path = (dir / "root").string();
  state.secretary = engine::CreateEngine();
  state.outlook = outlook::MakeQLOutlook(state);
  state.outlook_valid = state.outlook && state.outlook->Valid();
  if (state.outlook_valid) state.outlook->SetSecretary(state.secretary.get());
  if (state.secretary) state.secretary->SetResident(true);
  platform::InstallTerminationFlag();
  std::uint64_t start = host::WatchLoopPasses();
  std::thread loop([] { host::WatchLoop(); });
  auto wait_for = [&](std::uint64_t n) {
    while (host::WatchLoopPasses() - start < n)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  };
  wait_for(100);
  long after_100 = ResidentKb();
  wait_for(passes);
  long after_many = ResidentKb();
  std::raise(SIGTERM);
  loop.join();
  std::printf("Resident memory, desktop persona resident, clock 100,000 times faster:\n");
  std::printf("  after 100 passes: %ld kB; after %llu passes: %ld kB; growth %+ld kB\n", after_100,
              static_cast<unsigned long long>(passes), after_many, after_many - after_100);
  state.outlook.reset();
  XCloseDisplay(display);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  // The persona's drawing thread runs to the process's end.
  std::fflush(stdout);
  _exit(0);
}
