// The options a person types at the assistant's command line: usage, version and the script
// check. Any other command line goes to Main whole, as the desktop and the scripts pass it.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "host/outlook_quillora.h"

namespace quillora::host {
namespace {

// Options are recognised by the first argument, and the result is an optional exit status: a
// number means the option was carried out here, nullopt means the arguments are not an option and
// the caller goes on with them. The script check makes two passes over its scripts, first
// collecting the labels they write, then checking each one against that shared set. Findings and
// usage go to standard output, while errors go to standard error.
constexpr const char* kUsage =
    "Usage: quilsa [SCRIPT.QLS | FILE | WORD]\n"
    "       quilsa --check SCRIPT.QLS...\n"
    "       quilsa --help | --version\n"
    "\n"
    "The whole command line is taken as one text, as the desktop passes it:\n"
    "  (nothing)        full watch mode: watch the mail client, the clock and the persona and\n"
    "                   run the event scripts under the root path; ends when a script runs GoHome\n"
    "  SCRIPT.QLS       run that one script from its [Init] step, then end\n"
    "  C:\\path\\FILE     hand the file to the persona (a POSIX path to a file does the same)\n"
    "  any other words  bare watch mode: watch the clock and the persona, not the mail client\n"
    "\n"
    "  --check SCRIPT...  report labels no step has, steps no label reaches, unknown function\n"
    "                     names, keys a step cannot have and placeholders nothing fills; exit 0\n"
    "                     only when every script is clean (a step that one of the scripts\n"
    "                     switches to with WriteProfile counts as reached)\n"
    "\n"
    "Environment:\n"
    "  QUILLORA_HOME        folder of the per-user state (default ~/.local/share/quillora)\n"
    "  QUILLORA_ENGINE      tty (the persona in this terminal) or scripted\n"
    "  QUILLORA_ANSWERS     answers for the scripted engine, one a line\n"
    "  QUILLORA_TRANSCRIPT  where the scripted engine writes every window\n"
    "  QUILLORA_CLOCK       START[,SCALE]: the program clock's start and speed\n"
    "  QUILLORA_OPENER      the command documents and addresses are opened with\n"
    "  QUILLORA_TRACE       a file the assistant writes what it did to, step by step\n"
    "  QUILLORA_STRICT      when set, a script that cannot be run is reported on standard error\n"
    "                       with exit status 1 even when standard error is not a terminal\n"
    "\n"
    "Settings (import a .reg file with regedit /S to set them): \"General\"/\"RootPath\" is the\n"
    "folder of the scripts (Outlook\\StartUp.qls, Outlook\\NewMail.QLS, ...); "
    "\"General\"/\"FullName\"\n"
    "and \"YourName\" name you. Help pages: Help\\Quilsa.htm and Help\\Scripts.htm under the root\n"
    "path; docs/ in the source tree.\n";

// Returns 0 when no script has findings, 1 when at least one has, and 2 when no script was given
// or one could not be read.
int Check(const std::vector<std::string>& scripts) {
  if (scripts.empty()) {
    std::fprintf(stderr, "quilsa: --check needs at least one script\n");
    return 2;
  }
  // A step another script switches to (by writing its label as a branch) is reached.
  std::set<std::string> written;
  // This pass must finish before any script is checked: if the second script writes a label of the
  // first, checking the first too early would report that step as unreached.
  for (const auto& script : scripts) written.merge(LabelsWrittenBy(script));
  int status = 0;
  for (const auto& script : scripts) {
    auto findings = CheckScript(script, written);
    if (!findings) {
      std::fprintf(stderr, "quilsa: cannot read %s\n", script.c_str());
      status = 2;
      // An unreadable script does not end the run, so the remaining ones still get their findings
      // printed.
      continue;
    }
    for (const auto& finding : *findings) std::printf("%s\n", finding.c_str());
    // 1 never replaces 2: a clean script, an unreadable one and one with findings give 0, 2 and
    // still 2.
    if (!findings->empty() && status == 0) status = 1;
  }
  return status;
}

}  // namespace

// The arguments must come without the program name, since args[0] is compared with the options.
std::optional<int> RunProgramOption(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  const std::string& first = args[0];
  // The size test lets "--help" followed by another word fall through to nullopt.
  if (args.size() == 1 && (first == "--help" || first == "-h" || first == "/?")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() == 1 && first == "--version") {
    std::printf("quilsa %s\n", QUILLORA_VERSION);
    return 0;
  }
  // With "--check" alone the range is empty, and Check answers with its error and 2.
  if (first == "--check") return Check({args.begin() + 1, args.end()});
  return std::nullopt;
}

}  // namespace quillora::host
