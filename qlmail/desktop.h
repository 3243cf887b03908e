// `qlmail desktop`: the client's windows drawn on the desktop by the windows module, loaded
// only when this subcommand runs.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace quillora::qlmail {

struct DesktopOptions {
  bool quiet = false;         // the keys typed are not written
  std::string while_running;  // a process token: the run ends once that process has
};

/// Shows the explorers and item windows of the profile's client on the X display (DISPLAY),
/// following them as they open, switch folder and close, until a termination signal arrives or
/// the display goes (or the process options.while_running names has ended). Each key typed into one
/// of them is written to out as one line: the window's desktop name, a tab, its title, a tab and
/// the key in xdotool's form. Gives 0 at its end; 1 with one line on err when the module does not
/// load, there is no display, or another program draws this profile's windows already.
int RunDesktop(std::string_view profile, const DesktopOptions& options, std::ostream& out,
               std::ostream& err);

}  // namespace quillora::qlmail
