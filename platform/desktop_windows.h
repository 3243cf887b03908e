// Windows of this process on the X desktop: opened, titled and closed by name, with the keys
// typed into them and the closings asked for by the user read back as events.
//
// Each window carries its name as the instance part of its class ("qlmail-window-17"), this
// process's id as its _NET_WM_PID, and its title as its name, so that another program finds
// one window by process and name together, never by title alone.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quillora::platform {

/// The class that every window made here carries besides its own name.
inline constexpr const char* kDesktopWindowClass = "Quillora";

class DesktopWindows {
 public:
  /// Connects to the X display that DISPLAY names. nullptr when there is none; error then
  /// says why.
  static std::unique_ptr<DesktopWindows> Connect(std::string& error);
  ~DesktopWindows();
  DesktopWindows(const DesktopWindows&) = delete;
  DesktopWindows& operator=(const DesktopWindows&) = delete;

  /// Shows the window called name with this title and these lines of text, opening it when
  /// it is not open yet.
  void Show(const std::string& name, const std::string& title,
            const std::vector<std::string>& lines);
  /// Closes the window called name (nothing when there is none).
  void Remove(const std::string& name);
  /// The names of the windows open now.
  std::vector<std::string> Names() const;

  struct Event {
    enum Kind { kKey, kClosed } kind = kKey;
    std::string name;  // the window's name
    std::string key;   // for kKey: the key in xdotool's form ("a", "ctrl+s", "Return")
  };
  /// Waits at most timeout_ms for something to happen and gives what did: keys typed into
  /// one of the windows, and windows the user asked to close (they stay open until Remove).
  /// Empty when nothing happened in time or the display has gone (see Connected).
  std::vector<Event> Wait(int timeout_ms);
  /// False once the connection to the display is lost.
  bool Connected() const;

  struct State;

 private:
  explicit DesktopWindows(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quillora::platform
