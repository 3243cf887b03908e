// The controlling terminal as an ncurses screen, shared by everything that draws in it.
#pragma once

#include <curses.h>

#include <cstdio>
#include <optional>

namespace quillora::engine {

struct TerminalScreen {
  SCREEN* screen = nullptr;
  FILE* in = nullptr;
  FILE* out = nullptr;
};

/// Opens /dev/tty as a new ncurses screen and makes it current: the locale's characters, keys
/// read one at a time without echo, the keypad's keys decoded. nullopt when there is no
/// terminal or ncurses cannot use it (nothing is left open then).
std::optional<TerminalScreen> OpenTerminalScreen();

}  // namespace quillora::engine
