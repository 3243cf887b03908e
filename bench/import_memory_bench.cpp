// Peak memory of `qlmail import` of a Maildir by its number of messages: the same real-looking
// light mail (no attachments) at a small and a large count, each imported into an empty store by
// the qlmail program, its peak resident size read from the kernel's account of the waited-for
// child. Flat means the large import's peak is close to the small one's.
//
// Usage: import_memory_bench [SMALL [LARGE]]   (defaults: 10000 and 1000000 messages)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/mail_corpus.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Run {
  bool ok = false;
  long peak_kb = 0;
  double seconds = 0;
};

// Runs qlmail import on the Maildir with a home of its own, output to /dev/null.
Run Import(const std::string& qlmail, const fs::path& maildir, const fs::path& home) {
  fs::remove_all(home);
  fs::create_directories(home);
  setenv("QUILLORA_HOME", home.c_str(), 1);
  std::vector<std::string> argv = {qlmail, "import", maildir.string()};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  Run run;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
      run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      run.peak_kb = usage.ru_maxrss;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int small = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int large = argc > 2 ? std::atoi(argv[2]) : 1000000;
  const std::string qlmail = std::string(QUILLORA_BINARY_DIR) + "/qlmail/qlmail";
  if (!fs::exists(qlmail)) {
    std::fprintf(stderr, "import_memory_bench: %s not built\n", qlmail.c_str());
    return 1;
  }
  fs::path dir = fs::temp_directory_path() / "quillora-import-memory-bench";
  fs::remove_all(dir);
  std::printf("import_memory_bench: writing Maildirs of %d and %d messages\n", small, large);
  bench_mail::WriteMaildir(dir / "small", small, false);
  bench_mail::WriteMaildir(dir / "large", large, false);

  std::printf("peak resident size of qlmail import into an empty store:\n");
  Run s = Import(qlmail, dir / "small", dir / "home-small");
  Run l = Import(qlmail, dir / "large", dir / "home-large");
  std::printf("  %9d messages: %8ld kB (%.1f s)%s\n", small, s.peak_kb, s.seconds,
              s.ok ? "" : "  (import failed)");
  std::printf("  %9d messages: %8ld kB (%.1f s)%s\n", large, l.peak_kb, l.seconds,
              l.ok ? "" : "  (import failed)");
  if (s.peak_kb > 0) {
    std::printf("  ratio: %.2fx the peak at %d messages (%.1f bytes a message more)\n",
                static_cast<double>(l.peak_kb) / s.peak_kb, small,
                large > small ? (l.peak_kb - s.peak_kb) * 1024.0 / (large - small) : 0.0);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
