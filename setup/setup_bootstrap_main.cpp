// setup, the bootstrap in the distribution folder: starts the installer.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "setup/bootstrap.h"
#include "setup/qlsetup.h"

namespace {

// Answers the requests that merely print something (help, version, installed folder) and hands
// other command lines to RunBootstrap, whose result becomes the exit status. Results go to
// standard output and errors to standard error, so a script can capture the folder on its own.
constexpr char kUsage[] =
    "usage: setup [/s MESSAGEFILE | /q STATUSFILE]\n"
    "Installs Quillora from this distribution folder: the programs and scripts go to the\n"
    "folder chosen (~/.local/share/programs/Quillora unless told), the shortcuts and a\n"
    "\"Remove ...\" entry to the applications menu, quilsa and qlmail to ~/.local/bin, and the\n"
    "state (settings, mail) stays in $QUILLORA_HOME (~/.local/share/quillora by default).\n"
    "Setup asks in the terminal; without one it takes the answers from QUILLORA_ANSWERS.\n"
    "\n"
    "  /s MESSAGEFILE  silent: no dialogs; every message is answered with its default button\n"
    "                  and appended to MESSAGEFILE (-s is the same)\n"
    "  /q STATUSFILE   status: no dialogs; STATUSFILE is written at the end with SUCCESS or\n"
    "                  FAILED and what was said (-q is the same)\n"
    "  --print-root    print the folder the product is installed in (exit status 1 when it is\n"
    "                  not installed)\n"
    "  --help, /?      this text\n"
    "  --version       the version of this distribution\n"
    "\n"
    "Only one setup or removal runs at a time for a state folder. Ctrl-C stops setup and takes\n"
    "back what it had done. To remove the installation: the \"Remove ...\" menu entry, or\n"
    "$QUILLORA_HOME/windows/qlremove -n ROOT/ST5UNST.LOG.\n"
    "Exit status: 0 installed, 2 setup could not start, 3 the user quit, 4 stopped after an\n"
    "error, 5 failed.\n";

// Compares whole arguments with case respected, so "--Help" is no match and goes on to
// RunBootstrap.
bool Is(const char* arg, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (std::strcmp(arg, name) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // The printing options count when they are the sole argument; "--help" beside another argument
  // is left to RunBootstrap.
  if (argc == 2 && Is(argv[1], {"--help", "-h", "/?", "-?"})) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && Is(argv[1], {"--version"})) {
    std::printf("setup %s\n",
                quillora::setup::VersionText(quillora::setup::BuildVersion()).c_str());
    return 0;
  }
  if (argc == 2 && Is(argv[1], {"--print-root"})) {
    std::string root = quillora::setup::InstalledRoot();
    // An empty root means not installed. Nothing is printed to standard output then, so a caller
    // must check for status 1 before using the text.
    if (root.empty()) {
      std::cerr << "setup: Quillora is not installed for this state folder\n";
      return 1;
    }
    std::printf("%s\n", root.c_str());
    return 0;
  }
  std::string error;
  int status =
      quillora::setup::RunBootstrap(std::vector<std::string>(argv + 1, argv + argc), &error);
  // The error text decides whether a line is printed, not the status: a run can fail without
  // adding a message here, and the status is returned unchanged either way.
  if (!error.empty()) std::cerr << "setup: " << error << "\n";
  return status;
}
