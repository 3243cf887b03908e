// Running programs from tests.
#include "support/programs.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

namespace quillora::support {
namespace {

// Runs commands through the shell: RunProgram quotes each word by way of CommandLine, and both
// RunShell and RunForOutput reduce the raw wait status to an exit code, or -1, here.
int ExitStatus(int wait_status) {
  if (wait_status == -1 || !WIFEXITED(wait_status)) return -1;
  return WEXITSTATUS(wait_status);
}

}  // namespace

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new one opened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = ShellQuote(program);
  for (const auto& arg : args) line += " " + ShellQuote(arg);
  return line;
}

int RunShell(const std::string& command) { return ExitStatus(std::system(command.c_str())); }

int RunProgram(const std::string& program, const std::vector<std::string>& args) {
  return RunShell(CommandLine(program, args));
}

Output RunForOutput(const std::string& command) {
  Output out;
  FILE* pipe = popen(command.c_str(), "r");
  // The status is still -1 here.
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.text.append(buffer, n);
  // Called after reading to the end, as pclose waits for the command to finish.
  out.status = ExitStatus(pclose(pipe));
  return out;
}

}  // namespace quillora::support
