// qlremove, the application removal program: undoes an installation from its log.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "setup/qlsetup.h"
#include "setup/removal.h"

namespace {

constexpr char kUsage[] =
    "usage: qlremove -n LOG [/s MESSAGEFILE] [/q] [-e MODE -f] [-w PID] [-y]\n"
    "Takes an installation of Quillora back, newest action of its log first. The removal entry\n"
    "of the applications menu (\"Remove ...\") and the \"Uninstall\" key run it with -n.\n"
    "\n"
    "  -n LOG          the installation log: ST5UNST.LOG in the folder installed to, or a\n"
    "                  setup's temporary log; a file that is no installation log is refused\n"
    "  /s MESSAGEFILE  silent: no questions; every message is answered with its default button\n"
    "                  and appended to MESSAGEFILE\n"
    "  /q              status mode: no questions\n"
    "  -e MODE -f      clean up after a setup that did not finish (MODE 3: the user quit,\n"
    "                  2: it stopped after an error, 1: otherwise): what it had begun goes too\n"
    "  -w PID          wait for that process (the setup) to end first\n"
    "  -y              remove shared files no installation counts any more without asking\n"
    "  -f              alone: remove even when no removal entry of this state folder\n"
    "                  ($QUILLORA_HOME) names the log\n"
    "  --help, /?      this text\n"
    "  --version       the version of the removal program\n"
    "\n"
    "Only what the installation itself made is removed: files it wrote in its own folders\n"
    "(the program folder, the Windows and system folders, the applications menu, the MIME\n"
    "folders, ~/.local/bin); any other entry of the log is refused, named and left alone.\n"
    "Links are never followed. The user's settings and mail store stay.\n"
    "Exit status: 0 removed, 1 the log was refused or entries of it were, 2 the user said no.\n";

bool Is(const char* arg, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (std::strcmp(arg, name) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && Is(argv[1], {"--help", "-h", "/?", "-?"})) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && Is(argv[1], {"--version"})) {
    std::printf("qlremove %s\n",
                quillora::setup::VersionText(quillora::setup::BuildVersion()).c_str());
    return 0;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = quillora::setup::ParseRemovalArguments(args, &error);
  if (!options) {
    std::cerr << "qlremove: " << error << "\n"
              << "usage: qlremove -n LOG [/s MESSAGEFILE] [/q] [-e MODE -f] [-w PID] [-y]"
                 " (qlremove --help tells more)\n";
    return 2;
  }
  return quillora::setup::RunRemoval(*options);
}
