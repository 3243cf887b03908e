// qlremove, the application removal program: undoes an installation from its log.
#include <iostream>
#include <string>
#include <vector>

#include "setup/removal.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = quillora::setup::ParseRemovalArguments(args, &error);
  if (!options) {
    std::cerr << "qlremove: " << error << "\n"
              << "usage: qlremove -n \"LOG\" [/s \"MESSAGEFILE\"] [/q] [-e MODE -f] [-w PID] [-y]\n";
    return 2;
  }
  return quillora::setup::RunRemoval(*options);
}
