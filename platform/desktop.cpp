// The desktop: the clipboard's text, read through the desktop's own clipboard tools, and key
// strokes typed into a window of another program through xdotool.
#include "platform/desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/shell.h"

// Reads the clipboard and types into another program's window by running command-line tools as
// child processes. Capture starts each tool and collects its output, and a tool that is missing,
// fails or hangs gives nullopt. ClipboardText picks its tools by the display variables that are
// set. TypeIntoWindow checks the display, the tool and the target process, then waits for a single
// matching window before it sends keys.
extern char** environ;

namespace quillora::platform {
namespace {

constexpr size_t kMostClipboardBytes = 1 << 20;
constexpr int kToolTimeoutMs = 3000;

// Runs a program (found on PATH) and gives its standard output; nullopt when it cannot start,
// fails, or does not finish in time (it is then killed).
std::optional<std::string> Capture(const std::vector<std::string>& command) {
  std::string program = FindProgram(command.front());
  if (program.empty()) return std::nullopt;
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the started program; the copy that dup2 places on
  // descriptor 1 does not carry the flag and stays open there.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  argv.push_back(program.data());
  // posix_spawn wants writable char pointers and command is const, so the arguments are copied.
  // The vector is complete before any pointer is taken, since growing it could move the strings.
  std::vector<std::string> args(command.begin() + 1, command.end());
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  int rc = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go, or the read loop would never see the end of the output.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  bool timed_out = false;
  char buffer[4096];
  for (;;) {
    pollfd pfd{fds[0], POLLIN, 0};
    int ready = poll(&pfd, 1, kToolTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timed_out = true;
      break;
    }
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Output beyond the cap of 1048576 bytes is still read but dropped; if reading stopped, the
    // tool would block on a full pipe and not exit.
    if (out.size() < kMostClipboardBytes) {
      out.append(buffer, static_cast<size_t>(n));
      if (out.size() > kMostClipboardBytes) out.resize(kMostClipboardBytes);
    }
  }
  close(fds[0]);
  if (timed_out) kill(child, SIGKILL);
  int status = 0;
  // A killed child is waited for as well, so that it does not remain as a zombie.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// A variable set to the empty string counts as not set.
bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

std::optional<std::string> ClipboardText() {
  // The tests below ask whether there is a result, not whether it has text: an empty string ends
  // the search, while nullopt moves on to the next tool, from Wayland to X if both displays are
  // set.
  if (Set("WAYLAND_DISPLAY")) {
    if (auto text = Capture({"wl-paste", "--no-newline"})) return text;
  }
  if (Set("DISPLAY")) {
    if (auto text = Capture({"xclip", "-selection", "clipboard", "-o"})) return text;
    if (auto text = Capture({"xsel", "--clipboard", "--output"})) return text;
  }
  return std::nullopt;
}

namespace {

// Seconds a window that its process is about to show is waited for.
constexpr auto kWindowWait = std::chrono::seconds(3);
constexpr auto kWindowPoll = std::chrono::milliseconds(50);

// The name as an extended regular expression that matches it and nothing else.
std::string ExactPattern(std::string_view name) {
  // The anchors and escapes make the match exact: "a.b" becomes "^a\.b$", which does not match
  // "axb".
  std::string pattern = "^";
  for (char c : name) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

// The X windows of process pid named name whose title is title.
std::vector<std::string> WindowsOf(const std::string& pid, const ProgramWindow& window) {
  std::vector<std::string> found;
  // With --all a window must match both the process and the name; without it xdotool accepts
  // either one.
  auto listed = Capture(
      {"xdotool", "search", "--all", "--pid", pid, "--classname", ExactPattern(window.name)});
  if (!listed) return found;
  size_t start = 0;
  while (start < listed->size()) {
    size_t end = listed->find('\n', start);
    if (end == std::string::npos) end = listed->size();
    std::string id = listed->substr(start, end - start);
    start = end + 1;
    if (id.empty()) continue;
    auto title = Capture({"xdotool", "getwindowname", id});
    // Removes the one newline that xdotool prints after the title; otherwise no title would
    // compare equal.
    if (title && !title->empty() && title->back() == '\n') title->pop_back();
    if (title && *title == window.title) found.push_back(id);
  }
  return found;
}

}  // namespace

TypingResult TypeIntoWindow(const ProgramWindow& window, const std::vector<std::string>& strokes) {
  TypingResult result;
  if (!Set("DISPLAY")) {
    result.reason = "no X display (DISPLAY is not set)";
    return result;
  }
  if (FindProgram("xdotool").empty()) {
    result.reason = "xdotool is not installed";
    return result;
  }
  if (window.process.empty() || !ProcessRunning(window.process)) {
    result.reason = "the client shows no windows on this desktop (qlmail desktop is not running)";
    return result;
  }
  // The part before the first colon is the process id: "4321:77" gives "4321". Without a colon the
  // whole string is taken.
  std::string pid = window.process.substr(0, window.process.find(':'));
  std::vector<std::string> found;
  auto deadline = std::chrono::steady_clock::now() + kWindowWait;
  for (;;) {
    found = WindowsOf(pid, window);
    // The deadline is checked after a search, so at least one search is made however slow the
    // tools are.
    if (!found.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kWindowPoll);
  }
  // Two matches are refused like none, so that keys never go to a window picked by chance.
  if (found.size() != 1) {
    result.reason = found.empty() ? "the client shows no window titled \"" + window.title + "\""
                                  : "the client shows more than one window " + window.name;
    return result;
  }
  // With no strokes, success means only that exactly one such window was found.
  if (strokes.empty()) {
    result.typed = true;
    return result;
  }
  // --clearmodifiers lifts modifier keys the user is holding, so that a held Shift does not change
  // the strokes.
  std::vector<std::string> command = {"xdotool", "key", "--window", found.front(),
                                      "--clearmodifiers"};
  command.insert(command.end(), strokes.begin(), strokes.end());
  if (!Capture(command)) {
    result.reason = "xdotool could not type into window " + found.front();
    return result;
  }
  result.typed = true;
  return result;
}

}  // namespace quillora::platform
