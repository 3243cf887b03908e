// Sending a large attachment, the programs run whole: `qlmail send` of a mail with a 50 MB
// attachment to an SMTP sink on a free loopback port, and a script's Send of the same file,
// next to the anchor measured in the same run: cp of the file followed by sync of the copy.
//
// Prints the median wall time of each (the three taking turns, five runs by default), its ratio
// to the anchor, and the peak memory of qlmail send as a multiple of the file's size.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs a shell command line; its wall time in milliseconds and its peak memory in bytes.
struct Run {
  double ms = 0;
  long peak = 0;
  int status = 0;
};
Run Shell(const std::string& command) {
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run;
  run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.peak = usage.ru_maxrss * 1024L;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string bin = QUILLORA_BINARY_DIR;
  const std::string source = QUILLORA_SOURCE_DIR;
  const std::string qlmail = bin + "/qlmail/qlmail", quilsa = bin + "/host/quilsa",
                    regedit = bin + "/regedit/regedit";
  char pattern[] = "/tmp/quillora-send-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  const std::string file = dir + "/report.bin";
  const long size = 50L * 1024 * 1024;
  {
    std::vector<char> bytes(size);
    std::mt19937 random(7);
    for (auto& b : bytes) b = static_cast<char>(random());
    std::ofstream(file, std::ios::binary).write(bytes.data(), size);
  }
  const std::string home = dir + "/home", root = dir + "/root";
  fs::create_directories(root + "/Scripts");
  setenv("QUILLORA_HOME", home.c_str(), 1);
  setenv("QUILLORA_ENGINE", "scripted", 1);
  setenv("QUILLORA_TRANSCRIPT", (dir + "/transcript.jsonl").c_str(), 1);
  // The sink, on a free port of its own.
  const std::string sink = dir + "/sink";
  pid_t sink_pid = fork();
  if (sink_pid == 0) {
    execlp("python3", "python3", (source + "/tests/pim/smtp_sink.py").c_str(), sink.c_str(),
           "append", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string port;
  for (int i = 0; i < 400 && port.empty(); ++i) {
    std::ifstream in(sink + ".port");
    std::getline(in, port);
    if (port.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (port.empty()) {
    std::fprintf(stderr, "the SMTP sink did not start\n");
    return 1;
  }
  {
    std::ofstream reg(dir + "/settings.reg");
    reg << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quillora\\"
           "General]\r\n\"RootPath\"=\""
        << root
        << "\"\r\n\r\n[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quillora\\"
           "Client]\r\n\"Transport\"=\"smtp://127.0.0.1:"
        << port << "\"\r\n\"Address\"=\"bob@example.com\"\r\n";
  }
  Shell(Quote(regedit) + " /S " + Quote(dir + "/settings.reg"));
  {
    std::ofstream script(root + "/Scripts/Send.qls");
    script << "[Init]\r\nCommand=Send " << file << " to ann@example.com\r\n";
  }

  std::vector<double> anchor, send, script;
  long peak = 0;
  for (int i = 0; i < runs; ++i) {
    anchor.push_back(Shell("cp " + Quote(file) + " " + Quote(dir + "/copy.bin") + " && sync " +
                           Quote(dir + "/copy.bin"))
                         .ms);
    fs::remove(dir + "/copy.bin");
    // The mail is written into the Outbox first; only its sending is timed.
    Shell(Quote(qlmail) + " compose --to ann@example.com --subject Report --attach " + Quote(file) +
          " >/dev/null");
    Run sent = Shell(Quote(qlmail) + " send >/dev/null");
    if (sent.status != 0) std::fprintf(stderr, "qlmail send failed (%d)\n", sent.status);
    send.push_back(sent.ms);
    peak = std::max(peak, sent.peak);
    // The script's Send files the mail into the Outbox (the transport runs on its own).
    Run ran = Shell(Quote(quilsa) + " " + Quote(root + "/Scripts/Send.qls"));
    script.push_back(ran.ms);
    Shell(Quote(qlmail) + " send >/dev/null");  // empties the Outbox again, untimed
  }
  kill(sink_pid, SIGTERM);
  waitpid(sink_pid, nullptr, 0);
  double a = Median(anchor), s = Median(send), t = Median(script);
  std::printf("file                      %ld bytes, %d runs, medians\n", size, runs);
  std::printf("cp + sync (anchor)        %9.1f ms\n", a);
  std::printf("qlmail send               %9.1f ms  %5.2fx the anchor (goal 2x)\n", s, s / a);
  std::printf("  peak memory             %9.1f MB  %5.2fx the file (goal 1.5x)\n", peak / 1e6,
              static_cast<double>(peak) / size);
  std::printf("script Send (to Outbox)   %9.1f ms  %5.2fx the anchor (goal 3x)\n", t, t / a);
  fs::remove_all(dir);
  return 0;
}
