// Opening the controlling terminal for ncurses.
#include "engine/terminal.h"

#include <clocale>

namespace quillora::engine {

// Gives newterm its own write and read streams on the terminal device, so redirected standard
// input or output does not matter.
std::optional<TerminalScreen> OpenTerminalScreen() {
  FILE* out = std::fopen("/dev/tty", "w");
  FILE* in = out ? std::fopen("/dev/tty", "r") : nullptr;
  if (!in) {
    if (out) std::fclose(out);
    return std::nullopt;
  }
  // Must precede newterm, since ncurses takes its character encoding from the locale.
  std::setlocale(LC_CTYPE, "");
  SCREEN* screen = newterm(nullptr, out, in);
  if (!screen) {
    std::fclose(in);
    std::fclose(out);
    return std::nullopt;
  }
  set_term(screen);
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  return TerminalScreen{screen, in, out};
}

}  // namespace quillora::engine
