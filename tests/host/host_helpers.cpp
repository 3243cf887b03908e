// The in-process fixture for the assistant's procedures.
#include "host/host_helpers.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "host/state.h"
#include "platform/clock.h"
#include "platform/settings.h"

namespace quillora::host {
namespace fs = std::filesystem;

void HostTest::SetUp() {
  std::random_device random;
  dir_ = (fs::temp_directory_path() / ("quillora-host-" + std::to_string(random()))).string();
  root_ = dir_ + "/root";
  fs::create_directories(dir_ + "/home");
  fs::create_directories(root_);
  setenv("QUILLORA_HOME", (dir_ + "/home").c_str(), 1);
  setenv("QUILLORA_ENGINE", "scripted", 1);
  setenv("QUILLORA_TRANSCRIPT", (dir_ + "/transcript.jsonl").c_str(), 1);
  setenv("QUILLORA_ANSWERS", (dir_ + "/answers").c_str(), 1);
  setenv("QUILLORA_CLOCK", "2026-12-21T21:05:00,600", 1);
  platform::ResetClock();
  Write("answers", "");
  ResetState();
  State().root_path = root_;
  State().secretary = engine::CreateEngine();
  ASSERT_NE(State().secretary, nullptr);
}

void HostTest::TearDown() {
  ResetState();
  std::error_code ignored;
  if (!HasFailure()) fs::remove_all(dir_, ignored);
}

std::string HostTest::Write(const std::string& relative, const std::string& text) {
  fs::path path = fs::path(dir_) / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

std::string HostTest::Read(const std::string& relative) const {
  std::ifstream in(fs::path(dir_) / relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> HostTest::Titles() const {
  std::vector<std::string> titles;
  std::istringstream in(Read("transcript.jsonl"));
  std::string line;
  while (std::getline(in, line)) {
    const std::string marker = "\"title\":";
    size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    at = line.find('"', at + marker.size());
    titles.push_back(line.substr(at + 1, line.find('"', at + 1) - at - 1));
  }
  return titles;
}

std::string HostTest::General(const std::string& key) {
  return platform::GetSetting(platform::kApplication, "General", key, "");
}

void HostTest::SetGeneral(const std::string& key, const std::string& value) {
  platform::SaveSetting(platform::kApplication, "General", key, value);
}

}  // namespace quillora::host
