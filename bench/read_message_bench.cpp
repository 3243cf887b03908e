// Measures ReadMessage of one 20 MB mail written only in HTML, as the watching assistant meets
// it: its time and the peak memory of the process that reads it, each figure beside anchors
// taken in the same run on the same machine:
//   - wc -l of the message file (reading 20 MB once, in a program of its own);
//   - a process that opens the session and nothing more, and one that loads the mail's item
//     without asking for its texts;
//   - the same, unpacking the body text as well.
// The mail's HTML is made of varied words, tags and links, so that it packs as real mail does
// (about fourfold) rather than to almost nothing. Every figure is measured in a process of
// this program started afresh, whose peak resident memory the kernel reports when it ends;
// times are the median of five.
// Usage: read_message_bench [MEGABYTES] (20 when not given).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "outlook/qloutlook.h"
#include "pim/client.h"
#include "pim/outlook_model.h"
#include "pim/store.h"

namespace {

namespace fs = std::filesystem;
namespace pim = quillora::pim;
using Clock = std::chrono::steady_clock;

struct Figure {
  double ms = 0;
  double peak_mb = 0;
};

// Runs one measurement in a fresh process of this program (so that it starts as small as any
// process does, whatever this one holds): the milliseconds it reports on its standard output
// and its peak resident memory.
Figure Measure(const std::string& self, const std::string& mode, const std::string& entry_id) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    execl(self.c_str(), self.c_str(), "--measure", mode.c_str(), entry_id.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buffer[64] = {};
  ssize_t got = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double ms = got > 0 ? std::atof(buffer) : -1;
  return {ms, usage.ru_maxrss / 1024.0};
}

// A program run whole: its wall time and peak resident memory.
Figure Program(const std::vector<std::string>& args) {
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return {ms, usage.ru_maxrss / 1024.0};
}

Figure MedianOf5(const std::function<Figure()>& run) {
  std::vector<Figure> runs;
  for (int i = 0; i < 5; ++i) runs.push_back(run());
  std::sort(runs.begin(), runs.end(), [](const Figure& a, const Figure& b) { return a.ms < b.ms; });
  Figure median = runs[2];
  for (const auto& r : runs) median.peak_mb = std::max(median.peak_mb, r.peak_mb);
  return median;
}

// HTML of about that many bytes: paragraphs of words drawn from a vocabulary, with emphasis,
// links and now and then a table, as newsletters and long threads have.
std::string VariedHtml(size_t bytes) {
  static const char* const kWords[] = {
      "meeting", "budget",   "quarter", "report",   "please",   "review",   "attached", "schedule",
      "project", "customer", "update",  "Monday",   "Thursday", "deadline", "figures",  "team",
      "office",  "travel",   "invoice", "contract", "draft",    "agenda",   "minutes",  "lunch",
      "the",     "a",        "of",      "and",      "to",       "in",       "for",      "with",
      "on",      "we",       "you",     "will",     "be",       "is",       "that",     "this",
      "our",     "as",       "at",      "by",       "from",     "Quillora", "Boston",   "2026"};
  std::mt19937 random(20261222);
  std::uniform_int_distribution<size_t> word(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> roll(0, 99);
  std::string html = "<html><head><title>News</title><style>p{margin:0}</style></head><body>\r\n";
  html.reserve(bytes + 4096);
  long paragraph = 0;
  while (html.size() < bytes) {
    ++paragraph;
    html += "<p>";
    int words = 20 + roll(random);
    for (int w = 0; w < words; ++w) {
      int r = roll(random);
      if (r < 4) {
        html += "<b>" + std::string(kWords[word(random)]) + "</b> ";
      } else if (r < 6) {
        html += "<a href=\"https://example.com/p/" + std::to_string(paragraph) + "/" +
                std::to_string(w) + "\">" + kWords[word(random)] + "</a> ";
      } else if (r < 7) {
        html += "&amp; ";
      } else {
        html += kWords[word(random)];
        html += ' ';
      }
    }
    html += "</p>\r\n";
    if (roll(random) < 5) {
      html += "<table><tr><td>" + std::to_string(paragraph) + "</td><td>" +
              std::to_string(roll(random) * 137) + "</td></tr></table>\r\n";
    }
  }
  return html + "</body></html>\r\n";
}

struct Session {
  quillora::outlook::ProgramState program;
  std::unique_ptr<quillora::engine::Secretary> secretary = quillora::engine::CreateEngine();
  std::unique_ptr<quillora::outlook::QLOutlook> qlo =
      std::make_unique<quillora::outlook::QLOutlook>(program);
  pim::ApplicationPtr app = pim::OpenApplication();
  Session() {
    qlo->SetSecretary(secretary.get());
    app->GetNamespace("MAPI")->Logon();
  }
};

double Milliseconds(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The measuring process: opens the session, then does what the mode names and prints its
// milliseconds ("open": nothing; "load": the item; "body": the item and its body text;
// "read": ReadMessage of the newest mail).
int RunMeasurement(const std::string& mode, const std::string& entry_id) {
  Session s;
  auto start = Clock::now();
  if (mode == "load" || mode == "body") {
    pim::ItemPtr item = s.app->GetNamespace("MAPI")->GetItemFromID(entry_id);
    if (!item) return 1;
    if (mode == "body" && item->Body().empty()) return 1;
  } else if (mode == "read") {
    s.qlo->RunFunction("ReadMessage LASTRECEIVED");
  }
  std::printf("%.3f\n", Milliseconds(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--measure") return RunMeasurement(argv[2], argv[3]);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  size_t megabytes = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 20;
  if (megabytes == 0) megabytes = 20;
  char tmpl[] = "/tmp/quillora_read_bench.XXXXXX";
  std::string base = mkdtemp(tmpl);
  setenv("QUILLORA_HOME", (base + "/home").c_str(), 1);
  setenv("QUILLORA_ENGINE", "scripted", 1);
  unsetenv("QUILLORA_TRANSCRIPT");
  // The read-out alone: the user answers No, so the mail's window is not opened.
  std::string answers = base + "/answers";
  std::ofstream(answers) << "No\n";
  setenv("QUILLORA_ANSWERS", answers.c_str(), 1);

  std::string file = base + "/large.eml";
  {
    std::string html = VariedHtml(megabytes << 20);
    std::ofstream out(file, std::ios::binary);
    out << "From: Ann <ann@example.com>\r\nTo: me@example.com\r\nSubject: Large\r\n"
           "Date: Mon, 21 Dec 2026 08:00:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/html; charset=utf-8\r\n\r\n"
        << html;
  }
  // Delivered by the client's own program, so that its parsing counts in no figure.
  std::string qlmail = std::string(QUILLORA_BINARY_DIR) + "/qlmail/qlmail";
  Figure delivered = Program({qlmail, "deliver", file});
  // Found without loading the item, so that this process stays small for the ones it starts.
  std::string entry_id;
  long long stored_body = 0, stored_html = 0;
  {
    auto store = pim::Store::Open("Outlook");
    pim::sql::Stmt newest(store->db(),
                          "SELECT entry_id, length(body), length(html_body) FROM items "
                          "ORDER BY id DESC LIMIT 1");
    if (!newest.Step()) {
      std::fprintf(stderr, "read_message_bench: qlmail deliver stored nothing\n");
      return 1;
    }
    entry_id = newest.Text(0);
    stored_body = newest.Int(1);
    stored_html = newest.Int(2);
  }

  Figure wc = MedianOf5([&] { return Program({"wc", "-l", file}); });
  Figure opened = MedianOf5([&] { return Measure(self, "open", entry_id); });
  Figure load = MedianOf5([&] { return Measure(self, "load", entry_id); });
  Figure unpack = MedianOf5([&] { return Measure(self, "body", entry_id); });
  Figure read = MedianOf5([&] { return Measure(self, "read", entry_id); });

  double file_mb = static_cast<double>(fs::file_size(file)) / (1 << 20);
  std::printf(
      "A %.1f MB mail written only in HTML (packed in the store: HTML %.1f MB, its text "
      "%.1f MB); qlmail deliver took %.0f ms\n",
      file_mb, stored_html / 1048576.0, stored_body / 1048576.0, delivered.ms);
  std::printf("  wc -l of the message file:          %7.1f ms  peak %6.1f MB\n", wc.ms, wc.peak_mb);
  std::printf("  session opened, nothing read:       %7s     peak %6.1f MB\n", "", opened.peak_mb);
  std::printf("  its item loaded, body not asked:   %7.1f ms  peak %6.1f MB\n", load.ms,
              load.peak_mb);
  std::printf("  its item loaded, body text read:    %7.1f ms  peak %6.1f MB\n", unpack.ms,
              unpack.peak_mb);
  std::printf("  ReadMessage (goal 100 ms, 64 MB):   %7.1f ms  peak %6.1f MB\n", read.ms,
              read.peak_mb);
  std::printf("  (median of 5 fresh processes each; peaks are the highest of the five)\n");

  std::error_code ignored;
  fs::remove_all(base, ignored);
  return 0;
}
