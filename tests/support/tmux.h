// A terminal for tests: a tmux server of the test's own running one program in a pane of a
// given size, its screen read back and keys sent to it.
#pragma once

#include <string>

namespace quillora::support {

class Tmux {
 public:
  /// True when tmux is installed (tests that need a terminal skip themselves otherwise).
  static bool Available();
  /// Starts command (a shell command line) in a pane of width x height, on a server named
  /// after name and this process; work is a folder for tmux's own output.
  Tmux(const std::string& name, const std::string& work, const std::string& command, int width,
       int height);
  /// Ends the server and whatever still runs in it.
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  /// The pane's text now.
  std::string Screen();
  /// The pane's text once it shows what, or what it shows after seconds.
  std::string WaitFor(const std::string& what, double seconds = 10);
  /// Sends tmux key names ("Enter", "Down", "C-c", "q").
  void Keys(const std::string& keys);
  /// Sends text as typed, letter by letter.
  void Type(const std::string& text);
  /// From now on, appends everything the program writes to the pane to file (escape sequences
  /// included), so that what was drawn only for a moment can be read back.
  void Record(const std::string& file);

 private:
  std::string Run(const std::string& args);
  std::string socket_, work_;
};

}  // namespace quillora::support
