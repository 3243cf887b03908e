// The document opener.
#include "open/opener.h"

#include "platform/files.h"
#include "platform/shell.h"

namespace quillora::open {

std::string OpenDocument(std::string_view command_line) {
  if (command_line.empty()) return "no document named (open --help shows the usage)";
  // The associated program inherits this working folder, as it would from the shell's open.
  platform::SetCurrentFolder(platform::HostPath("C:\\"));
  // Looked at from there, as the opener will look at it.
  bool exists = platform::IsAddress(command_line) || platform::FileExists(command_line) ||
                platform::FolderExists(command_line);
  bool started = platform::ShellOpen(command_line, "Open", platform::kNormalWindow);
  if (!started) return "cannot start the opener for " + std::string(command_line);
  if (!exists) return "no such document: " + std::string(command_line);
  return "";
}

std::string Usage() {
  return "Usage: open DOCUMENT\n"
         "       open --help | --version\n"
         "\n"
         "Opens DOCUMENT (a Windows-style path such as C:\\Letters\\note.doc, a POSIX path or an\n"
         "address) with the program the desktop associates with it, started in the folder C:\\.\n"
         "The whole command line is the document: blanks and quotes are kept as they are.\n"
         "QUILLORA_OPENER names the opener (default xdg-open). The exit status is 1 when the\n"
         "document cannot be opened.\n";
}

}  // namespace quillora::open
