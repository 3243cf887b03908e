// The options a person types at the assistant's command line: usage, version and the script
// check. Any other command line goes to Main whole, as the desktop and the scripts pass it.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "host/outlook_quillora.h"
#include "platform/files.h"

namespace quillora::host {
namespace {

// Answers the help, version and script-check options itself and hands anything else back to the
// caller as an empty optional. A check runs in two passes: it first gathers the labels written by
// the named scripts and by the other scripts under their root folders, then judges each named
// script against that one set. The passes cannot be joined, since a step may be reached only
// through a script read later. Findings and the summary go to standard output, complaints to
// standard error, and the outcome is carried in the exit status.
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
    "Failures (a program that cannot be started, a document that cannot be opened, an unknown\n"
    "function, a script that cannot be run) are logged, with the script and the step, in\n"
    "$QUILLORA_HOME/failures.log (the older lines in failures.log.1), whatever the trace.\n"
    "\n"
    "Settings (import a .reg file with regedit /S to set them): \"General\"/\"RootPath\" is the\n"
    "folder of the scripts (Outlook\\StartUp.qls, Outlook\\NewMail.QLS, ...); "
    "\"General\"/\"FullName\"\n"
    "and \"YourName\" name you. \"Client\"/\"Printer\" is the command that prints (the file is\n"
    "its last argument; without it lp, else lpr): an item prints as plain text, its header lines\n"
    "(From, Sent, To, Subject and the attachments' names for a mail) and then its body; files and\n"
    "attachments print as they are. Help pages: Help\\Quilsa.htm and Help\\Scripts.htm under the "
    "root\n"
    "path; docs/ in the source tree.\n";

// The scripts of the root folder a script lies in (the folder above its Outlook, Menu,
// Scripts, Schedule or Random folder): the menu scripts switch event scripts to other steps.
std::vector<std::string> ScriptsOfItsRoot(const std::string& script) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code error;
  // Made absolute so that a bare file name still shows its folder: NewMail.QLS checked from inside
  // Outlook gives a folder named Outlook. If that fails the path is empty, and the name test below
  // returns an empty list.
  fs::path folder = fs::absolute(platform::HostPath(script), error).parent_path();
  std::string name = LCase(folder.filename().string());
  if (name != "outlook" && name != "menu" && name != "scripts" && name != "schedule" &&
      name != "random") {
    return found;
  }
  fs::path root = folder.parent_path();
  int seen = 0;
  // A root that cannot be opened sets the error at once, so the loop never starts. The counter
  // takes in folders and files of other kinds too, so at most 9999 entries are looked at.
  for (auto it = fs::recursive_directory_iterator(
           root, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator() && ++seen < 10000; it.increment(error)) {
    // Entries directly in the root have depth 0. A folder at depth 5 is seen but not entered, so a
    // script is found at most five folders below the root.
    if (it.depth() > 4) it.disable_recursion_pending();
    if (it->is_regular_file(error) && LCase(it->path().extension().string()) == ".qls") {
      found.push_back(it->path().string());
    }
  }
  return found;
}

// Returns the exit status: 0 when nothing was found, 1 when a script has findings, 2 when no
// script was named or one could not be read.
int Check(const std::vector<std::string>& scripts) {
  if (scripts.empty()) {
    std::fprintf(stderr, "quilsa: --check needs at least one script\n");
    return 2;
  }
  // A step another script switches to (by writing its label as a branch) is reached: the
  // scripts named, and the others of the root folder they lie in.
  std::set<std::string> written;
  std::set<std::string> roots_read;
  for (const auto& script : scripts) {
    written.merge(LabelsWrittenBy(script));
    for (const auto& other : ScriptsOfItsRoot(script)) {
      // Scripts of the same root give the same list again; the set of paths keeps each file from
      // being read twice for it.
      if (roots_read.insert(other).second) written.merge(LabelsWrittenBy(other));
    }
  }
  int status = 0;
  size_t faults = 0;
  for (const auto& script : scripts) {
    auto findings = CheckScript(script, written);
    if (!findings) {
      std::fprintf(stderr, "quilsa: cannot read %s\n", script.c_str());
      // An unreadable script does not stop the run; the remaining ones are still checked and their
      // findings printed.
      status = 2;
      continue;
    }
    for (const auto& finding : *findings) std::printf("%s\n", finding.c_str());
    faults += findings->size();
    // Only a status of 0 is raised to 1, so findings in a later script never hide an earlier 2.
    if (!findings->empty() && status == 0) status = 1;
  }
  if (status == 0) {
    std::printf("%zu %s, no faults\n", scripts.size(), scripts.size() == 1 ? "script" : "scripts");
  } else if (faults > 0) {
    // The script count includes unreadable ones: three scripts, one unreadable and one with two
    // findings, print "3 scripts, 2 faults" and give 2. With no findings at all, an unreadable
    // script leaves only its line on standard error.
    std::printf("%zu %s, %zu %s\n", scripts.size(), scripts.size() == 1 ? "script" : "scripts",
                faults, faults == 1 ? "fault" : "faults");
  }
  return status;
}

}  // namespace

// An empty result means that the arguments are not an option handled here; a number is the exit
// status of one that was.
std::optional<int> RunProgramOption(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  const std::string& first = args[0];
  // Taken as an option only when it stands alone: "--help me" gets an empty result, like ordinary
  // words.
  if (args.size() == 1 && (first == "--help" || first == "-h" || first == "/?")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() == 1 && first == "--version") {
    std::printf("quilsa %s\n", QUILLORA_VERSION);
    return 0;
  }
  // No count is tested here, so a lone "--check" reaches Check with an empty list and ends with 2.
  if (first == "--check") return Check({args.begin() + 1, args.end()});
  return std::nullopt;
}

}  // namespace quillora::host
