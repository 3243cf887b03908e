// The client's windows on the desktop: a program that draws every open explorer and item window
// of a profile as a window of the X desktop, for as long as it runs.
#pragma once

#include <iosfwd>
#include <string_view>

namespace quillora::pim {

/// Draws the open windows of the profile's client on the X display (DISPLAY), following them as
/// they open, switch folder and close, until a termination signal arrives or the display goes.
/// Each key typed into one of them is written to out as one line: the window's desktop name,
/// a tab, its title, a tab and the key in xdotool's form. A window the user closes on the desktop
/// closes in the client. Gives 0 at its end, 1 with one line on err when there is no display or
/// another program draws this profile's windows already.
int RunDesktop(std::string_view profile, std::ostream& out, std::ostream& err);

}  // namespace quillora::pim
