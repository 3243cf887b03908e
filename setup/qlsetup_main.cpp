// qlsetup, the installer: started by the bootstrap with its command line.
#include <string>

#include "setup/qlsetup.h"

int main(int argc, char** argv) {
  // The command line as one text, as the installer reads it: an argument that holds a blank,
  // "-" or "/" is given back its quotes, so that it stays one token.
  std::string line;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!line.empty()) line += " ";
    bool switch_itself = arg.size() == 2 && (arg[0] == '-' || arg[0] == '/');
    line += !switch_itself && arg.find_first_of(" -/") != std::string::npos ? "\"" + arg + "\"" : arg;
  }
  return quillora::setup::RunSetup(line);
}
