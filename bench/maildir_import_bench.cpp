// Importing a Maildir of generated, real-looking messages, from an empty store with the page
// cache warm: messages per second for the client (in this process, and as the qlmail program),
// side by side with "mu index" and "notmuch new" on the same Maildir, each from an empty
// database. Two corpora: 10,000 messages as most mail is (a fifth with a small attachment), and
// 6,000 of which half carry an attachment of 10-150 KB. Each figure is the median of the rounds
// (every round runs all four, one after the other, so that a passing load falls on all alike).
// With busy processes, that many programs that only spin run beside the whole measurement: a
// loaded machine, where each thread gets a share of a core and the disk waits cost more.
//
// maildir_import_bench [messages] [messages with attachments] [busy processes] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/mail_corpus.h"
#include "pim/client.h"
#include "pim/outlook_model.h"
#include "platform/shell.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a program quietly; its time in seconds, or a negative number when it failed.
double Timed(const std::string& program, const std::vector<std::string>& args) {
  auto start = Clock::now();
  auto status = quillora::platform::StartProgram(program, args, 1, true);
  double took = Seconds(start);
  return status && *status == 0 ? took : -1;
}

void Line(const char* name, int count, double seconds) {
  if (seconds < 0)
    std::printf("%-19s: failed\n", name);
  else
    std::printf("%-19s: %6d messages in %6.2f s = %8.0f messages/s\n", name, count, seconds,
                count / seconds);
}

// The median of the rounds' times; negative when any round failed.
double Median(std::vector<double> times) {
  if (times.empty() || *std::min_element(times.begin(), times.end()) < 0) return -1;
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void Run(const fs::path& root, int count, bool with_attachments, int rounds, const char* self) {
  fs::remove_all(root);
  fs::path maildir = root / "Maildir";
  long long bytes = bench_mail::WriteMaildir(maildir, count, with_attachments);
  std::printf("\nMaildir of %d messages, %.0f MB%s (median of %d)\n", count, bytes / 1e6,
              with_attachments ? ", half with an attachment of 10-150 KB" : "", rounds);
  // The files just written stay in the page cache; written back first, so that no run pays
  // for their write-back.
  quillora::platform::StartProgram("sync", {}, 1, true);

  std::string qlmail = (fs::path(self).parent_path().parent_path() / "pim" / "qlmail").string();
  std::string mu = quillora::platform::FindProgram("mu");
  std::string notmuch = quillora::platform::FindProgram("notmuch");
  fs::path config = root / "notmuch-config";
  std::ofstream(config) << "[database]\npath=" << maildir.string()
                        << "\n[user]\nname=Bench\nprimary_email=bench@example.org\n"
                           "[new]\ntags=unread;inbox;\nignore=\n[search]\nexclude_tags=\n"
                           "[maildir]\nsynchronize_flags=true\n";
  setenv("NOTMUCH_CONFIG", config.c_str(), 1);

  std::vector<double> lib, cli, mu_times, nm_times;
  long delivered = 0;
  size_t refused = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const char* home : {"home-lib", "home-cli", "mu"}) fs::remove_all(root / home);
    fs::remove_all(maildir / ".notmuch");
    setenv("QUILLORA_HOME", (root / "home-lib").c_str(), 1);
    {
      auto app = quillora::pim::OpenApplication();
      auto start = Clock::now();
      quillora::pim::ImportResult result = quillora::pim::ImportMail(*app, maildir.string());
      lib.push_back(Seconds(start));
      delivered = result.delivered;
      refused = result.refused.size();
    }
    if (fs::exists(qlmail)) {
      setenv("QUILLORA_HOME", (root / "home-cli").c_str(), 1);
      cli.push_back(Timed(qlmail, {"import", maildir.string()}));
    }
    if (!mu.empty()) {
      std::string home = "--muhome=" + (root / "mu").string();
      double took = -1;
      if (Timed(mu, {"init", "--quiet", home, "--maildir=" + maildir.string()}) >= 0)
        took = Timed(mu, {"index", home, "--quiet"});
      mu_times.push_back(took);
    }
    if (!notmuch.empty()) nm_times.push_back(Timed(notmuch, {"new", "--quiet"}));
  }
  double lib_time = Median(lib);
  Line("client, in process", static_cast<int>(delivered), lib_time);
  if (refused) std::printf("  (%zu refused)\n", refused);
  if (!cli.empty()) Line("qlmail import", count, Median(cli));
  double mu_time = Median(mu_times), nm = Median(nm_times);
  if (mu.empty())
    std::printf("%-19s: mu is not installed (maildir-utils)\n", "mu index");
  else
    Line("mu index", count, mu_time);
  if (notmuch.empty())
    std::printf("%-19s: notmuch is not installed\n", "notmuch new");
  else
    Line("notmuch new", count, nm);
  if (mu_time > 0)
    std::printf("mu index / client  : %.2f (above 1: the client is faster)\n", mu_time / lib_time);
  if (nm > 0)
    std::printf("notmuch / client   : %.2f (above 1: the client is faster)\n", nm / lib_time);
}

}  // namespace

int main(int argc, char** argv) {
  int plain = argc > 1 ? std::atoi(argv[1]) : 10000;
  int attached = argc > 2 ? std::atoi(argv[2]) : 6000;
  int busy = argc > 3 ? std::atoi(argv[3]) : 0;
  int rounds = std::max(1, argc > 4 ? std::atoi(argv[4]) : 3);
  fs::path root = fs::temp_directory_path() / "maildir-import-bench";
  std::vector<std::string> spinners;
  for (int i = 0; i < busy; ++i) {
    auto pid = quillora::platform::StartProgram("sh", {"-c", "while :; do :; done"}, 1, false);
    if (pid) spinners.push_back(std::to_string(*pid));
  }
  if (busy > 0) std::printf("with %zu busy processes beside\n", spinners.size());
  if (plain > 0) Run(root / "plain", plain, false, rounds, argv[0]);
  if (attached > 0) Run(root / "attachments", attached, true, rounds, argv[0]);
  if (!spinners.empty()) {
    spinners.insert(spinners.begin(), "-KILL");
    quillora::platform::StartProgram("kill", spinners, 1, true);
  }
  fs::remove_all(root);
  return 0;
}
