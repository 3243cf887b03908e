// The fixture for running the real programs.
#include "e2e/e2e_helpers.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/process.h"
#include "platform/settings.h"
#include "support/programs.h"
#include "support/transcript.h"

namespace quillora::e2e {
namespace fs = std::filesystem;
using support::ShellQuote;

// Builds a fresh folder for each test and points the programs at it through environment variables,
// which belong to the whole test process and are inherited by each program it starts. Tests that
// need other values set them after this has run.
void ProgramTest::SetUp() {
  dir_ = support::MakeTempFolder("quillora-e2e-");
  root_ = dir_ + "/root";
  fs::create_directories(dir_ + "/home");
  fs::permissions(dir_ + "/home", fs::perms::owner_all);  // as the programs make it
  fs::create_directories(root_);
  setenv("QUILLORA_HOME", (dir_ + "/home").c_str(), 1);
  setenv("QUILLORA_ENGINE", "scripted", 1);
  setenv("QUILLORA_TRANSCRIPT", (dir_ + "/transcript.jsonl").c_str(), 1);
  setenv("QUILLORA_ANSWERS", (dir_ + "/answers").c_str(), 1);
  // Twenty times faster: the lock's one-second polls take 50 ms.
  setenv("QUILLORA_CLOCK", "2026-12-21T09:30:00,20", 1);
  // A value left in the developer's shell would otherwise be inherited by the programs.
  unsetenv("QUILLORA_TRACE");
  Write("answers", "");
  // Stands in for the desktop's opener. It appends one line per call: the arguments joined by byte
  // 037 (octal), then the working directory, so arguments a and b run in /x give a, the separator,
  // b, then "|cwd=/x".
  Write("opener.sh",
        "#!/bin/sh\n"
        "out=\"$(dirname \"$0\")/opened\"\n"
        "first=1; line=\"\"\n"
        "for a in \"$@\"; do if [ $first = 1 ]; then line=\"$a\"; first=0; "
        "else line=\"$line$(printf '\\037')$a\"; fi; done\n"
        "printf '%s|cwd=%s\\n' \"$line\" \"$(pwd)\" >> \"$out\"\n");
  fs::permissions(dir_ + "/opener.sh", fs::perms::owner_all);
  setenv("QUILLORA_OPENER", (dir_ + "/opener.sh").c_str(), 1);
  // Must follow the setenv of QUILLORA_HOME, since this process saves the setting itself and it
  // has to land in the test's own home.
  platform::SaveSetting(platform::kApplication, "General", "RootPath", root_);
}

// A failed test keeps its folder, so its output and transcript can be read afterwards.
void ProgramTest::TearDown() {
  if (!HasFailure()) support::RemoveFolder(dir_);
}

std::string ProgramTest::Write(const std::string& relative, const std::string& text) {
  return support::WriteFile(dir_ + "/" + relative, text);
}

std::string ProgramTest::Read(const std::string& relative) const {
  return support::ReadFile(dir_ + "/" + relative);
}

std::string ProgramTest::CommandLine(const std::string& program,
                                     const std::vector<std::string>& args) const {
  return support::CommandLine(program, args);
}

// Output is appended, so several runs in one test share the "output" file. A run that hangs is
// ended after 120 seconds, and timeout then exits with 124.
int ProgramTest::Quilsa(const std::vector<std::string>& args, const std::string& cwd) {
  std::string command = "cd " + ShellQuote(cwd.empty() ? dir_ : cwd) + " && timeout 120 " +
                        CommandLine(QUILLORA_BINARY_DIR "/host/quilsa", args) + " >>" +
                        ShellQuote(dir_ + "/output") + " 2>&1";
  return support::RunShell(command);
}

// Only the program goes to the background; the shell writes its process ID before it ends, so the
// file is ready to read. There is no timeout here, as $! would then name the timeout command
// instead.
int ProgramTest::StartQuilsa(const std::vector<std::string>& args) {
  std::string pid_file = dir_ + "/started.pid";
  std::string command =
      "cd " + ShellQuote(dir_) + " && { " + CommandLine(QUILLORA_BINARY_DIR "/host/quilsa", args) +
      " >>" + ShellQuote(dir_ + "/output") + " 2>&1 & echo $! >" + ShellQuote(pid_file) + "; }";
  support::RunShell(command);
  return std::atoi(Read("started.pid").c_str());
}

// Returns 0 once the process is gone, or at once if it has no token, and says nothing about its
// exit status. At the deadline it returns -1 and leaves the process running.
int ProgramTest::WaitFor(int pid, double timeout_seconds) {
  // The program is a child of the shell that started it, so poll its liveness.
  std::string token = platform::ProcessToken(pid);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (!token.empty() && platform::ProcessRunning(token)) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

std::vector<std::string> ProgramTest::Transcript() const { return Lines(Read("transcript.jsonl")); }

std::string ProgramTest::Field(const std::string& line, const std::string& key) {
  return support::Field(line, key);
}

std::vector<std::string> ProgramTest::Opened() const { return Lines(Read("opened")); }

// Polls every 20 ms, 50 times a second, so 2 seconds allow 100 polls. The result may hold fewer
// lines than asked for, so callers must check it.
std::vector<std::string> ProgramTest::WaitForOpened(size_t count, double seconds) const {
  for (int i = 0; i < seconds * 50 && Opened().size() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Opened();
}

std::string General(const std::string& key) {
  return platform::GetSetting(platform::kApplication, "General", key, "");
}

void SetGeneral(const std::string& key, const std::string& value) {
  platform::SaveSetting(platform::kApplication, "General", key, value);
}

std::string ProgramTest::ScriptsLog() const { return Read("root/Scripts.log"); }

// Moves the calling process into its own mount namespace, for good, and mounts a 2 MiB tmpfs
// there. Without the privilege for that, it retries inside a new user namespace, which the kernel
// grants only to a single-threaded process.
bool MountSmallDisk(const std::string& path) {
  if (unshare(CLONE_NEWNS) != 0) {
    // Read before unshare: in a new user namespace without a mapping, these calls give the
    // overflow IDs.
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto put = [](const char* file, const std::string& text) {
      int fd = open(file, O_WRONLY);
      if (fd < 0) return false;
      bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      close(fd);
      return ok;
    };
    // The kernel refuses an unprivileged gid_map write until setgroups is denied.
    put("/proc/self/setgroups", "deny");
    if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
      return false;
    }
  }
  // Keeps the new mount from spreading back to the machine's own namespace.
  mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  return mount("none", path.c_str(), "tmpfs", 0, "size=2m,mode=0700") == 0;
}

// Returns void because ASSERT_GE needs that. The file stays, so the disk remains full until it is
// removed.
void Fill(const std::string& file) {
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  std::string block(4096, '\0');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  // The last partial block, byte by byte.
  while (write(fd, block.data(), 1) > 0) {
  }
  close(fd);
}

}  // namespace quillora::e2e
