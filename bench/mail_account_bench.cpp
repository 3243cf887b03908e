// Mail accounts against a local Dovecot: the first sync of many messages by `qlmail sync` next to
// mbsync of the same account into a Maildir in the same run; the time from a delivery to the
// server to the start of NewMail.QLS in a watching quilsa; and the idle cost of full watch mode
// with the follower's IDLE connection open, next to a process that only sleeps half a second per
// pass.
//
// Usage: mail_account_bench [MESSAGES [ROUNDS [SECONDS]]]   (defaults: 10000, 10, 20)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/mail_server.h"
#include "support/programs.h"

namespace {

using namespace quillora;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// A realistic mix: texts of 1 to 20 KB, every third message with a 40 to 200 KB attachment.
std::string Message(int n) {
  std::string text;
  // Spreads the lengths without randomness, so the same n gives the same text in any run. For n =
  // 1 this is 150 + 7919 % 3000 = 2069 pieces: 1948 words and 121 line breaks, just under 10 KB.
  int words = 150 + (n * 7919) % 3000;
  for (int i = 0; i < words; ++i) text += (i % 17 == 16 ? "\r\n" : "word ");
  std::string m = "From: Sender " + std::to_string(n % 97) + " <s" + std::to_string(n % 97) +
                  "@example.com>\r\nTo: ann@example.com\r\nSubject: Message " + std::to_string(n) +
                  "\r\nMessage-ID: <bench" + std::to_string(n) +
                  "@example.com>\r\nDate: Mon, 21 Dec 2026 08:00:00 +0000\r\nMIME-Version: 1.0\r\n";
  // Messages 0, 3, 6 and so on carry the attachment; the others end here as plain text.
  if (n % 3 != 0) return m + "Content-Type: text/plain\r\n\r\n" + text + "\r\n";
  m += "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: "
       "text/plain\r\n\r\n" +
       text +
       "\r\n--b\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\n"
       "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
       "filename=\"a.pdf\"\r\n\r\n";
  // The size before base64, from 40 KB to just under 200 KB. For n = 3 it is 40960 + 314187 %
  // 163840 = 191307 bytes.
  size_t size = 40 * 1024 + (static_cast<size_t>(n) * 104729) % (160 * 1024);
  std::string line(76, 'A');
  // Base64 takes four characters for three bytes, hence size * 4 / 3, rounded up to whole lines of
  // 76. With n = 3 that is 255076 characters, so 3357 lines. The line breaks are not counted in
  // done.
  for (size_t done = 0; done < size * 4 / 3; done += 76) m += line + "\r\n";
  return m + "--b--\r\n";
}

// A shell assignment to put straight before a command: it gives that one program its home and
// leaves this process's environment alone. The trailing space is needed to part it from the
// command.
std::string Env(const std::string& home) {
  return "QUILLORA_HOME=" + support::ShellQuote(home) + " ";
}

std::string Qlmail() { return std::string(QUILLORA_BINARY_DIR) + "/qlmail/qlmail"; }

// The password goes in through standard input. Env stands after the pipe sign so that qlmail, not
// printf, gets the home.
void AddAccount(const std::string& home, const support::MailServer& server) {
  support::RunShell("printf 'secret\\n' | " + Env(home) +
                    support::CommandLine(Qlmail(), {"account", "add", "Work", "--imap",
                                                    server.ImapUrl(), "--user", "ann"}) +
                    " >/dev/null");
}

// CPU nanoseconds a process has run (the scheduler's account).
long long CpuNanoseconds(int pid) {
  // The first number in schedstat is the time spent on the CPU. If the process is gone the file
  // cannot be opened and the result is 0.
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = 0;
  in >> ns;
  return ns;
}

// Finds the follower by its command line and returns 0 when there is none, which the waiting loops
// in Latency rely on. The closing $ keeps parent 12 from matching 123, and keeps the shell that
// carries this pattern in its own command line from matching too.
int FollowerOf(int parent) {
  auto out = support::RunForOutput("pgrep -f 'qlmail sync --follow --parent " +
                                   std::to_string(parent) + "$'");
  return std::atoi(out.text.c_str());
}

// Fills a new server, then times qlmail and mbsync one after the other on the same mailbox. Both
// write into a new temporary folder, so neither finds anything from an earlier sync.
void FirstSync(int messages) {
  std::string dir = support::MakeTempFolder("mail-bench-");
  support::MailServer server;
  auto start = Clock::now();
  std::vector<std::string> batch;
  for (int n = 0; n < messages; ++n) {
    batch.push_back(Message(n));
    // Delivers in lots of 500, which bounds the messages held in memory; the second condition
    // sends the last, possibly smaller, lot.
    if (batch.size() == 500 || n + 1 == messages) {
      if (!server.Deliver(batch)) {
        std::printf("delivery failed\n");
        return;
      }
      batch.clear();
    }
  }
  std::printf("delivered %d messages to Dovecot in %.1f s\n", messages, Seconds(start));

  std::string home = dir + "/home";
  // Done before the clock starts, so that setting up the account is not part of the sync time.
  AddAccount(home, server);
  start = Clock::now();
  int status =
      support::RunShell(Env(home) + support::CommandLine(Qlmail(), {"sync"}) + " >/dev/null");
  double ours = Seconds(start);

  std::string maildir = dir + "/maildir";
  support::RunShell("mkdir -p " + support::ShellQuote(maildir));
  // The same server and user as the qlmail account. All mailboxes are taken, missing ones are
  // created locally, and the sync state is kept inside the Maildir.
  support::WriteFile(
      dir + "/mbsyncrc",
      "IMAPAccount bench\nHost 127.0.0.1\nPort " + std::to_string(server.imap_port()) +
          "\nUser ann\nPass secret\nSSLType None\n\nIMAPStore remote\nAccount bench\n\n"
          "MaildirStore local\nPath " +
          maildir + "/\nInbox " + maildir +
          "/INBOX\nSubFolders Verbatim\n\nChannel all\nFar :remote:\nNear :local:\n"
          "Patterns *\nCreate Near\nSyncState *\n");
  start = Clock::now();
  int mbsync = support::RunShell("mbsync -q -c " + support::ShellQuote(dir + "/mbsyncrc") +
                                 " -a >/dev/null 2>&1");
  double theirs = Seconds(start);
  std::printf("first sync of %d messages (a third with attachments):\n", messages);
  std::printf("  qlmail sync  %8.2f s  (%.0f messages/s)%s\n", ours, messages / ours,
              status == 0 ? "" : "  FAILED");
  std::printf("  mbsync -a    %8.2f s  (%.0f messages/s)%s\n", theirs, messages / theirs,
              mbsync == 0 ? "" : "  FAILED");
  // Above 1 means that qlmail took longer than mbsync.
  std::printf("  ratio qlmail/mbsync %.2f\n", ours / theirs);
  support::RemoveFolder(dir);
}

// Measures a watching quilsa twice: first the delay from a delivery to a new line in its
// transcript, then the CPU time it and its follower use while nothing arrives.
void Latency(int rounds, double idle_seconds) {
  std::string dir = support::MakeTempFolder("mail-bench-");
  support::MailServer server;
  std::string home = dir + "/home";
  AddAccount(home, server);
  support::WriteFile(dir + "/root/Outlook/NewMail.QLS",
                     "[Init]\r\nTitle=NewMail.QLS\r\nMessage=<Subject>\r\nWait=0\r\n");
  // An untimed first sync, so that quilsa starts watching an account that has already been synced.
  support::RunShell(Env(home) + support::CommandLine(Qlmail(), {"sync"}) + " >/dev/null 2>&1");
  // The root path comes from the settings; the engine is the scripted one, with a transcript.
  support::WriteFile(dir + "/root.reg",
                     "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\VB and VBA Program "
                     "Settings\\Quillora\\General]\r\n\"RootPath\"=\"Z:" +
                         dir + "/root\"\r\n");
  // Must come before quilsa is started below, which finds NewMail.QLS through this root path.
  support::RunShell(Env(home) +
                    support::CommandLine(std::string(QUILLORA_BINARY_DIR) + "/regedit/regedit",
                                         {"/S", dir + "/root.reg"}) +
                    " >/dev/null 2>&1");
  std::string transcript = dir + "/transcript.jsonl";
  // Runs quilsa in the background with its output thrown away, so that the shell's echo of the
  // process id is all there is to read.
  std::string command = Env(home) + "QUILLORA_ENGINE=scripted QUILLORA_TRANSCRIPT=" +
                        support::ShellQuote(transcript) + " QUILLORA_ANSWERS=/dev/null " +
                        support::ShellQuote(std::string(QUILLORA_BINARY_DIR) + "/host/quilsa") +
                        " >/dev/null 2>&1 & echo $!";
  int pid = std::atoi(support::RunForOutput(command).text.c_str());
  auto lines = [&] { return support::Lines(support::ReadFile(transcript)).size(); };
  auto wait_start = Clock::now();
  while (FollowerOf(pid) == 0 && Seconds(wait_start) < 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the follower's first pass, then IDLE
  std::vector<double> latencies;
  for (int r = 0; r < rounds; ++r) {
    // Counted before the delivery: a line written between the two would otherwise be missed and
    // the round would wait for another.
    size_t before = lines();
    auto t0 = Clock::now();
    server.Deliver({Message(1000000 + r)});
    // A longer transcript is taken as the script's start. Looking every 2 ms keeps the polling
    // error small, and a round in which nothing comes is recorded as about 20 s.
    while (lines() == before && Seconds(t0) < 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    latencies.push_back(Seconds(t0));
    // Lets this round's remaining transcript lines arrive, as a late one would pass for the start
    // of the next round.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // The median, fastest and slowest are read by position. With 10 rounds the median is index 5,
  // the sixth fastest.
  std::sort(latencies.begin(), latencies.end());
  std::printf(
      "delivery to the server -> NewMail.QLS started, %d rounds (Dovecot's own IDLE notice "
      "takes about 0.5 s):\n  median %.3f s, fastest %.3f s, slowest %.3f s\n",
      rounds, latencies[latencies.size() / 2], latencies.front(), latencies.back());

  // Idle: the watching copy and its follower with IDLE open, next to the floor.
  int follower = FollowerOf(pid);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  long long q0 = CpuNanoseconds(pid), f0 = CpuNanoseconds(follower);
  int floor_pid =
      std::atoi(support::RunForOutput("python3 -c 'import time\nwhile True: time.sleep(0.5)' "
                                      ">/dev/null 2>&1 & echo $!")
                    .text.c_str());
  std::string sleeper = dir + "/sleeper.c";
  // The floor is a small C program that wakes twice a second and does nothing else, about 40 times
  // in 20 s.
  support::WriteFile(sleeper,
                     "#include <time.h>\nint main(void){struct timespec t={0,500000000};"
                     "for(;;)nanosleep(&t,0);}\n");
  support::RunShell("kill " + std::to_string(floor_pid));
  support::RunShell("cc -O2 -o " + support::ShellQuote(dir + "/sleeper") + " " +
                    support::ShellQuote(sleeper));
  floor_pid = std::atoi(
      support::RunForOutput(support::ShellQuote(dir + "/sleeper") + " >/dev/null 2>&1 & echo $!")
          .text.c_str());
  // The three starting values are read together, after the compiler has finished, so that the
  // processes are compared over nearly the same stretch of time.
  long long s0 = CpuNanoseconds(floor_pid);
  q0 = CpuNanoseconds(pid);
  f0 = CpuNanoseconds(follower);
  std::this_thread::sleep_for(std::chrono::duration<double>(idle_seconds));
  double quilsa_cpu = (CpuNanoseconds(pid) - q0) / 1e9;
  double follower_cpu = (CpuNanoseconds(follower) - f0) / 1e9;
  double floor_cpu = (CpuNanoseconds(floor_pid) - s0) / 1e9;
  // The floor is held to at least a microsecond, so that the ratios do not divide by zero when no
  // CPU time was recorded for it.
  std::printf(
      "idle full watch mode with the follower's IDLE open, %.0f s:\n"
      "  quilsa %.4f s CPU, follower %.4f s CPU, together %.4f s\n"
      "  nanosleep(0.5 s) floor %.4f s CPU; ratio %.1f (quilsa alone %.1f)\n",
      idle_seconds, quilsa_cpu, follower_cpu, quilsa_cpu + follower_cpu, floor_cpu,
      (quilsa_cpu + follower_cpu) / std::max(floor_cpu, 1e-6),
      quilsa_cpu / std::max(floor_cpu, 1e-6));
  support::RunShell("kill " + std::to_string(floor_pid) + " " + std::to_string(pid));
  auto end = Clock::now();
  // The follower is not killed directly but given up to 20 s to end after its parent, because its
  // home lies in the folder removed next.
  while (FollowerOf(pid) != 0 && Seconds(end) < 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  support::RemoveFolder(dir);
}

}  // namespace

int main(int argc, char** argv) {
  int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
  double seconds = argc > 3 ? std::atof(argv[3]) : 20;
  // Without a usable server the benchmark says why and still exits with 0, so a skip does not
  // count as a failure.
  if (std::string why = support::MailServer::SkipReason(); !why.empty()) {
    std::printf("skipped: %s\n", why.c_str());
    return 0;
  }
  // The two parts share nothing: each starts its own server and home, so the many messages of the
  // first do not weigh on the second's delays.
  FirstSync(messages);
  Latency(rounds, seconds);
  return 0;
}
