// The document opener run whole: its command line reaches the opener as one document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "e2e/e2e_helpers.h"
#include "platform/files.h"
#include "platform/settings.h"

namespace quillora::e2e {
namespace {

class OpenTest : public ProgramTest {
 protected:
  int Open(const std::vector<std::string>& args) {
    std::string command = "cd '" + dir_ + "' && " +
                          CommandLine(QUILLORA_BINARY_DIR "/open/open", args) + " >>output 2>&1";
    return std::system(command.c_str());
  }
};

TEST_F(OpenTest, TheWholeCommandLineIsOneDocumentOpenedFromDriveC) {
  // Drive C of this test's own, so that no other test's or the user's folder stands for it.
  std::filesystem::create_directories(dir_ + "/drive-c");
  platform::SaveSetting(platform::kApplication, "Drives", "C:", dir_ + "/drive-c");
  std::string expected_folder =
      std::filesystem::weakly_canonical(platform::HostPath("C:\\")).string();
  struct Case {
    const char* id;
    std::vector<std::string> args;
    std::string document;
  } cases[] = {
      {"blanks without quotes", {"/tmp/My Letters/To Dana.doc"}, "/tmp/My Letters/To Dana.doc"},
      {"words joined by one blank", {"/tmp/My", "Letters.doc"}, "/tmp/My Letters.doc"},
      {"quotes kept", {"\"/tmp/My Templates/Fax.dot\""}, "\"/tmp/My Templates/Fax.dot\""},
      {"blanks at the end kept", {"note.txt  "}, "note.txt  "},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir_ + "/opened");
    // None of these documents exists: that is reported (exit status 1), yet each is handed over
    // as the shell would be asked to open it.
    EXPECT_NE(Open(c.args), 0) << c.id;
    auto opened = WaitForOpened(1);
    ASSERT_EQ(opened.size(), 1u) << c.id << Read("output");
    // The recorder writes its arguments joined by \x1f, then "|cwd=" and its working folder.
    std::string line = opened[0];
    std::string arguments = line.substr(0, line.rfind("|cwd="));
    std::string folder = line.substr(line.rfind("|cwd=") + 5);
    EXPECT_EQ(arguments.substr(arguments.rfind('\x1f') + 1), c.document) << c.id << ": " << line;
    EXPECT_EQ(std::filesystem::weakly_canonical(folder).string(), expected_folder) << c.id;
  }
}

TEST_F(OpenTest, AnEmptyCommandLineOrAFailingOpenerIsReported) {
  // Before, both ended with status 0 and without a word.
  EXPECT_NE(Open({}), 0);
  EXPECT_TRUE(WaitForOpened(1, 1).empty());  // nothing is started that could still write
  setenv("QUILLORA_OPENER", (dir_ + "/no-such-opener").c_str(), 1);
  EXPECT_NE(Open({Write("letter.doc", "x")}), 0);
  EXPECT_NE(Read("output").find("open: cannot start the opener for "), std::string::npos)
      << Read("output");
}

}  // namespace
}  // namespace quillora::e2e
