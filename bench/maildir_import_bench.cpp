// Importing a Maildir of generated, real-looking messages, from an empty store with the page
// cache warm: messages per second for the client (in this process, and as the qlmail program),
// side by side with "mu index" and "notmuch new" on the same Maildir, each from an empty
// database. Two corpora: 10,000 messages as most mail is (a fifth with a small attachment), and
// 6,000 of which half carry an attachment of 10-150 KB.
//
// maildir_import_bench [messages] [messages with attachments]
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

void Run(const fs::path& root, int count, bool with_attachments, const char* self) {
  fs::remove_all(root);
  fs::path maildir = root / "Maildir";
  long long bytes = bench_mail::WriteMaildir(maildir, count, with_attachments);
  std::printf("\nMaildir of %d messages, %.0f MB%s\n", count, bytes / 1e6,
              with_attachments ? ", half with an attachment of 10-150 KB" : "");
  // The files just written stay in the page cache; written back first, so that no run pays
  // for their write-back.
  quillora::platform::StartProgram("sync", {}, 1, true);

  setenv("QUILLORA_HOME", (root / "home-lib").c_str(), 1);
  double lib = 0;
  {
    auto app = quillora::pim::OpenApplication();
    auto start = Clock::now();
    quillora::pim::ImportResult result = quillora::pim::ImportMail(*app, maildir.string());
    lib = Seconds(start);
    Line("client, in process", static_cast<int>(result.delivered), lib);
    if (!result.refused.empty()) std::printf("  (%zu refused)\n", result.refused.size());
  }

  std::string qlmail = (fs::path(self).parent_path().parent_path() / "pim" / "qlmail").string();
  if (fs::exists(qlmail)) {
    setenv("QUILLORA_HOME", (root / "home-cli").c_str(), 1);
    Line("qlmail import", count, Timed(qlmail, {"import", maildir.string()}));
  }

  std::string mu = quillora::platform::FindProgram("mu");
  double mu_time = -1;
  if (mu.empty()) {
    std::printf("%-19s: mu is not installed (maildir-utils)\n", "mu index");
  } else {
    std::string home = "--muhome=" + (root / "mu").string();
    if (Timed(mu, {"init", "--quiet", home, "--maildir=" + maildir.string()}) >= 0)
      mu_time = Timed(mu, {"index", home, "--quiet"});
    Line("mu index", count, mu_time);
  }

  std::string notmuch = quillora::platform::FindProgram("notmuch");
  double nm = -1;
  if (notmuch.empty()) {
    std::printf("%-19s: notmuch is not installed\n", "notmuch new");
  } else {
    fs::path config = root / "notmuch-config";
    std::ofstream(config) << "[database]\npath=" << maildir.string()
                          << "\n[user]\nname=Bench\nprimary_email=bench@example.org\n"
                             "[new]\ntags=unread;inbox;\nignore=\n[search]\nexclude_tags=\n"
                             "[maildir]\nsynchronize_flags=true\n";
    setenv("NOTMUCH_CONFIG", config.c_str(), 1);
    nm = Timed(notmuch, {"new", "--quiet"});
    Line("notmuch new", count, nm);
  }
  if (mu_time > 0)
    std::printf("mu index / client  : %.2f (above 1: the client is faster)\n", mu_time / lib);
  if (nm > 0) std::printf("notmuch / client   : %.2f (above 1: the client is faster)\n", nm / lib);
}

}  // namespace

int main(int argc, char** argv) {
  int plain = argc > 1 ? std::atoi(argv[1]) : 10000;
  int attached = argc > 2 ? std::atoi(argv[2]) : 6000;
  fs::path root = fs::temp_directory_path() / "maildir-import-bench";
  if (plain > 0) Run(root / "plain", plain, false, argv[0]);
  if (attached > 0) Run(root / "attachments", attached, true, argv[0]);
  fs::remove_all(root);
  return 0;
}
