// Shell open and program start: the desktop's opener and programs run directly, never through
// a command shell.
//
// Programs not waited for are started through a short-lived intermediate child, so that they
// are adopted by init and never linger as zombies of a long-running assistant.
#include "platform/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/text.h"
#include "platform/files.h"
#include "platform/settings.h"

// Turns a loosely written program name or document target into an argument vector and starts it as
// a child process. FindProgram resolves a name to a host path by trying each spelling from
// Candidates in each folder, and StartProgram then hands that path to RunAndWait or StartDetached.
// ShellOpen skips this lookup and gives the opener's words straight to StartDetached. RunWithInput
// also searches PATH through the spawn call, but feeds the child's standard input from memory. The
// functions share no state beyond the process environment, which the started programs inherit.
extern char** environ;

namespace quillora::platform {
namespace {

namespace fs = std::filesystem;

// Splits at blanks and tabs outside quotes. Quotes of either kind are dropped and may sit inside a
// word: a"b c"d gives the single word "ab cd". A backslash is an ordinary character, and an
// unclosed quote runs to the end of the text.
std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : text) {
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      // Set at the opening quote so that an empty pair of quotes still yields an empty word.
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

bool IsScriptFile(std::string_view path) {
  return EndsWithNoCase(path, ".bat") || EndsWithNoCase(path, ".sh");
}

bool Runnable(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  // A script needs no execute permission, because StartProgram passes it to /bin/sh as an
  // argument.
  if (IsScriptFile(path.string())) return true;
  return ::access(path.c_str(), X_OK) == 0;
}

// The entry of folder whose name equals name without regard to case (the exact spelling first).
std::string FindInFolder(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  fs::path exact = folder / std::string(name);
  if (Runnable(exact)) return exact.string();
  std::string found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (EqualsNoCase(entry, name) && Runnable(it->path())) {
      // Among several spellings the lowest in byte order wins, so the result does not depend on
      // the order the directory lists them: for "tool", "TOOL" is chosen over "Tool".
      if (found.empty() || entry < fs::path(found).filename().string()) found = it->path().string();
    }
  }
  return found;
}

// The names to try for a program name: as written, without an ".exe"/".bat"/".com" ending, and
// with ".exe"/".bat" added.
std::vector<std::string> Candidates(std::string_view name) {
  std::vector<std::string> names{std::string(name)};
  for (std::string_view ending : {".exe", ".bat", ".com"}) {
    // The size test keeps a name that is only an ending, such as ".exe", from producing an empty
    // candidate.
    if (EndsWithNoCase(name, ending) && name.size() > ending.size()) {
      names.emplace_back(name.substr(0, name.size() - ending.size()));
    }
  }
  // Added whatever the name already ends in: "edit.exe" gives "edit.exe", "edit", "edit.exe.exe",
  // "edit.exe.bat", tried in that order.
  names.push_back(std::string(name) + ".exe");
  names.push_back(std::string(name) + ".bat");
  return names;
}

// The pointers refer into the strings of words, so words must outlive the result and stay
// unchanged while it is used. The closing null is the end mark that the spawn calls require.
std::vector<char*> Argv(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

// Starts argv[0] (a full path) and waits for it: its exit status, 128 + signal when killed.
std::optional<int> RunAndWait(std::vector<std::string> words) {
  auto argv = Argv(words);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    return std::nullopt;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A program ended by signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

// Starts argv[0] (searched on PATH when search) without waiting; its standard input is
// /dev/null so that it never reads the keys meant for the persona. The process id, or nullopt.
std::optional<int> StartDetached(std::vector<std::string> words, bool search) {
  auto argv = Argv(words);
  // Carries the final program's process id back from the intermediate child, which is the only
  // process that learns it.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  pid_t middle = ::fork();
  if (middle < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return std::nullopt;
  }
  if (middle == 0) {
    ::close(pipe_fds[0]);
    ::setsid();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The started program must not keep the pipe's write end open for its whole life.
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    pid_t child = -1;
    int rc = search ? posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ)
                    : posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    // A failed start is sent as -1, which the reader below turns into nullopt.
    if (rc != 0) child = -1;
    ssize_t ignored = ::write(pipe_fds[1], &child, sizeof child);
    (void)ignored;
    ::_exit(rc == 0 ? 0 : 127);
  }
  ::close(pipe_fds[1]);
  // With this process's write end closed, an intermediate child that dies before writing makes the
  // read return 0 instead of blocking.
  pid_t child = -1;
  ssize_t n;
  do {
    n = ::read(pipe_fds[0], &child, sizeof child);
  } while (n < 0 && errno == EINTR);
  ::close(pipe_fds[0]);
  int status = 0;
  // Reaps the intermediate child, which exits right after its write, so this wait is short.
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(sizeof child) || child <= 0) return std::nullopt;
  return static_cast<int>(child);
}

}  // namespace

