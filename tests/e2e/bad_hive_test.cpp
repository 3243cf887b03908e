// Every program refuses to run on a registry database that is not one: one line on standard
// error naming the file, a non-zero exit, and the file left as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e_helpers.h"

namespace quillora::e2e {
namespace {

class BadHiveTest : public ProgramTest {};

// Before, quilsa waited for ever for a "Busy" lock it could never take.
TEST_F(BadHiveTest, ProgramsNameTheFileAndStop) {
  const std::string junk(4096, '\x5a');
  const std::string hive = Write("badhome/registry.db", junk);
  std::filesystem::permissions(dir_ + "/badhome", std::filesystem::perms::owner_all);
  Write("root/Scripts/Hello.qls", "[Init]\r\nMessage=Hello\r\n");
  struct Case {
    const char* id;
    std::string command;
  };
  const Case cases[] = {
      {"quilsa", CommandLine(QUILLORA_BINARY_DIR "/host/quilsa", {root_ + "/Scripts/Hello.qls"})},
      {"qlmail", CommandLine(QUILLORA_BINARY_DIR "/qlmail/qlmail", {"folders"})},
      {"open", CommandLine(QUILLORA_BINARY_DIR "/open/open", {"C:\\Letters\\note.doc"})},
      {"regedit", CommandLine(QUILLORA_BINARY_DIR "/regedit/regedit", {"/E", "-"})},
  };
  for (const Case& c : cases) {
    const std::string err = dir_ + "/" + c.id + ".err";
    std::string command = "QUILLORA_HOME='" + dir_ + "/badhome' timeout 30 " + c.command +
                          " >/dev/null 2>'" + err + "'";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.id;
    EXPECT_NE(WEXITSTATUS(status), 0) << c.id;
    EXPECT_NE(WEXITSTATUS(status), 124) << c.id << " had to be stopped";
    std::string said = Read(std::string(c.id) + ".err");
    EXPECT_EQ(Lines(said).size(), 1u) << c.id << ": " << said;
    EXPECT_NE(said.find(hive), std::string::npos) << c.id << ": " << said;
    EXPECT_EQ(Read("badhome/registry.db"), junk) << c.id;
  }
  EXPECT_TRUE(Transcript().empty());
  EXPECT_EQ(Read("root/Scripts.log"), "");
}

}  // namespace
}  // namespace quillora::e2e
