// A test folder of its own for the path and file tests: home folder (drive C:), QUILLORA_HOME,
// a second drive D:, and helpers that lay out files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/settings.h"
#include "support/files.h"

namespace quillora::platform {

class FilesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = support::MakeTempFolder("quillora_files.");
    home_ = root_ + "/home";
    drive_d_ = root_ + "/data";
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(drive_d_);
    saved_home_ = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home_.c_str(), 1);
    setenv("QUILLORA_HOME", (root_ + "/state").c_str(), 1);
    SaveSetting("Quillora", "Drives", "D:", drive_d_);
  }
  void TearDown() override {
    setenv("HOME", saved_home_.c_str(), 1);
    support::RemoveFolder(root_);
  }
  // Writes a file (and its folders) at a host path below the test folder's home.
  void Put(const std::string& relative, const std::string& contents = "x") {
    std::filesystem::path path = home_ + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << contents;
  }
  void Folder(const std::string& relative) {
    std::filesystem::create_directories(home_ + "/" + relative);
  }
  std::string root_, home_, drive_d_, saved_home_;
};

}  // namespace quillora::platform
