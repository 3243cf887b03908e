// Test support for the engine tests: a folder and QUILLORA_HOME of the test's own, the engine
// variables cleared, file helpers, and a small JSON reader for transcript lines.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/secretary_base.h"
#include "platform/clock.h"
#include "support/files.h"
#include "support/json.h"

namespace quillora::engine {

using support::Json;
using support::ParseJson;

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = support::MakeTempFolder("quillora_engine.");
    std::filesystem::create_directories(root_ + "/home");
    saved_home_ = getenv("HOME") ? getenv("HOME") : "";
    saved_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("HOME", (root_ + "/home").c_str(), 1);
    setenv("QUILLORA_HOME", (root_ + "/state").c_str(), 1);
    setenv("QUILLORA_TRANSCRIPT", (root_ + "/transcript.jsonl").c_str(), 1);
    for (const char* name : {"QUILLORA_ANSWERS", "QUILLORA_CLOCK", "QUILLORA_OPENER",
                             "QUILLORA_ENGINE", "VISUAL", "EDITOR"}) {
      unsetenv(name);
    }
    platform::ResetClock();
  }
  void TearDown() override {
    setenv("HOME", saved_home_.c_str(), 1);
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("QUILLORA_ANSWERS");
    unsetenv("QUILLORA_CLOCK");
    unsetenv("QUILLORA_OPENER");
    unsetenv("QUILLORA_TRANSCRIPT");
    platform::ResetClock();
    support::RemoveFolder(root_);
  }
  /// Writes a file below the test folder (folders made as needed); gives its path.
  std::string Write(const std::string& relative, const std::string& contents) {
    return support::WriteFile(root_ + "/" + relative, contents);
  }
  std::string Read(const std::string& path) { return support::ReadFile(path); }
  /// Answers file with these lines, named by QUILLORA_ANSWERS.
  void Answers(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    setenv("QUILLORA_ANSWERS", Write("answers.txt", text).c_str(), 1);
  }
  /// The transcript's lines, each parsed (a line that is not JSON fails the test).
  std::vector<Json> Transcript() {
    std::vector<Json> records;
    for (const auto& line : support::Lines(Read(root_ + "/transcript.jsonl"))) {
      auto record = ParseJson(line);
      EXPECT_TRUE(record.has_value()) << "not JSON: " << line;
      if (record) records.push_back(std::move(*record));
    }
    return records;
  }
  std::unique_ptr<Secretary> Scripted() { return CreateScriptedEngine(); }

  std::string root_, saved_home_, saved_path_;
};

}  // namespace quillora::engine
