// The assistant program: the command line, taken as one text, goes to Main.
#include <string>

#include "host/outlook_quillora.h"
#include "platform/registry_hive.h"

int main(int argc, char** argv) {
  // Every run needs the settings store; a registry database that cannot be opened has been
  // named on standard error by then, and nothing else is touched.
  if (!quillora::platform::RegistryHive::Default()) return 2;
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  return quillora::host::Main(command_line);
}
