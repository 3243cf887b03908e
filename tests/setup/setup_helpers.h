// A fixture for the installer's tests: a home, XDG folders and a state folder of its own, a
// fresh setup state, message boxes answered from a queue, and FinishSetup turned into an
// exception the test can catch.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace quillora::setup::testing {

/// Thrown by FinishSetup in the tests.
struct Finished {
  int code;
};

class SetupTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  /// Writes a file under the test folder (folders made); gives its host path.
  std::string Write(const std::string& relative, const std::string& text);
  /// The Windows-style form of a path under the test folder (with a trailing "\" for folders
  /// when asked).
  std::string Win(const std::string& relative, bool folder = false) const;
  /// A setup list at dist/SETUP.LST with these "Files" lines (File1, File2, ...) and the state
  /// pointed at it and at dist as the source folder; root as the root folder.
  void MakeList(const std::vector<std::string>& files, const std::string& extra = "");
  /// A small product in dist/ for qlsetup run whole: the assistant as a script that notes its
  /// arguments in quilsa-started.txt, an interview, a read-me and the persona's files. The
  /// setup list is the test's own.
  void WriteSmallProduct();
  /// The small product with a setup list of three files (the assistant with its shortcut, the
  /// interview, a read-me), the transcript and a fast clock set, and the root folder saved as
  /// dir/root.
  void MakeDistribution();
  /// The same with the bootstrap, the installer and the removal program of the build beside it
  /// (and a line for the removal program), as a distribution folder holds them.
  void MakeBootstrapDistribution();
  /// qlsetup run unattended on that distribution (messages to messages.txt, the temporary log
  /// in tmp/), as the bootstrap starts it; its exit status.
  int RunQLSetup();
  /// Every message box shown: "title|flags|prompt".
  std::vector<std::string> boxes_;
  /// Answers for the message boxes, in order; the default button answers when none is left.
  std::deque<int> answers_;

  std::string dir_;  // the test's folder (host path)
};

/// Every file and folder below a host folder, relative, with sizes: what a removal must restore.
std::vector<std::string> Tree(const std::string& folder, const std::vector<std::string>& skip = {});
/// Runs a program with arguments, waiting; its exit status.
int Run(const std::string& program, const std::vector<std::string>& args);
/// Waits until no process of the session that leader began runs any more (zombies count as
/// ended); false after seconds.
bool WaitForSessionEnd(int leader, double seconds);
/// The whole registry as regedit exports it.
std::string RegistryExport();

}  // namespace quillora::setup::testing
