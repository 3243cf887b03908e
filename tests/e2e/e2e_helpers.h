// A fixture for running the real programs: its own folder, QUILLORA_HOME, root path, clock,
// scripted engine with a transcript, and an opener that records what it was handed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"

namespace quillora::e2e {

class ProgramTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  /// A file under the test folder, its folders created.
  std::string Write(const std::string& relative, const std::string& text);
  /// Contents of a file under the test folder, "" when missing.
  std::string Read(const std::string& relative) const;
  /// Runs quilsa with these arguments (each one argument, unchanged) in folder cwd (default:
  /// the test folder), waiting for it; gives its exit status (124 when it had to be stopped).
  int Quilsa(const std::vector<std::string>& args, const std::string& cwd = "");
  /// Starts quilsa in the background; gives its process id.
  int StartQuilsa(const std::vector<std::string>& args);
  /// Waits (up to timeout real seconds) for a background program to end; its exit status, or -1.
  int WaitFor(int pid, double timeout_seconds = 60);
  /// The shell command line for quilsa with these arguments.
  std::string CommandLine(const std::string& program, const std::vector<std::string>& args) const;
  /// Transcript lines of the scripted engine.
  std::vector<std::string> Transcript() const;
  /// The value of a JSON text or number field in one transcript line ("" when absent).
  static std::string Field(const std::string& line, const std::string& key);
  /// Lines of the opener's record: one line per call, the arguments joined by "\x1f".
  std::vector<std::string> Opened() const;
  /// Opened(), once it holds count lines (the opener runs on its own) or after that many seconds.
  std::vector<std::string> WaitForOpened(size_t count, double seconds = 10) const;
  /// The script log, "" when it is missing.
  std::string ScriptsLog() const;

  std::string dir_;   // the test's folder
  std::string root_;  // the root path (dir_/root)
};

using support::Lines;

/// A value of the "General" settings section, "" when it is missing; and its writing.
std::string General(const std::string& key);
void SetGeneral(const std::string& key, const std::string& value);

/// Mounts a small tmpfs (2 MiB) of this process's own over path, in a mount namespace of its
/// own (inside a user namespace where the process is not allowed one directly); the programs
/// it starts afterwards see it too. False when neither is allowed here.
bool MountSmallDisk(const std::string& path);
/// Fills the disk of file with a file of zeros until no byte more fits.
void Fill(const std::string& file);

}  // namespace quillora::e2e
