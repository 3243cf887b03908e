// The desktop engine's function table: what the separately loaded module (GTK 3, the desktop's
// sound, speech, notification and status-area services) does for the engine, over plain data.
//
// The module is built from engine/desktop/ and loaded by desktop_engine.cpp only when the
// desktop engine is chosen, so that script mode and the terminal engine never map the toolkit.
// The module draws on a thread of its own; every function here may be called from the program's
// thread, returns without throwing, and reports a display that went away by its result.
#pragma once

#include <string>
#include <vector>

#include "engine/secretary_base.h"

namespace quillora::engine {

/// Raised whenever the table or the data it takes changes, so that a stale module is refused.
constexpr int kDesktopModuleVersion = 1;
/// The module's file name in each module folder.
constexpr const char* kDesktopModuleFile = "libquillora_desktopengine.so";

struct DesktopSession;

/// What the module needs to know when it opens the display.
struct DesktopOptions {
  std::string name;            // the persona's name: window titles, the status-area entry
  std::string picture_folder;  // the persona's frames (see engine/desktop/persona_art.h)
  std::string icon_file;       // the quill icon, for notifications and the status area
  bool speak = false;          // messages are spoken aloud as they are shown
  bool hidden = false;         // the user keeps the persona out of sight
  /// Polled while a window is up: true when the program is asked to end.
  bool (*stop_requested)() = nullptr;
  /// Called (on the module's thread) when the user picks Quit in the status-area menu.
  void (*quit)() = nullptr;
};

/// Where a window's wait ends: the seconds a window that does not wait for an answer stays up,
/// in real time (the program clock's scale already applied).
struct DesktopApi {
  int version;
  /// Opens the display and starts the module's thread. Null, with why in *error, when there
  /// is no display to be had.
  DesktopSession* (*open)(const DesktopOptions& options, std::string* error) noexcept;
  /// Shows the persona with the window and waits for its answer (a window that does not wait
  /// stays up real_wait seconds). False when the display went away; *answer is then untouched.
  bool (*present)(DesktopSession* session, const View& view, double real_wait,
                  Answer* answer) noexcept;
  /// Shows the message and returns at once; false when the display went away.
  bool (*announce)(DesktopSession* session, const View& view) noexcept;
  /// Takes the balloon away; the persona stays, idle, while resident, else it goes too.
  bool (*conceal)(DesktopSession* session, bool resident) noexcept;
  /// The click on the idle persona not yet reported (kReplyLeftClick, kReplyRightClick), each
  /// given once, else kReplyNone; -1 when the display went away. resident says whether the
  /// idle persona is to be on the desktop.
  int (*poll_click)(DesktopSession* session, bool resident) noexcept;
  /// The problems met since the last call, one line each (the display lost, a picture or a
  /// sound that did not load).
  void (*take_problems)(DesktopSession* session, std::vector<std::string>* lines) noexcept;
  /// Closes the windows and the display; a session whose display went away is left to the
  /// end of the process.
  void (*close)(DesktopSession* session) noexcept;
};

}  // namespace quillora::engine
