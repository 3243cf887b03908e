// The fixture for running the real programs.
#include "e2e/e2e_helpers.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "platform/settings.h"

namespace quillora::e2e {
namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

void ProgramTest::SetUp() {
  std::random_device random;
  dir_ = (fs::temp_directory_path() / ("quillora-e2e-" + std::to_string(random()))).string();
  root_ = dir_ + "/root";
  fs::create_directories(dir_ + "/home");
  fs::create_directories(root_);
  setenv("QUILLORA_HOME", (dir_ + "/home").c_str(), 1);
  setenv("QUILLORA_ENGINE", "scripted", 1);
  setenv("QUILLORA_TRANSCRIPT", (dir_ + "/transcript.jsonl").c_str(), 1);
  setenv("QUILLORA_ANSWERS", (dir_ + "/answers").c_str(), 1);
  // Twenty times faster: the lock's one-second polls take 50 ms.
  setenv("QUILLORA_CLOCK", "2026-12-21T09:30:00,20", 1);
  unsetenv("QUILLORA_TRACE");
  Write("answers", "");
  Write("opener.sh",
        "#!/bin/sh\n"
        "out=\"$(dirname \"$0\")/opened\"\n"
        "first=1; line=\"\"\n"
        "for a in \"$@\"; do if [ $first = 1 ]; then line=\"$a\"; first=0; "
        "else line=\"$line$(printf '\\037')$a\"; fi; done\n"
        "printf '%s|cwd=%s\\n' \"$line\" \"$(pwd)\" >> \"$out\"\n");
  fs::permissions(dir_ + "/opener.sh", fs::perms::owner_all);
  setenv("QUILLORA_OPENER", (dir_ + "/opener.sh").c_str(), 1);
  platform::SaveSetting(platform::kApplication, "General", "RootPath", root_);
}

void ProgramTest::TearDown() {
  std::error_code ignored;
  if (!HasFailure()) fs::remove_all(dir_, ignored);
}

std::string ProgramTest::Write(const std::string& relative, const std::string& text) {
  fs::path path = fs::path(dir_) / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

std::string ProgramTest::Read(const std::string& relative) const {
  std::ifstream in(fs::path(dir_) / relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ProgramTest::CommandLine(const std::string& program,
                                     const std::vector<std::string>& args) const {
  std::string line = Quote(program);
  for (const auto& arg : args) line += " " + Quote(arg);
  return line;
}

int ProgramTest::Quilsa(const std::vector<std::string>& args, const std::string& cwd) {
  std::string command = "cd " + Quote(cwd.empty() ? dir_ : cwd) + " && timeout 120 " +
                        CommandLine(QUILLORA_BINARY_DIR "/host/quilsa", args) + " >>" +
                        Quote(dir_ + "/output") + " 2>&1";
  int status = std::system(command.c_str());
  // A wait status: the exit code in the second byte when the low bits (the signal) are 0.
  return (status & 0x7f) == 0 ? (status >> 8) & 0xff : -1;
}

int ProgramTest::StartQuilsa(const std::vector<std::string>& args) {
  std::string pid_file = dir_ + "/started.pid";
  std::string command = "cd " + Quote(dir_) + " && { " +
                        CommandLine(QUILLORA_BINARY_DIR "/host/quilsa", args) + " >>" +
                        Quote(dir_ + "/output") + " 2>&1 & echo $! >" + Quote(pid_file) + "; }";
  std::system(command.c_str());
  return std::atoi(Read("started.pid").c_str());
}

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
  std::string marker = "\"" + key + "\":";
  size_t at = line.find(marker);
  if (at == std::string::npos) return "";
  at += marker.size();
  while (at < line.size() && line[at] == ' ') ++at;
  if (at < line.size() && line[at] == '"') {
    std::string value;
    for (size_t i = at + 1; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    return value;
  }
  size_t end = line.find_first_of(",}", at);
  return line.substr(at, end - at);
}

std::vector<std::string> ProgramTest::Opened() const { return Lines(Read("opened")); }

std::vector<std::string> ProgramTest::WaitForOpened(size_t count, double seconds) const {
  for (int i = 0; i < seconds * 50 && Opened().size() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Opened();
}

std::string ProgramTest::ScriptsLog() const { return Read("root/Scripts.log"); }

}  // namespace quillora::e2e
