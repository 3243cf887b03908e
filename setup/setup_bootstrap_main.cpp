// setup, the bootstrap in the distribution folder: starts the installer.
#include <iostream>
#include <string>
#include <vector>

#include "setup/bootstrap.h"

int main(int argc, char** argv) {
  std::string error;
  int status = quillora::setup::RunBootstrap(std::vector<std::string>(argv + 1, argv + argc), &error);
  if (!error.empty()) std::cerr << "setup: " << error << "\n";
  return status;
}
