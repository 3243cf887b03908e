// The desktop: the clipboard's text, read through the desktop's own clipboard tools, and key
// strokes typed into one window of another program through xdotool.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::platform {

/// The text on the clipboard: through `wl-paste` on a Wayland desktop, else `xclip` (or `xsel`)
/// on an X desktop. nullopt when there is no desktop, no tool, or the tool fails (an empty
/// clipboard gives ""). At most 1 MiB is read.
std::optional<std::string> ClipboardText();

/// What typing into a window came to: typed, or why not.
struct TypingResult {
  bool typed = false;
  std::string reason;  // why nothing was typed ("" when typed)
};
/// A window of another program, found by the process that draws it and the name that process
/// gives it (the instance part of its X class), never by its title alone.
struct ProgramWindow {
  std::string process;  // the drawing process's token (ProcessToken)
  std::string name;     // the window's name within that process
  std::string title;    // the title it must have
};
/// Types key strokes into that window through xdotool on an X desktop. Each stroke is a key
/// with its modifiers in xdotool's form ("ctrl+s", "Return", "a", "U20AC"). The strokes are sent
/// to that window alone, never to whichever window has the focus nor to another window with the
/// same title. A window its process is about to show is waited for a few seconds. Nothing is
/// typed, and the reason says why, without a display, without xdotool, when the process does not
/// run, when it shows no such window with that title, or when xdotool fails.
TypingResult TypeIntoWindow(const ProgramWindow& window, const std::vector<std::string>& strokes);

}  // namespace quillora::platform
