// The document opener's program: the command line, taken as one text, is the document.
#include <cstdio>
#include <string>

#include "open/opener.h"
#include "platform/registry_hive.h"

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  if (command_line == "--help") {
    std::fputs(quillora::open::Usage().c_str(), stdout);
    return 0;
  }
  if (command_line == "--version") {
    std::printf("open %s\n", QUILLORA_VERSION);
    return 0;
  }
  // Every run needs the settings store; a registry database that cannot be opened has been
  // named on standard error by then, and nothing else is touched.
  if (!quillora::platform::RegistryHive::Default()) return 2;
  std::string problem = quillora::open::OpenDocument(command_line);
  if (problem.empty()) return 0;
  std::fprintf(stderr, "open: %s\n", problem.c_str());
  return 1;
}
