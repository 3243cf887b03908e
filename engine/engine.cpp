// Choosing the engine: QUILLORA_ENGINE, else the desktop engine when a display is reachable, the
// terminal engine when standard input is a terminal and the scripted engine otherwise.
#include "engine/engine.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "engine/secretary_base.h"
#include "platform/file_lock.h"

namespace quillora::engine {
namespace {

std::string Chosen() {
  const char* value = std::getenv("QUILLORA_ENGINE");
  return value ? Trim(value) : "";
}

bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// The engines after the desktop: the terminal's when standard input is one, else the scripted.
std::unique_ptr<Secretary> TerminalOrScripted(bool say) {
  if (platform::StandardInputIsTerminal()) {
    if (auto tty = CreateTtyEngine()) return tty;
    if (say) {
      std::fprintf(stderr, "quillora: no terminal for the persona; using the scripted engine\n");
    }
  }
  return CreateScriptedEngine();
}

}  // namespace

bool PersonAnswersInTerminal() {
  std::string choice = Chosen();
  // The installer's dialogs have no desktop windows: with the desktop engine chosen they are
  // drawn in the terminal when there is one, as with no choice.
  if (choice.empty() || EqualsNoCase(choice, "desktop")) {
    return platform::StandardInputIsTerminal();
  }
  return EqualsNoCase(choice, "tty");
}

std::unique_ptr<Secretary> CreateEngine() {
  std::string choice = Chosen();
  if (EqualsNoCase(choice, "scripted")) return CreateScriptedEngine();
  if (EqualsNoCase(choice, "tty")) {
    if (auto tty = CreateTtyEngine()) return tty;
    std::fprintf(stderr, "quillora: no terminal for the persona; using the scripted engine\n");
    return CreateScriptedEngine();
  }
  bool asked = EqualsNoCase(choice, "desktop");
  if (!choice.empty() && !asked) {
    std::fprintf(stderr,
                 "quillora: QUILLORA_ENGINE=%s is not an engine (desktop, tty, scripted); using "
                 "the scripted engine\n",
                 choice.c_str());
    return CreateScriptedEngine();
  }
  if (asked || DisplayNamed()) {
    std::string why;
    if (auto desktop = CreateDesktopEngine(&why)) return desktop;
    if (asked) {
      bool terminal = platform::StandardInputIsTerminal();
      std::fprintf(stderr,
                   "quillora: the desktop engine cannot be used (%s); using the %s engine\n",
                   why.c_str(), terminal ? "terminal" : "scripted");
    }
  }
  return TerminalOrScripted(!asked);
}

}  // namespace quillora::engine
