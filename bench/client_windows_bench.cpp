// The client's windows on the desktop against their anchors, in one run:
//   - the explorer's first screen on a 100,000-item Inbox, against `qlmail items` of a 50-item
//     Inbox (a program run whole), and the memory of the program showing it against the same
//     explorer on a 1,000-item Inbox;
//   - a 20 MB mail opened in its window, against ReadMessage of the same mail.
// The windows' own figures are the time from a window being asked for to the end of its first
// drawing (QUILLORA_DESKTOP_TIMES), under an X server of the bench's own (Xvfb); the programs'
// resident memory is read when that first screen is drawn. Medians of five.
// Usage: client_windows_bench [ITEMS] (100000 when not given).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "outlook/qloutlook.h"
#include "pim/client.h"
#include "pim/outlook_model.h"

namespace {

namespace fs = std::filesystem;
namespace pim = quillora::pim;
using Clock = std::chrono::steady_clock;

std::string g_qlmail;

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& out = "/dev/null") {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A home whose Inbox holds count short mails.
std::string MakeHome(const std::string& base, const std::string& name, long count) {
  std::string home = base + "/" + name;
  fs::create_directories(home);
  setenv("QUILLORA_HOME", home.c_str(), 1);
  auto app = pim::OpenApplication();
  app->GetNamespace("MAPI")->Logon();
  std::mt19937 random(static_cast<unsigned>(count));
  for (long done = 0; done < count;) {
    std::string mbox;
    for (long i = 0; i < 5000 && done < count; ++i, ++done) {
      mbox += "From ann@example.com Mon Dec 21 08:00:00 2026\n";
      mbox += "From: Sender " + std::to_string(random() % 500) + " <s" + std::to_string(done) +
              "@example.com>\nTo: me@example.com\nSubject: Message number " + std::to_string(done) +
              " about the budget\nMessage-ID: <" + std::to_string(done) + "." + name +
              "@x>\nDate: Mon, 21 Dec 2026 08:00:00 +0000\n\nHello " + std::to_string(done) +
              ".\n\n";
    }
    std::istringstream in(mbox);
    pim::DeliverStream(*app, in);
  }
  return home;
}

// The time `qlmail args` takes, run whole.
double ProgramMs(const std::vector<std::string>& args) {
  auto start = Clock::now();
  Wait(Spawn(args));
  return Ms(start);
}

long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

struct Screen {
  double window_ms = -1;   // asked for to first screen, in the program
  double program_ms = -1;  // the program's start to that first screen
  long resident_kb = -1;
};

// Starts qlmail desktop on home, waits for the first screen of a window of kind, reads the
// figures, and ends it.
Screen FirstScreen(const std::string& home, const std::string& kind) {
  Screen screen;
  std::string times = home + "/times";
  fs::remove(times);
  setenv("QUILLORA_HOME", home.c_str(), 1);
  setenv("QUILLORA_DESKTOP_TIMES", times.c_str(), 1);
  auto start = Clock::now();
  pid_t pid = Spawn({g_qlmail, "desktop", "--no-keys"}, home + "/desktop.log");
  while (Ms(start) < 120000) {
    std::ifstream in(times);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(kind + "\t", 0) != 0) continue;
      screen.program_ms = Ms(start);
      screen.resident_kb = ResidentKb(pid);
      screen.window_ms = std::atof(line.substr(line.rfind('\t') + 1).c_str());
    }
    if (screen.window_ms >= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  unsetenv("QUILLORA_DESKTOP_TIMES");
  Stop(pid);
  return screen;
}

struct Screens {
  double window_ms, program_ms, resident_mb;
};
Screens MedianScreen(const std::string& home, const std::string& kind) {
  std::vector<double> window, program, resident;
  for (int i = 0; i < 5; ++i) {
    Screen s = FirstScreen(home, kind);
    window.push_back(s.window_ms);
    program.push_back(s.program_ms);
    resident.push_back(s.resident_kb / 1024.0);
  }
  return {Median(window), Median(program), Median(resident)};
}

std::string LargeHtml(size_t bytes) {
  static const char* const kWords[] = {"meeting", "budget",   "quarter",  "report",  "please",
                                       "review",  "attached", "schedule", "project", "the",
                                       "a",       "of",       "and",      "to",      "in",
                                       "for",     "with",     "we",       "2026"};
  std::mt19937 random(2026);
  std::string html = "<html><body>\r\n";
  while (html.size() < bytes) {
    html += "<p>";
    for (int w = 0; w < 40; ++w) {
      html += kWords[random() % std::size(kWords)];
      html += (random() % 20 == 0) ? " <b>note</b> " : " ";
    }
    html += "</p>\r\n";
  }
  return html + "</body></html>\r\n";
}

// ReadMessage of the newest mail in a process of its own; its milliseconds on standard output.
int MeasureReadMessage() {
  quillora::outlook::ProgramState program;
  auto secretary = quillora::engine::CreateEngine();
  auto qlo = std::make_unique<quillora::outlook::QLOutlook>(program);
  qlo->SetSecretary(secretary.get());
  auto start = Clock::now();
  qlo->RunFunction("ReadMessage LASTRECEIVED");
  std::printf("%.3f\n", Ms(start));
  return 0;
}

double ReadMessageMs(const std::string& self) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    execl(self.c_str(), self.c_str(), "--read-message", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buffer[64] = {};
  ssize_t got = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  Wait(pid);
  return got > 0 ? std::atof(buffer) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--read-message") return MeasureReadMessage();
  long items = argc > 1 ? std::atol(argv[1]) : 100000;
  std::string self = fs::read_symlink("/proc/self/exe").string();
  g_qlmail = fs::path(self).parent_path().parent_path() / "qlmail" / "qlmail";
  char tmpl[] = "/tmp/quillora_windows_bench.XXXXXX";
  std::string base = mkdtemp(tmpl);
  setenv("QUILLORA_ENGINE", "scripted", 1);
  setenv("QUILLORA_ANSWERS", (base + "/answers").c_str(), 1);
  std::ofstream(base + "/answers") << "No\n";
  unsetenv("QUILLORA_TRANSCRIPT");

  // An X server of the bench's own.
  int fds[2];
  if (pipe(fds) != 0) return 1;
  pid_t xvfb = fork();
  if (xvfb == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
           "1280x1024x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string display;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') display += c;
  close(fds[0]);
  if (display.empty()) {
    std::fprintf(stderr, "client_windows_bench: Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", (":" + display).c_str(), 1);

  std::printf("filling the stores (50, 1,000 and %ld mails)...\n", items);
  std::string small = MakeHome(base, "small", 50);
  std::string thousand = MakeHome(base, "thousand", 1000);
  std::string large = MakeHome(base, "large", items);
  for (const auto& home : {thousand, large}) {
    setenv("QUILLORA_HOME", home.c_str(), 1);
    Wait(Spawn({g_qlmail, "explore"}));
  }

  setenv("QUILLORA_HOME", small.c_str(), 1);
  std::vector<double> listing;
  for (int i = 0; i < 5; ++i) listing.push_back(ProgramMs({g_qlmail, "items", "Inbox"}));
  double anchor = Median(listing);
  Screens one = MedianScreen(thousand, "explorer");
  Screens big = MedianScreen(large, "explorer");
  std::printf("qlmail items, 50 mails (anchor)            %9.2f ms\n", anchor);
  std::printf("explorer first screen, 1,000 mails         %9.2f ms  %5.2fx\n", one.window_ms,
              one.window_ms / anchor);
  std::printf("explorer first screen, %ld mails      %9.2f ms  %5.2fx\n", items, big.window_ms,
              big.window_ms / anchor);
  std::printf("  qlmail desktop start to that screen      %9.2f ms (1,000: %.2f ms)\n",
              big.program_ms, one.program_ms);
  std::printf("resident memory, 1,000 mails (anchor)      %9.1f MB\n", one.resident_mb);
  std::printf("resident memory, %ld mails            %9.1f MB  %5.2fx\n", items, big.resident_mb,
              big.resident_mb / one.resident_mb);

  // A 20 MB mail written in HTML, opened in its window and read out by ReadMessage.
  std::string mail_home = base + "/mail";
  fs::create_directories(mail_home);
  setenv("QUILLORA_HOME", mail_home.c_str(), 1);
  std::string entry_id;
  {
    auto app = pim::OpenApplication();
    app->GetNamespace("MAPI")->Logon();
    std::string message =
        "From: Ann <ann@example.com>\r\nTo: me@example.com\r\nSubject: Large\r\n"
        "Date: Mon, 21 Dec 2026 08:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/html; charset=utf-8\r\n\r\n" +
        LargeHtml(20 << 20);
    entry_id = pim::DeliverMessage(*app, message)->EntryID();
  }
  std::vector<double> reads;
  for (int i = 0; i < 5; ++i) reads.push_back(ReadMessageMs(self));
  double read_ms = Median(reads);
  Wait(Spawn({g_qlmail, "open", entry_id}));
  Screens opened = MedianScreen(mail_home, "inspector");
  std::printf("ReadMessage of a 20 MB mail (anchor)       %9.2f ms\n", read_ms);
  std::printf("its window's first screen                  %9.2f ms  %5.2fx\n", opened.window_ms,
              opened.window_ms / read_ms);

  Stop(xvfb);
  fs::remove_all(base);
  return 0;
}
