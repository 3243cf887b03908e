// Measures scripts whose every step runs an Outlook function of the keyword kind through the
// command runner and the dispatcher, on an Inbox of 100 and of 100,000 items: steps per second
// at each size and their ratio.
//
// Each step of the 200-step script has a command and no window of its own to answer (Wait=0),
// so a step costs the runner's choice, the Outlook object's count check, the keyword's look-up
// in the client store and the item context handed to the engine.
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

namespace {

namespace fs = std::filesystem;
namespace host = quillora::host;
namespace pim = quillora::pim;

constexpr int kSteps = 200;

std::string WriteScript(const std::string& folder, const std::string& command) {
  std::string text;
  for (int i = 1; i <= kSteps; ++i) {
    text += "[" + (i == 1 ? std::string("Init") : "S" + std::to_string(i)) + "]\r\n";
    text += "Command=" + command + "\r\nWait=0\r\n";
    if (i < kSteps) text += "Next=S" + std::to_string(i + 1) + "\r\n";
  }
  std::string path = folder + "/Steps.qls";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

void FillInbox(long items) {
  auto start = std::chrono::steady_clock::now();
  auto app = pim::OpenApplication();
  auto ns = app->GetNamespace("MAPI");
  ns->Logon();
  auto inbox = ns->GetDefaultFolder(pim::olFolderInbox);
  for (long i = 1; i <= items; ++i) {
    auto mail = inbox->Items()->Add(pim::olMailItem);
    mail->SetSubject("Message " + std::to_string(i));
    mail->Save();
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("filled an Inbox with %ld items in %.1f s\n", items, took.count());
}

// Steps per second of the script run whole, best of a few runs.
double StepsPerSecond(const std::string& script, int runs) {
  double best = 0;
  for (int r = 0; r < runs; ++r) {
    auto start = std::chrono::steady_clock::now();
    host::ProcessScript(script, "Init");
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    double rate = kSteps / took.count();
    if (rate > best) best = rate;
  }
  return best;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/quillora_dispatch_bench.XXXXXX";
  const std::string base = mkdtemp(tmpl);
  setenv("QUILLORA_ENGINE", "scripted", 1);
  unsetenv("QUILLORA_TRANSCRIPT");
  unsetenv("QUILLORA_TRACE");
  setenv("QUILLORA_ANSWERS", (base + "/answers").c_str(), 1);
  std::ofstream(base + "/answers") << "";

  const char* commands[] = {"GetLastReceived", "OpenItem LASTRECEIVED"};
  const long sizes[] = {100, 100000};
  double rates[2][2] = {};
  for (int s = 0; s < 2; ++s) {
    std::string home = base + "/inbox" + std::to_string(sizes[s]);
    fs::create_directories(home + "/root");
    setenv("QUILLORA_HOME", home.c_str(), 1);
    FillInbox(sizes[s]);
    for (int c = 0; c < 2; ++c) {
      host::ResetState();
      host::State().root_path = home + "/root";
      host::State().secretary = quillora::engine::CreateEngine();
      std::string script = WriteScript(home + "/root", commands[c]);
      StepsPerSecond(script, 1);  // the first run makes the Outlook object
      rates[s][c] = StepsPerSecond(script, 25);
      if (c == 0) {
        // The steps did reach the store: the newest mail is the item in hand.
        const auto& item = host::State().current_item;
        std::printf("item in hand: %s\n", item ? item->DefaultText().c_str() : "(nothing)");
      }
      std::printf("%-22s Inbox %6ld items: %8.0f steps/s (%.3f ms a step)\n", commands[c], sizes[s],
                  rates[s][c], 1000.0 / rates[s][c]);
    }
  }
  host::ResetState();
  for (int c = 0; c < 2; ++c) {
    std::printf("%-22s 100 items against 100,000: %.2fx\n", commands[c], rates[0][c] / rates[1][c]);
  }
  std::error_code ignored;
  fs::remove_all(base, ignored);
  return 0;
}
