// Idle cost of full watch mode: CPU seconds over a stretch of real time with an Inbox of 100 and
// of 1,000,000 messages (1,000 folders each), with 10,000 files in the Schedule folder and on a
// root of the installed content, next
// to the floor: a process that only calls nanosleep for half a second per pass, as the watch
// loop sleeps. The start-up (the first two seconds) is counted apart; CPU time is read from the
// scheduler's nanosecond account of each process. Then resident memory after 100 and after many
// passes on the scaled clock.
//
// Usage: watch_idle_bench [SECONDS [PASSES [MESSAGES]]]
//        (defaults: 60 seconds, 100000 passes, 1000000 messages)
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "host/outlook_quillora.h"
#include "host/state.h"
#include "host/watch.h"
#include "outlook/qloutlook.h"
#include "pim/client.h"
#include "pim/store.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace {

namespace fs = std::filesystem;
using namespace quillora;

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

struct CpuSeconds {
  double start = 0;  // the first two seconds: start-up and the first passes
  double idle = 0;   // the stretch after them
};

// User + system CPU seconds (its own and its waited-for children's) of command run in the
// background: over its first two seconds, and over the given seconds after them, read from
// /proc/PID/schedstat (nanoseconds on a CPU, threads included); then it is ended with SIGTERM.
// The shell script is written to script_path.
CpuSeconds ChildCpuSeconds(const std::string& script_path, const std::string& command,
                           int seconds) {
  std::ofstream(script_path) << "exec " << command << " &\np=$!\n"
                             << "cpu() { awk '{print $1}' /proc/$p/schedstat; }\n"
                             << "a=$(cpu)\nsleep 2\nb=$(cpu)\nsleep " << seconds << "\nc=$(cpu)\n"
                             << "kill -TERM $p\nwait $p\necho $a $b $c\n";
  std::istringstream fields(Capture("bash " + Quote(script_path) + " 2>/dev/null"));
  double a = 0, b = 0, c = 0;
  fields >> a >> b >> c;
  return {(b - a) / 1e9, (c - b) / 1e9};
}

std::string Mail(int n) {
  return "From: Ann Smith <ann@example.com>\r\nTo: me@example.com\r\nSubject: Message " +
         std::to_string(n) + "\r\nDate: Mon, 21 Dec 2026 09:00:00 +0000\r\n\r\nHello.\r\n";
}

