// Measures the mail functions on real client stores in a temporary QUILLORA_HOME: FileMessage
// and ClearPriorMessages with an Inbox of 100 and of 100,000 mails (and their ratio), the
// clearing of a whole thread of 1,000 replies, and ReadMessage of a 20 MB mail (time and peak
// memory, measured in a process of its own).
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "outlook/qloutlook.h"
#include "pim/client.h"
#include "pim/outlook_model.h"
#include "pim/store.h"

namespace {

using quillora::Date;
using quillora::Value;
using quillora::outlook::ProgramState;
using quillora::outlook::QLOutlook;
namespace pim = quillora::pim;
using Clock = std::chrono::steady_clock;

std::string base_folder;

void UseHome(const std::string& name) {
  setenv("QUILLORA_HOME", (base_folder + "/" + name).c_str(), 1);
}

// An Inbox of that many unrelated received mails, written in one transaction.
void FillInbox(long count) {
  auto store = pim::Store::Open("Outlook");
  std::int64_t inbox = store->DefaultFolder(pim::olFolderInbox)->id;
  pim::sql::WriteTx tx(store->db());
  for (long i = 1; i <= count; ++i) {
    pim::ItemData mail;
    mail.item_type = pim::olMailItem;
    std::string subject = "Message " + std::to_string(i);
    mail.fields["Subject"] = Value(subject);
    mail.fields["ConversationTopic"] = Value(subject);
    mail.fields["SenderName"] = Value(std::string("Ann Smith"));
    mail.fields["Body"] = Value("Text of message " + std::to_string(i) + ", a line or two long.");
    mail.fields["ReceivedTime"] = Value(Date{36000.0 + i / 1440.0});
    mail.fields["SentOn"] = Value(Date{36000.0 + i / 1440.0});
    mail.fields["MessageClass"] = Value(std::string("IPM.Note"));
    store->SaveItem(mail, inbox);
  }
  tx.Commit();
}

std::string Mail(const std::string& from, const std::string& subject, const std::string& body) {
  return "From: " + from + " <x@example.com>\r\nTo: me@example.com\r\nSubject: " + subject +
         "\r\nDate: Mon, 15 Mar 1999 10:00:00 +0000\r\n\r\n" + body;
}

struct Session {
  ProgramState program;
  std::unique_ptr<quillora::engine::Secretary> secretary = quillora::engine::CreateEngine();
  std::unique_ptr<QLOutlook> qlo = std::make_unique<QLOutlook>(program);
  pim::ApplicationPtr app = pim::OpenApplication();
  Session() {
    qlo->SetSecretary(secretary.get());
    app->GetNamespace("MAPI")->Logon();
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Milliseconds of one call.
template <class F>
double Time(F&& call) {
  auto start = Clock::now();
  call();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr int kRounds = 200;

double FileMessageAt(long inbox) {
  UseHome("file" + std::to_string(inbox));
  FillInbox(inbox);
  Session s;
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    // A month of its own every twelfth round, so that making folders is measured too.
    std::string date = "Mon, 15 " + std::string(i % 12 == 0 ? "Mar" : "Apr") + " " +
                       std::to_string(1990 + i / 12) + " 10:00:00 +0000";
    pim::DeliverMessage(*s.app, "From: Ann <a@example.com>\r\nSubject: RE: Filed " +
                                    std::to_string(i) + "\r\nDate: " + date + "\r\n\r\nx\r\n");
    times.push_back(Time([&] { s.qlo->RunFunction("FileMessage LASTRECEIVED"); }));
  }
  return Median(times);
}

double ClearAt(long inbox) {
  UseHome("clear" + std::to_string(inbox));
  FillInbox(inbox);
  Session s;
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    std::string topic = "Plans " + std::to_string(i);
    std::string earlier = "The plans for round " + std::to_string(i) + ", as agreed on Monday.";
    pim::DeliverMessage(*s.app, Mail("Ann", topic, earlier));
    pim::DeliverMessage(*s.app, Mail("Bob", "RE: " + topic, "Fine by me.\r\n\r\n> " + earlier));
    times.push_back(Time([&] { s.qlo->RunFunction("ClearPriorMessages LASTRECEIVED"); }));
  }
  return Median(times);
}

// A thread of 1,000: the first mail and 999 replies, each quoting the one before it whole (so the
// newest quotes them all), in an Inbox of 100 other mails; the newest is cleared, every question
// answered Yes.
double ClearThread(long replies, long* left) {
  UseHome("thread" + std::to_string(replies));
  FillInbox(100);
  Session s;
  std::string quoted;
  for (long i = 0; i <= replies; ++i) {
    quoted = "Reply number " + std::to_string(i) + " about lunch.\r\n\r\n> " + quoted;
    pim::DeliverMessage(*s.app, Mail("Ann", i == 0 ? "Lunch" : "RE: Lunch", quoted));
  }
  double ms = Time([&] { s.qlo->RunFunction("ClearPriorMessages LASTRECEIVED"); });
  *left = s.app->GetNamespace("MAPI")->GetDefaultFolder(pim::olFolderInbox)->Items()->Count();
  return ms;
}

// A new reply in a thread of 1,000 mails already in the Inbox (and 100 others), quoting only the
// mail it answers, as most replies do: every mail of the thread is examined, one is removed.
double ClearNewReply(long thread) {
  UseHome("reply" + std::to_string(thread));
  FillInbox(100);
  Session s;
  std::string previous;
  for (long i = 0; i <= thread; ++i) {
    std::string own = "Reply number " + std::to_string(i) + " about the lunch plans.";
    pim::DeliverMessage(*s.app,
                        Mail("Ann", i == 0 ? "Lunch" : "RE: Lunch", own + "\r\n\r\n> " + previous));
    previous = own;
  }
  return Time([&] { s.qlo->RunFunction("ClearPriorMessages LASTRECEIVED"); });
}

// ReadMessage of one 20 MB mail, in a child process: its time, and the child's peak resident
// memory before and after the call.
template <class MakeMessage>
void ReadLargeMail(const char* kind, MakeMessage make_message) {
  UseHome(std::string("read-") + kind);
  if (pid_t pid = fork(); pid == 0) {
    // Delivered by a process of its own, so that its parsing does not count.
    auto app = pim::OpenApplication();
    pim::DeliverMessage(*app, make_message());
    _exit(0);
  } else {
    waitpid(pid, nullptr, 0);
  }
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return;
  if (pid_t pid = fork(); pid == 0) {
    close(pipe_fds[0]);
    // The read-out alone: the user answers No, so the mail's window is not opened.
    std::string answers = base_folder + "/answer-no";
    if (FILE* f = std::fopen(answers.c_str(), "w")) {
      std::fputs("No\n", f);
      std::fclose(f);
    }
    setenv("QUILLORA_ANSWERS", answers.c_str(), 1);
    Session s;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    // The first call reads the mail as the delivery left it; the median of five is the
    // steadier figure on a machine shared with other work.
    // The peak is taken after the first call: later calls also hold the mail the one before
    // left in the item slots while they load it again.
    std::vector<double> times;
    rusage after{};
    for (int i = 0; i < 5; ++i) {
      times.push_back(Time([&] { s.qlo->RunFunction("ReadMessage LASTRECEIVED"); }));
      if (i == 0) getrusage(RUSAGE_SELF, &after);
    }
    double first = times[0];
    char line[240];
    int n = std::snprintf(line, sizeof line,
                          "ReadMessage of a 20 MB %s mail: %.1f ms (median of 5; first %.1f ms), "
                          "peak memory %.1f MB (%.1f MB before the call)\n",
                          kind, Median(times), first, after.ru_maxrss / 1024.0,
                          before.ru_maxrss / 1024.0);
    if (write(pipe_fds[1], line, static_cast<size_t>(n)) < 0) _exit(1);
    _exit(0);
  }
  close(pipe_fds[1]);
  char buffer[400];
  ssize_t got = read(pipe_fds[0], buffer, sizeof buffer - 1);
  close(pipe_fds[0]);
  wait(nullptr);
  if (got > 0) {
    buffer[got] = 0;
    std::fputs(buffer, stdout);
  }
}

std::string LargeBody(size_t bytes) {
  std::string line = "Line of a long mail that goes on and on, with words and blanks.\r\n";
  std::string body;
  body.reserve(bytes + line.size());
  while (body.size() < bytes) body += line;
  return body;
}

}  // namespace

// With no arguments every figure is measured; else only those named: file, clear, thread, read.
int main(int argc, char** argv) {
  auto wanted = [&](const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i) {
      if (std::string(argv[i]) == name) return true;
    }
    return false;
  };
  char tmpl[] = "/tmp/quillora_mail_bench.XXXXXX";
  base_folder = mkdtemp(tmpl);
  setenv("QUILLORA_ENGINE", "scripted", 1);
  unsetenv("QUILLORA_TRANSCRIPT");
  unsetenv("QUILLORA_ANSWERS");  // every question takes its default button (Yes)

