// Measures the window and script-file functions run as script steps through the command runner
// and the dispatcher: steps per second of a 200-step script of each, beside a script of the same
// length whose steps do nothing (the anchor, run in the same process), and each function's cost
// a step above that anchor.
//
// The client has an Inbox of 1,000 items. The windows are answered by the scripted engine: the
// default-folder window takes its default entry and OK, the file-choice window a named file, the
// time list of the schedule its preselected entry. The clock runs a million times faster, so the
// confirmation that stays up for three seconds costs no real time.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/outlook_quillora.h"
#include "host/state.h"
#include "pim/outlook_model.h"
#include "platform/clock.h"
#include "platform/settings.h"

namespace {

namespace fs = std::filesystem;
namespace host = quillora::host;
namespace pim = quillora::pim;

constexpr int kSteps = 200;

std::string WriteScript(const std::string& path, const std::string& command,
                        const std::string& lines) {
  std::string text;
  for (int i = 1; i <= kSteps; ++i) {
    text += "[" + (i == 1 ? std::string("Init") : "S" + std::to_string(i)) + "]\r\n";
    text += "Command=" + command + "\r\nWait=0\r\n" + lines;
    if (i < kSteps) text += "Next=S" + std::to_string(i + 1) + "\r\n";
  }
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

void FillInbox(long items) {
  auto app = pim::OpenApplication();
  auto ns = app->GetNamespace("MAPI");
  ns->Logon();
  auto inbox = ns->GetDefaultFolder(pim::olFolderInbox);
  for (long i = 1; i <= items; ++i) {
    auto mail = inbox->Items()->Add(pim::olMailItem);
    mail->SetSubject("Message " + std::to_string(i));
    mail->Save();
  }
}

struct Case {
  const char* name;
  const char* command;
  const char* answers;  // the answers each step takes, one a line, "" for none
  const char* lines;    // more lines of each step
};

}  // namespace

int main() {
  char tmpl[] = "/tmp/quillora_windows_bench.XXXXXX";
  const std::string base = mkdtemp(tmpl);
  const std::string root = base + "/root";
  fs::create_directories(root + "/Scripts");
  fs::create_directories(root + "/Schedule");
  setenv("QUILLORA_HOME", base.c_str(), 1);
  setenv("QUILLORA_ENGINE", "scripted", 1);
  setenv("QUILLORA_CLOCK", "2026-12-21T09:00:00,1000000", 1);
  setenv("QUILLORA_OPENER", "true", 1);
  unsetenv("QUILLORA_TRANSCRIPT");
  unsetenv("QUILLORA_TRACE");
  const std::string answers = base + "/answers";
  setenv("QUILLORA_ANSWERS", answers.c_str(), 1);
  quillora::platform::ResetClock();
  FillInbox(1000);
  std::ofstream(root + "/Scripts/Backup.qls", std::ios::binary) << "[Init]\r\nWait=0\r\n";

  const Case cases[] = {
      {"no-op step (anchor)", "NULL", "", ""},
      {"StartOutlook", "StartOutlook", "", ""},
      {"ShowFolder INBOX", "ShowFolder INBOX", "", ""},
      {"StartFolder INBOX", "StartFolder INBOX", "", ""},
      {"ShowFolder a directory", nullptr, "", ""},  // the root folder, through the shell
      {"SelectDefaultFolder", "SelectDefaultFolder", "choice=Inbox ; OK\n", ""},
      // The step's own window asks what to schedule; the time list then keeps its buttons.
      {"ScheduleScript Backup", "ScheduleScript Backup to 9:30 AM", "OK\nOK\n",
       "Message=When?\r\nButtons=OkCancel\r\n"},
      {"PickScript Scripts", "PickScript Scripts to Edit", "choice=Backup\n", ""},
  };
  double anchor = 0;
  int scheduled = 0;
  for (const Case& c : cases) {
    std::string command = c.command ? c.command : "ShowFolder " + root;
    host::ResetState();
    host::State().root_path = root;
    host::State().secretary = quillora::engine::CreateEngine();
    std::string script = WriteScript(base + "/Steps.qls", command, c.lines);
    double best = 0;
    for (int run = 0; run < 6; ++run) {  // the first run makes the Outlook object
      // Each run schedules into an empty folder, so that every run probes the same names.
      fs::remove_all(root + "/Schedule");
      fs::create_directories(root + "/Schedule");
      {
        std::ofstream out(answers);
        for (int i = 0; i < kSteps; ++i) out << c.answers;
      }
      auto start = std::chrono::steady_clock::now();
      host::ProcessScript(script, "Init");
      std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (run > 0 && kSteps / took.count() > best) best = kSteps / took.count();
    }
    if (anchor == 0) anchor = best;
    int written = 0;
    for (const auto& entry : fs::directory_iterator(root + "/Schedule")) {
      written += entry.is_regular_file();
    }
    if (written > 0) scheduled = written;
    std::printf("%-24s %9.0f steps/s  %8.3f ms a step  %8.3f ms above the anchor\n", c.name, best,
                1000.0 / best, 1000.0 / best - 1000.0 / anchor);
  }
  std::printf("scheduled copies a run wrote: %d (each a minute on from Dly0930.qls)\n", scheduled);
  bool chosen =
      !quillora::platform::GetSetting(quillora::platform::kApplication, "Outlook", "Inbox", "")
           .empty();
  std::printf("the default Inbox was chosen: %s\n", chosen ? "yes" : "no");
  host::ResetState();
  std::error_code ignored;
  fs::remove_all(base, ignored);
  return 0;
}