// A home whose store has 1,000 folders and an Inbox of messages messages.
void FillHome(const std::string& home, long messages) {
  setenv("QUILLORA_HOME", home.c_str(), 1);
  auto app = pim::OpenApplication();
  auto ns = app->GetNamespace("MAPI");
  ns->Logon();
  auto inbox = ns->GetDefaultFolder(pim::olFolderInbox);
  for (int i = 0; i < 1000; ++i) {
    auto parent = i < 10 ? inbox : inbox->Folders()->Item(static_cast<long>(i % 10 + 1));
    parent->Folders()->Add("Folder " + std::to_string(i));
  }
  pim::DeliverMessage(*app, Mail(0));
  // The rest are copies of the first, made in one statement on the store's own connection
  // (which knows the collations of its indexes).
  auto store = pim::Store::Open("Outlook");
  store->db().Exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(messages - 1) +
      ") INSERT INTO items(entry_id, folder_id, seq, item_type, saved, subject, body, "
      "message_class, sender_name, sender_email, received_time, sent_on, creation_time, "
      "last_modification_time, unread, size, raw, raw_packing) SELECT items.entry_id || "
      "printf('%08d', n.i), "
      "folder_id, seq + n.i, item_type, saved, 'Message ' || n.i, body, message_class, "
      "sender_name, sender_email, received_time, sent_on, creation_time, "
      "last_modification_time, unread, size, raw, raw_packing FROM items, n WHERE items.id = "
      "(SELECT MIN(id) "
      "FROM items)");
  // Fold the write-ahead log into the database, so the watcher's first open does not pay for
  // the fill.
  store->db().Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  std::printf("  home %s: Inbox %ld messages, %zu folders indexed\n", home.c_str(),
              inbox->Items()->Count(), pim::BuildFolderIndex(*ns, "").size());
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Runs the watch loop in this process on the scaled clock and reads the resident size once the
// loop has begun 100 passes and once it has begun passes passes.
void MeasureMemory(const std::string& home, const std::string& root, std::uint64_t passes) {
  setenv("QUILLORA_HOME", home.c_str(), 1);
  setenv("QUILLORA_CLOCK", "2026-12-21T09:29:50,100000", 1);
  platform::ResetClock();
  platform::SaveSetting(platform::kApplication, "General", "RootPath", root);
  host::ResetState();
  host::ResetWatchSources();
  host::HostState& state = host::State();
  state.root_path = root;
  state.secretary = engine::CreateEngine();
  state.outlook = outlook::MakeQLOutlook(state);
  state.outlook_valid = state.outlook->Valid();
  if (state.outlook_valid) state.outlook->SetSecretary(state.secretary.get());
  if (state.secretary) state.secretary->SetResident(true);
  platform::InstallTerminationFlag();

  std::uint64_t start = host::WatchLoopPasses();
  auto began = std::chrono::steady_clock::now();
  std::thread loop([] { host::WatchLoop(); });
  auto wait_for = [&](std::uint64_t n) {
    while (host::WatchLoopPasses() - start < n) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  };
  wait_for(100);
  long after_100 = ResidentKb();
  wait_for(passes);
  long after_many = ResidentKb();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::raise(SIGTERM);  // the loop's own way out: the termination flag
  loop.join();
  std::printf("  RSS after 100 passes: %ld kB; after %llu passes: %ld kB; growth %+ld kB\n",
              after_100, static_cast<unsigned long long>(passes), after_many,
              after_many - after_100);
  std::printf("  (%.1f real seconds, %.0f passes per second, Outlook valid %s)\n", seconds,
              passes / seconds, state.outlook_valid ? "yes" : "no");
  host::ResetState();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--sleep-floor") {
    // The floor: what a process that only sleeps as the watch loop does costs.
    for (;;) {
      timespec half{0, 500000000};
      nanosleep(&half, nullptr);
    }
  }
  int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  std::uint64_t passes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000;
  long messages = argc > 3 ? std::atol(argv[3]) : 1000000;
  std::string quilsa = platform::ProgramFolder() + "/../host/quilsa";
  if (!platform::FileExists(quilsa)) {
    std::fprintf(stderr, "watch_idle_bench: %s not built\n", quilsa.c_str());
    return 1;
  }
  fs::path dir = fs::temp_directory_path() /
                 ("quillora-watch-bench-" + std::to_string(platform::CurrentProcessId()));
  std::string root = (dir / "root").string();
  fs::create_directories(dir / "root" / "Outlook");
  setenv("QUILLORA_ENGINE", "scripted", 1);
  setenv("QUILLORA_TRANSCRIPT", (dir / "transcript.jsonl").string().c_str(), 1);
  unsetenv("QUILLORA_CLOCK");
  unsetenv("QUILLORA_TRACE");

  std::printf("watch_idle_bench: filling the stores\n");
  const std::string small = (dir / "small").string(), large = (dir / "large").string();
  const std::string scheduled_root = (dir / "scheduled").string();
  FillHome(small, 100);
  FillHome(large, messages);
  for (const auto& home : {small, large}) {
    setenv("QUILLORA_HOME", home.c_str(), 1);
    platform::SaveSetting(platform::kApplication, "General", "RootPath", root);
  }
  // The small home again, with a root whose Schedule folder holds 10,000 files, none due.
  fs::create_directories(fs::path(scheduled_root) / "Outlook");
  fs::create_directories(fs::path(scheduled_root) / "Schedule");
  for (int i = 0; i < 10000; ++i) {
    std::ofstream(fs::path(scheduled_root) / "Schedule" / ("Note" + std::to_string(i) + ".qls"))
        << "[Init]\n";
  }
  // The small home once more, on a root of the installed content: the client's event scripts,
  // a reminder template, the schedule, random and menu folders as setup puts them in place.
  const std::string content_root = (dir / "content").string();
  fs::copy(QUILLORA_SOURCE_DIR "/content", content_root, fs::copy_options::recursive);
  fs::remove_all(fs::path(content_root) / "demo");
  const std::string content_home = (dir / "content-home").string();
  fs::copy(small, content_home, fs::copy_options::recursive);
  setenv("QUILLORA_HOME", content_home.c_str(), 1);
  platform::SaveSetting(platform::kApplication, "General", "RootPath", content_root);
  platform::SaveSetting(platform::kApplication, "General", "YourName", "Ann");
  const std::string scheduled_home = (dir / "scheduled-home").string();
  fs::copy(small, scheduled_home, fs::copy_options::recursive);
  setenv("QUILLORA_HOME", scheduled_home.c_str(), 1);
  platform::SaveSetting(platform::kApplication, "General", "RootPath", scheduled_root);
  // Let the folders settle, as a user's folders have (see the case-blind look-ups).
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));

  std::printf(
      "CPU seconds (user + system), first 2 s and then %d real seconds idle (every home has "
      "1,000 folders):\n",
      seconds);
  const std::string script = (dir / "run.sh").string();
  CpuSeconds floor = ChildCpuSeconds(
      script, Quote(platform::ProgramFolder() + "/watch_idle_bench") + " --sleep-floor", seconds);
  CpuSeconds small_cpu =
      ChildCpuSeconds(script, "env QUILLORA_HOME=" + Quote(small) + " " + Quote(quilsa), seconds);
  CpuSeconds large_cpu =
      ChildCpuSeconds(script, "env QUILLORA_HOME=" + Quote(large) + " " + Quote(quilsa), seconds);
  CpuSeconds scheduled_cpu = ChildCpuSeconds(
      script, "env QUILLORA_HOME=" + Quote(scheduled_home) + " " + Quote(quilsa), seconds);
  CpuSeconds content_cpu = ChildCpuSeconds(
      script, "env QUILLORA_HOME=" + Quote(content_home) + " " + Quote(quilsa), seconds);
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
  auto per_pass = [&](double idle) { return idle / (seconds * 2.0) * 1e6; };  // microseconds
  std::printf("  nanosleep(0.5 s) loop (the floor):   start %.4f s, idle %.4f s (%.1f us a pass)\n",
              floor.start, floor.idle, per_pass(floor.idle));
  std::printf(
      "  quilsa, Inbox of 100:                start %.4f s, idle %.4f s (%.1f us a pass, %.2fx "
      "the floor)\n",
      small_cpu.start, small_cpu.idle, per_pass(small_cpu.idle), ratio(small_cpu.idle, floor.idle));
  std::printf(
      "  quilsa, Inbox of %ld:          start %.4f s, idle %.4f s (%.1f us a pass, %.2fx the "
      "floor, %.2fx the 100)\n",
      messages, large_cpu.start, large_cpu.idle, per_pass(large_cpu.idle),
      ratio(large_cpu.idle, floor.idle), ratio(large_cpu.idle, small_cpu.idle));
  std::printf(
      "  quilsa, 10,000 schedule files:       start %.4f s, idle %.4f s (%.1f us a pass, %.2fx "
      "the floor, %.2fx without them)\n",
      scheduled_cpu.start, scheduled_cpu.idle, per_pass(scheduled_cpu.idle),
      ratio(scheduled_cpu.idle, floor.idle), ratio(scheduled_cpu.idle, small_cpu.idle));

  std::printf(
      "  quilsa, the installed content:       start %.4f s, idle %.4f s (%.1f us a pass, %.2fx "
      "the floor)\n",
      content_cpu.start, content_cpu.idle, per_pass(content_cpu.idle),
      ratio(content_cpu.idle, floor.idle));

  std::printf("resident memory, clock 100,000 times faster, Inbox of %ld:\n", messages);
  MeasureMemory(large, root, passes);

  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