  if (wanted("file")) {
    double file_small = FileMessageAt(100);
    double file_large = FileMessageAt(100000);
    std::printf(
        "FileMessage, median of %d: %.3f ms with 100 mails in the Inbox, %.3f ms with "
        "100,000 (ratio %.2f)\n",
        kRounds, file_small, file_large, file_large / file_small);
  }
  if (wanted("clear")) {
    double clear_small = ClearAt(100);
    double clear_large = ClearAt(100000);
    std::printf(
        "ClearPriorMessages removing one earlier mail, median of %d: %.3f ms with 100 "
        "mails in the Inbox, %.3f ms with 100,000 (ratio %.2f)\n",
        kRounds, clear_small, clear_large, clear_large / clear_small);
  }
  if (wanted("thread")) {
    long left = 0;
    double thread = ClearThread(999, &left);
    std::printf(
        "ClearPriorMessages on a thread of 1,000 (999 earlier mails removed): %.1f ms, "
        "%ld mails left in the Inbox\n",
        thread, left);
    std::printf(
        "ClearPriorMessages of a new reply in a thread of 1,000 (all examined, one "
        "removed): %.1f ms\n",
        ClearNewReply(1000));
  }
  if (wanted("read")) {
    // The messages are made by the delivering process, so that the reading one starts small.
    ReadLargeMail("text", [] { return Mail("Ann", "Large", LargeBody(20u << 20)); });
    ReadLargeMail("HTML-only", [] {
      return "From: Ann <a@example.com>\r\nSubject: Large\r\nMIME-Version: 1.0\r\n"
             "Content-Type: text/html\r\n\r\n<html><body><p>" +
             LargeBody(20u << 20) + "</p></body></html>";
    });
    ReadLargeMail("quoted-printable", [] {
      std::string body = LargeBody(20u << 20);
      std::string qp;
      qp.reserve(body.size() + body.size() / 8);
      for (char c : body) {
        if (c == ',') {
          qp += "=2C";
        } else {
          qp += c;
        }
      }
      return "From: Ann <a@example.com>\r\nSubject: Large\r\nMIME-Version: 1.0\r\n"
             "Content-Type: text/plain; charset=iso-8859-1\r\n"
             "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
             qp;
    });
  }

  std::error_code ignored;
  std::filesystem::remove_all(base_folder, ignored);
  return 0;
}
