// Test support for Outlook functions that show persona windows: the scripted engine with an
// answers file and a transcript in the test's folder, a root path with a script being stepped,
// the trace, and the Outlook object lent the engine.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "outlook_fixture.h"
#include "platform/clock.h"

namespace quillora::outlook {

class ScriptedOutlookTest : public OutlookTest {
 protected:
  void SetUp() override {
    OutlookTest::SetUp();
    root_ = dir_ + "/root";
    std::filesystem::create_directories(root_);
    program_.root_path = root_;
    UseScriptedEngine();
    setenv("QUILLORA_TRACE", (dir_ + "/trace").c_str(), 1);
    setenv("QUILLORA_OPENER",
           Write("opener.sh", "#!/bin/sh\necho \"$@\" >> \"$0.log\"\n", true).c_str(), 1);
    setenv("QUILLORA_CLOCK", "2026-12-21T09:30:00,1000", 1);
    platform::ResetClock();
    Answers({});
    secretary_ = engine::CreateEngine();
    ASSERT_TRUE(secretary_);
    // A step that branches on Result, entered as a script's command would find it.
    Write("root/step.qls", "[Init]\r\nOnTrue=True\r\nOnFalse=False\r\n");
    secretary_->SetScriptFile(root_ + "/step.qls");
    secretary_->SetLabel("Init");
    qlo_ = MakeQLOutlook(program_);
    ASSERT_TRUE(qlo_->Valid());
    qlo_->SetSecretary(secretary_.get());
  }
  void TearDown() override {
    qlo_.reset();
    secretary_.reset();
    OutlookTest::TearDown();
  }

  /// Writes a file under the test folder (its folders made); gives its path.
  std::string Write(const std::string& relative, const std::string& text, bool program = false) {
    std::filesystem::path path = std::filesystem::path(dir_) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (program) std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }
  /// A file's contents under the test folder; "<missing>" when there is none.
  std::string Read(const std::string& relative) const {
    std::ifstream in(std::filesystem::path(dir_) / relative, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(std::filesystem::path(dir_) / relative);
  }
  /// The answers the next windows take, one line each.
  void Answers(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    std::filesystem::remove(dir_ + "/answers.pos");
    std::ofstream(dir_ + "/answers") << text;
  }
  std::vector<std::string> Transcript() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_ + "/transcript.jsonl");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  /// The text (or number) of a transcript line's field; "" when absent.
  static std::string Field(const std::string& line, const std::string& key) {
    std::string marker = "\"" + key + "\":";
    size_t at = line.find(marker);
    if (at == std::string::npos) return "";
    at += marker.size();
    std::string value;
    if (line[at] != '"') {
      while (at < line.size() && line[at] != ',' && line[at] != '}') value += line[at++];
      return value;
    }
    for (size_t i = at + 1; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\') ++i;
      value += line[i];
    }
    return value;
  }
  /// The Result the called function left, read through the step's branches.
  std::string Result() { return secretary_->NextLabel(); }
  /// Runs a script function through the dispatcher, as a step's command does.
  void Run(const std::string& command) {
    secretary_->SetResult(false);
    qlo_->RunFunction(command);
  }

  std::string root_;
  std::unique_ptr<engine::Secretary> secretary_;
  std::unique_ptr<QLOutlook> qlo_;
};

}  // namespace quillora::outlook
