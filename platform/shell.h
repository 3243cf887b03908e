// Shell open and program start: documents, folders and addresses handed to the desktop's
// opener, and programs started directly with a window style.
//
// Nothing here goes through a command shell: a path, an address or an argument is one argument
// of the started program, whatever characters it holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::platform {

/// Window styles of program starts and shell opens.
enum WindowStyle : int { kNormalWindow = 1, kMinimizedWindow = 2, kMaximizedWindow = 3 };

/// Opens a document, folder or address with its associated program: the command in
/// QUILLORA_OPENER (split into words; the target is added as the last argument), else
/// "xdg-open". verb is "Open" or "New" (a template opened to make a new document). Returns
/// false when the opener cannot be started; does not wait for it to end.
bool ShellOpen(std::string_view target, std::string_view verb = "Open",
               int window_style = kNormalWindow);

/// Starts a program with its arguments (no shell). The program name is resolved as the
/// platform resolves programs: a path (Windows-style or POSIX) is mapped, letter case ignored,
/// an ".exe" or ".bat" ending optional; a bare name is looked up in extra_folders first, then
/// on PATH. With wait, returns the exit status once it ends; otherwise its process id.
/// nullopt when it cannot be started.
std::optional<int> StartProgram(std::string_view program, const std::vector<std::string>& args,
                                int window_style = kNormalWindow, bool wait = false,
                                const std::vector<std::string>& extra_folders = {});
/// Runs a program with its arguments (no shell; a name without "/" is searched on PATH), its
/// standard input the given bytes and its output and errors this process's, and waits for its
/// end. The exit status (128 + the signal number when a signal ended it); nullopt, with error
/// the system's reason, when it cannot be started. When it stops reading before the input's end,
/// error says so and the status is still returned.
std::optional<int> RunWithInput(const std::string& program, const std::vector<std::string>& args,
                                std::string_view input, std::string& error);
/// True for a web or mail address ("http://...", "mailto:..."): a scheme of two or more
/// letters, digits, "+", "-" or "." before the first ":"; "C:\..." is a path, not an address.
bool IsAddress(std::string_view target);

/// How a file handed to the printer fared.
enum class PrintOutcome { kPrinted, kNoPrinter, kFailed };
/// Prints a file (a host path) and waits until the print command has it (at most
/// timeout_seconds). The command is the setting "Client"/"Printer" when it is set (split into
/// words; the file is added as the last argument), else lp, else lpr. kNoPrinter when there is
/// no such command; kFailed when it cannot be started, refuses the file or does not end in time.
PrintOutcome PrintFile(const std::string& host_file, int timeout_seconds = 60);

/// The host path StartProgram would run for a program name, or "" when none is found.
std::string FindProgram(std::string_view program,
                        const std::vector<std::string>& extra_folders = {});

}  // namespace quillora::platform