std::optional<int> RunWithInput(const std::string& program, const std::vector<std::string>& args,
                                std::string_view input, std::string& error) {
  error.clear();
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  auto argv = Argv(words);
  int pipe_fds[2];
  // Close-on-exec keeps the write end out of the child; if it held a copy, it would never see the
  // end of its own input. The duplicate made on descriptor 0 does not carry the flag.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // nothing else of ours leaks into it
#endif
  pid_t child = -1;
  int rc = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  if (rc != 0) {
    ::close(pipe_fds[1]);
    // The spawn call returns its error number instead of setting errno.
    error = std::strerror(rc);
    return std::nullopt;
  }
  // A reader that goes away gives EPIPE here instead of ending this process by SIGPIPE.
  sigset_t pipe_signal, old_mask;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // Blocked for this thread only; the old mask is put back once the input has been written.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
  size_t written = 0;
  while (written < input.size()) {
    ssize_t n = ::write(pipe_fds[1], input.data() + written, input.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::string("cannot write its input: ") + std::strerror(errno);
      break;
    }
    // A write may take only part of the input, so the next one continues from here.
    written += static_cast<size_t>(n);
  }
  ::close(pipe_fds[1]);
  sigset_t pending;
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
    timespec zero{0, 0};
    // Takes the pending SIGPIPE without waiting; left pending, it would be delivered as soon as
    // the old mask returns.
    sigtimedwait(&pipe_signal, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    // The program did start, so a failed wait gives 127 and not nullopt, which stands for a failed
    // start.
    if (errno != EINTR) return 127;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

bool IsAddress(std::string_view target) {
  size_t colon = target.find(':');
  // The colon of "C:\docs" is at index 1, so a drive letter is rejected, while "mailto:" has it at
  // 6.
  if (colon == std::string_view::npos || colon < 2) return false;
  if (!std::isalpha(static_cast<unsigned char>(target[0]))) return false;
  for (size_t i = 0; i < colon; ++i) {
    char c = target[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

bool ShellOpen(std::string_view target, std::string_view verb, int window_style) {
  // Neither verb nor window style changes what the desktop's opener does here.
  (void)verb;
  (void)window_style;
  std::vector<std::string> words;
  if (const char* opener = std::getenv("QUILLORA_OPENER"); opener && *opener) {
    words = SplitWords(opener);
  }
  // Reached when the variable is unset, empty or only blanks.
  if (words.empty()) words.push_back("xdg-open");
  words.push_back(IsAddress(target) ? std::string(target) : HostPath(target));
  // Only a bare opener name is searched on PATH; one with a slash is started as the path it is.
  bool has_slash = words[0].find('/') != std::string::npos;
  return StartDetached(std::move(words), !has_slash).has_value();
}

std::string FindProgram(std::string_view program, const std::vector<std::string>& extra_folders) {
  std::string name = Trim(program);
  if (name.empty()) return "";
  bool is_path = name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
                 (name.size() >= 2 && name[1] == ':');
  if (is_path) {
    fs::path host(HostPath(name));
    fs::path folder = host.parent_path();
    // A bare file name has no parent, so the current folder is searched.
    if (folder.empty()) folder = ".";
    for (const auto& candidate : Candidates(host.filename().string())) {
      std::string found = FindInFolder(folder, candidate);
      if (!found.empty()) return found;
    }
    // A name given as a path never falls back to the extra folders or PATH.
    return "";
  }
  std::vector<std::string> folders;
  for (const auto& folder : extra_folders) folders.push_back(HostPath(folder));
  if (const char* path = std::getenv("PATH")) {
    for (auto& folder : Split(path, ":")) {
      // Empty PATH entries, which POSIX reads as the current folder, are skipped.
      if (!folder.empty()) folders.push_back(folder);
    }
  }
  // Folders form the outer loop, so "edit.exe" in an earlier folder wins over an exact "edit" in a
  // later one.
  for (const auto& folder : folders) {
    for (const auto& candidate : Candidates(name)) {
      std::string found = FindInFolder(folder, candidate);
      if (!found.empty()) return found;
    }
  }
  return "";
}

std::optional<int> StartProgram(std::string_view program, const std::vector<std::string>& args,
                                int window_style, bool wait,
                                const std::vector<std::string>& extra_folders) {
  (void)window_style;  // a hint only: there are no window states to choose here
  std::string path = FindProgram(program, extra_folders);
  if (path.empty()) return std::nullopt;
  std::vector<std::string> words;
  // The script's path becomes the shell's first argument and the caller's arguments follow it
  // unchanged.
  if (IsScriptFile(path)) words.push_back("/bin/sh");
  words.push_back(path);
  words.insert(words.end(), args.begin(), args.end());
  if (wait) return RunAndWait(std::move(words));
  return StartDetached(std::move(words), false);
}

PrintOutcome PrintFile(const std::string& host_file, int timeout_seconds) {
  std::vector<std::string> words = SplitWords(GetSetting(kApplication, "Client", "Printer", ""));
  if (words.empty()) {
    std::string spooler = FindProgram("lp");
    if (spooler.empty()) spooler = FindProgram("lpr");
    if (spooler.empty()) return PrintOutcome::kNoPrinter;
    words.push_back(spooler);
  } else {
    std::string program = FindProgram(words[0]);
    if (program.empty()) return PrintOutcome::kNoPrinter;
    words[0] = program;
  }
  words.push_back(host_file);
  // The print command has the file once it ends, so the caller may delete it then. One that
  // does not answer is given up after a while rather than waited on for ever.
  std::string limit = FindProgram("timeout");
  std::string program = words[0];
  std::vector<std::string> args(words.begin() + 1, words.end());
  if (!limit.empty()) {
    args.insert(args.begin(), program);
    args.insert(args.begin(), std::to_string(timeout_seconds));
    program = limit;
  }
  std::optional<int> status = StartProgram(program, args, kNormalWindow, true);
  return status && *status == 0 ? PrintOutcome::kPrinted : PrintOutcome::kFailed;
}

}  // namespace quillora::platform
