// Choosing the engine: QUILLORA_ENGINE, else the terminal engine when standard input is a
// terminal and the scripted engine otherwise.
#include "engine/engine.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "engine/secretary_base.h"
#include "platform/file_lock.h"

namespace quillora::engine {

// Both functions read QUILLORA_ENGINE afresh and apply the same rule, so a program that draws its
// own windows can learn who answers them without creating an engine. A variable that is unset,
// empty or blank leaves the choice to the check on standard input.
bool PersonAnswersInTerminal() {
  const char* value = std::getenv("QUILLORA_ENGINE");
  std::string choice = value ? Trim(value) : "";
  if (choice.empty()) return platform::StandardInputIsTerminal();
  return EqualsNoCase(choice, "tty");
}

std::unique_ptr<Secretary> CreateEngine() {
  const char* value = std::getenv("QUILLORA_ENGINE");
  std::string choice = value ? Trim(value) : "";
  if (EqualsNoCase(choice, "scripted")) return CreateScriptedEngine();
  if (choice.empty() && !platform::StandardInputIsTerminal()) return CreateScriptedEngine();
  // Past this test the choice is "tty", or empty with a terminal on standard input.
  if (!choice.empty() && !EqualsNoCase(choice, "tty")) {
    std::fprintf(stderr,
                 "quillora: QUILLORA_ENGINE=%s is not an engine (tty, scripted); using the "
                 "scripted engine\n",
                 choice.c_str());
    return CreateScriptedEngine();
  }
  // A null result falls through to the scripted engine.
  if (auto tty = CreateTtyEngine()) return tty;
  std::fprintf(stderr, "quillora: no terminal for the persona; using the scripted engine\n");
  return CreateScriptedEngine();
}

}  // namespace quillora::engine
