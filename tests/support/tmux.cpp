// A terminal for tests, in tmux.
#include "support/tmux.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/files.h"
#include "support/programs.h"

namespace quillora::support {

// Drives tmux by running one client command per call through Run, which collects its output in a
// file in the work folder; the process id in the socket name keeps test runs apart.
bool Tmux::Available() { return RunShell("command -v tmux >/dev/null 2>&1") == 0; }

Tmux::Tmux(const std::string& name, const std::string& work, const std::string& command, int width,
           int height)
    : socket_(name + "-" + std::to_string(getpid())), work_(work) {
  Run("new-session -d -s t -x " + std::to_string(width) + " -y " + std::to_string(height) + " " +
      ShellQuote(command));
}

Tmux::~Tmux() { Run("kill-server"); }

std::string Tmux::Run(const std::string& args) {
  std::string out = work_ + "/tmux.out";
  RunShell("tmux -L " + ShellQuote(socket_) + " " + args + " >" + ShellQuote(out) + " 2>/dev/null");
  return ReadFile(out);
}

std::string Tmux::Screen() { return Run("capture-pane -p -t t"); }

std::string Tmux::WaitFor(const std::string& what, double seconds) {
  std::string screen;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    screen = Screen();
    // Checked after a capture, so even a zero wait looks at the screen once.
    if (screen.find(what) != std::string::npos || std::chrono::steady_clock::now() > deadline) {
      return screen;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Left unquoted so that "Down Enter" reaches tmux as two keys.
void Tmux::Keys(const std::string& keys) { Run("send-keys -t t " + keys); }

void Tmux::Record(const std::string& file) {
  // Quoted twice: the inner quotes are for the shell tmux starts for cat, the outer for the one
  // RunShell uses.
  Run("pipe-pane -t t -o " + ShellQuote("cat >> " + ShellQuote(file)));
}

// With -l tmux takes the text literally, so "Enter" is typed as five letters.
void Tmux::Type(const std::string& text) { Run("send-keys -t t -l " + ShellQuote(text)); }

}  // namespace quillora::support
