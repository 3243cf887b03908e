// Running programs from tests: command lines quoted for the shell, exit statuses and output.
#pragma once

#include <string>
#include <vector>

namespace quillora::support {

/// Text quoted for the POSIX shell: one word, unchanged.
std::string ShellQuote(const std::string& text);
/// A shell command line for a program and its arguments, each one word, unchanged.
std::string CommandLine(const std::string& program, const std::vector<std::string>& args);
/// Runs a shell command line and waits for it: its exit status, -1 when a signal ended it or
/// no shell could be started.
int RunShell(const std::string& command);
/// Runs a program with these arguments and waits for it; its exit status as RunShell gives it.
int RunProgram(const std::string& program, const std::vector<std::string>& args);

/// What a command wrote to its standard output, and how it ended.
struct Output {
  std::string text;
  int status = -1;
};
/// Runs a shell command line, reading its standard output to the end.
Output RunForOutput(const std::string& command);

}  // namespace quillora::support
