// qlsetup, the installer: started by the bootstrap with its command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "setup/qlsetup.h"

namespace {

// Answers a lone help or version switch itself and hands anything else to RunSetup, whose result
// becomes the exit status. Before that, main joins the separate arguments into one text, because
// RunSetup takes a single line and the bounds between tokens would otherwise be lost. This text is
// printed to stdout for the help switches.
constexpr char kUsage[] =
    "usage: qlsetup [/s MESSAGEFILE] [/q STATUSFILE] SOURCE TEMPLOG REMOVER\n"
    "The installer of Quillora. A user runs `setup` in the distribution folder, which starts\n"
    "this program from a private temporary copy with the three paths filled in.\n"
    "\n"
    "  /s MESSAGEFILE  silent: no dialogs; every message is answered with its default button\n"
    "                  and appended to MESSAGEFILE (-s is the same)\n"
    "  /q STATUSFILE   status: no dialogs; the messages are gathered and STATUSFILE is written\n"
    "                  at the end with SUCCESS or FAILED and what was said (-q is the same)\n"
    "  SOURCE          the distribution folder, the one that holds SETUP.LST\n"
    "  TEMPLOG         the temporary installation log, kept until it moves to the root folder\n"
    "  REMOVER         the removal program registered for the installation (qlremove)\n"
    "  --help, /?      this text\n"
    "  --version       the version of the installer\n"
    "\n"
    "Paths may be written as Windows paths (Z:\\tmp\\dist, Z: being /) or as POSIX paths.\n"
    "Without arguments it makes a test run from its own folder: no log and no removal entry.\n"
    "Exit status: 0 installed, 3 the user quit, 4 stopped after an error, 5 failed.\n";

// Compares whole strings and minds case, so "-H" is not taken for "-h".
bool Is(const char* arg, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (std::strcmp(arg, name) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Only a switch that stands alone counts; beside other arguments "--help" goes on to RunSetup
  // like the rest.
  if (argc == 2 && Is(argv[1], {"--help", "-h", "/?", "-?"})) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && Is(argv[1], {"--version"})) {
    std::printf("qlsetup %s\n",
                quillora::setup::VersionText(quillora::setup::BuildVersion()).c_str());
    return 0;
  }
  // The command line as one text, as the installer reads it: an argument that holds a blank,
  // "-" or "/" is given back its quotes, so that it stays one token.
  std::string line;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!line.empty()) line += " ";
    // A two-character switch stays bare while a POSIX path gets quotes: /s /tmp/m.txt becomes /s
    // "/tmp/m.txt".
    bool switch_itself = arg.size() == 2 && (arg[0] == '-' || arg[0] == '/');
    line +=
        !switch_itself && arg.find_first_of(" -/") != std::string::npos ? "\"" + arg + "\"" : arg;
  }
  // Without arguments the loop adds nothing and RunSetup gets an empty line.
  return quillora::setup::RunSetup(line);
}
