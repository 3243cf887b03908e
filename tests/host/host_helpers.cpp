// The in-process fixture for the assistant's procedures.
#include "host/host_helpers.h"

#include <filesystem>

#include "host/state.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "support/files.h"
#include "support/transcript.h"

namespace quillora::host {
namespace fs = std::filesystem;

// Gives each test its own temporary folder and points the program's home, transcript, answers and
// clock at fixed places or values through environment variables. The variables are set before
// ResetClock and CreateEngine, so that both start from the test's values. The tests then talk to
// the code through State(), the settings and the files in dir_.
void HostTest::SetUp() {
  dir_ = support::MakeTempFolder("quillora-host-");
  root_ = dir_ + "/root";
  fs::create_directories(dir_ + "/home");
  fs::create_directories(root_);
  setenv("QUILLORA_HOME", (dir_ + "/home").c_str(), 1);
  setenv("QUILLORA_ENGINE", "scripted", 1);
  setenv("QUILLORA_TRANSCRIPT", (dir_ + "/transcript.jsonl").c_str(), 1);
  setenv("QUILLORA_ANSWERS", (dir_ + "/answers").c_str(), 1);
  // The number after the comma is the speed: at 600, a program minute takes 0.1 s of real time.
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
  // A failed test keeps its folder, so its transcript and logs can still be read.
  if (!HasFailure()) support::RemoveFolder(dir_);
}

std::string HostTest::Write(const std::string& relative, const std::string& text) {
  return support::WriteFile(dir_ + "/" + relative, text);
}

std::string HostTest::Read(const std::string& relative) const {
  return support::ReadFile(dir_ + "/" + relative);
}

std::vector<std::string> HostTest::Titles() const {
  return support::Titles(dir_ + "/transcript.jsonl");
}

std::string HostTest::General(const std::string& key) {
  return platform::GetSetting(platform::kApplication, "General", key, "");
}

void HostTest::SetGeneral(const std::string& key, const std::string& value) {
  platform::SaveSetting(platform::kApplication, "General", key, value);
}

}  // namespace quillora::host
