// The desktop: the clipboard's text, read through the desktop's own clipboard tools, and key
// strokes typed into one named window through xdotool.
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
/// Types key strokes into the desktop window whose title is exactly title, through xdotool on an
/// X desktop. Each stroke is a key with its modifiers in xdotool's form ("ctrl+s", "Return",
/// "a", "U20AC"). The strokes are sent to that window alone, never to whichever window has the
/// focus. Nothing is typed, and the reason says why, without a display, without xdotool, when
/// no window has that title, or when xdotool fails.
TypingResult TypeIntoWindow(std::string_view title, const std::vector<std::string>& strokes);

}  // namespace quillora::platform
