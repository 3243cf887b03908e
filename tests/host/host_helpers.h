// A fixture for running the assistant's procedures in this process with the scripted engine.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillora::host {

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  /// Writes a file under the test folder (folders created); gives its path.
  std::string Write(const std::string& relative, const std::string& text);
  std::string Read(const std::string& relative) const;
  /// Titles of the windows in the transcript, in order.
  std::vector<std::string> Titles() const;
  static std::string General(const std::string& key);
  static void SetGeneral(const std::string& key, const std::string& value);

  std::string dir_;
  std::string root_;
};

}  // namespace quillora::host
