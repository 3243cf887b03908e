// The desktop: the clipboard's text, read through the desktop's own clipboard tools.
#pragma once

#include <optional>
#include <string>

namespace quillora::platform {

/// The text on the clipboard: through `wl-paste` on a Wayland desktop, else `xclip` (or `xsel`)
/// on an X desktop. nullopt when there is no desktop, no tool, or the tool fails (an empty
/// clipboard gives ""). At most 1 MiB is read.
std::optional<std::string> ClipboardText();

}  // namespace quillora::platform
