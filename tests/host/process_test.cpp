// Process tokens: a token names one run of a process, so a reused id does not pass for it.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace quillora::platform {
namespace {

TEST(ProcessTokenTest, NamesThisRunOfAProcess) {
  std::string token = CurrentProcessToken();
  EXPECT_EQ(token.substr(0, token.find(':')), std::to_string(CurrentProcessId()));
  EXPECT_TRUE(ProcessRunning(token));
  // The same id with another start time is another process that once had the id.
  std::string start = token.substr(token.find(':') + 1);
  EXPECT_FALSE(ProcessRunning(std::to_string(CurrentProcessId()) + ":" + start + "1"));
}

TEST(ProcessTokenTest, MalformedTokensNameNoProcess) {
  for (const char* token : {"", ":", "abc", "12", "-1:5", "0:0", "12x:5", ":5", "99999999:1"}) {
    EXPECT_FALSE(ProcessRunning(token)) << token;
  }
  EXPECT_EQ(ProcessToken(0), "");
  EXPECT_EQ(ProcessToken(-5), "");
}

TEST(ProcessTokenTest, AProcessThatEndedNoLongerRuns) {
  std::string pid_file = testing::TempDir() + "/process_test.pid";
  std::system(("sleep 30 & echo $! > " + pid_file).c_str());
  int pid = 0;
  std::ifstream(pid_file) >> pid;
  std::string token = ProcessToken(pid);
  ASSERT_FALSE(token.empty());
  EXPECT_TRUE(ProcessRunning(token));
  std::system(("kill -KILL " + std::to_string(pid)).c_str());
  for (int i = 0; i < 250 && ProcessRunning(token); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(ProcessRunning(token));
}

}  // namespace
}  // namespace quillora::platform
