// The assistant program: the options a person types are handled first; any other command line,
// taken as one text, goes to Main.
#include <string>
#include <vector>

#include "host/outlook_quillora.h"
#include "platform/registry_hive.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (auto status = quillora::host::RunProgramOption(args)) return *status;
  // Every run needs the settings store; a registry database that cannot be opened has been
  // named on standard error by then, and nothing else is touched.
  if (!quillora::platform::RegistryHive::Default()) return 2;
  std::string command_line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) command_line += ' ';
    command_line += args[i];
  }
  return quillora::host::Main(command_line);
}
