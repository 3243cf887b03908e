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

namespace quillora::engine {

/// A parsed JSON value (objects keep their keys in order).
struct Json {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject } type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;
  /// The member with that key; a null value when there is none.
  const Json& operator[](std::string_view key) const;
  bool Has(std::string_view key) const;
};
/// Parses one JSON text strictly; nullopt on any syntax error or trailing text.
std::optional<Json> ParseJson(std::string_view text);

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quillora_engine.XXXXXX";
    root_ = mkdtemp(tmpl);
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
    std::filesystem::remove_all(root_);
  }
  /// Writes a file below the test folder (folders made as needed); gives its path.
  std::string Write(const std::string& relative, const std::string& contents) {
    std::filesystem::path path = root_ + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    return path.string();
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  /// Answers file with these lines, named by QUILLORA_ANSWERS.
  void Answers(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    setenv("QUILLORA_ANSWERS", Write("answers.txt", text).c_str(), 1);
  }
  /// The transcript's lines, each parsed (a line that is not JSON fails the test).
  std::vector<Json> Transcript() {
    std::vector<Json> records;
    std::istringstream in(Read(root_ + "/transcript.jsonl"));
    std::string line;
    while (std::getline(in, line)) {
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
