// Measures the Outlook session's counts and newest item at two Inbox sizes, and its start-up
// with a small and a large folder tree, on a real client store in a temporary QUILLORA_HOME.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "outlook/qloutlook.h"
#include "pim/outlook_model.h"

namespace {

using quillora::outlook::ProgramState;
using quillora::outlook::QLOutlook;
namespace pim = quillora::pim;

// One QUILLORA_HOME per size, filled once and kept for the run.
void UseHome(const std::string& name) {
  // Removed again when the program ends.
  struct Base {
    std::string path;
    Base() {
      char tmpl[] = "/tmp/quillora_qlo_bench.XXXXXX";
      path = mkdtemp(tmpl);
    }
    ~Base() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static Base base;
  setenv("QUILLORA_HOME", (base.path + "/" + name).c_str(), 1);
}

void FillInbox(long items) {
  UseHome("inbox" + std::to_string(items));
  static std::map<long, bool> filled;
  if (filled[items]) return;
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
  std::fprintf(stderr, "filled an Inbox with %ld items in %.1f s\n", items, took.count());
  filled[items] = true;
}

void FillFolders(long folders) {
  UseHome("folders" + std::to_string(folders));
  static std::map<long, bool> filled;
  if (filled[folders]) return;
  auto app = pim::OpenApplication();
  auto ns = app->GetNamespace("MAPI");
  ns->Logon();
  auto inbox = ns->GetDefaultFolder(pim::olFolderInbox);
  // Ten projects under the Inbox, each with its share of yearly folders.
  for (long p = 0; p < 10; ++p) {
    auto project = inbox->Folders()->Add("Project " + std::to_string(p));
    for (long y = 0; y < folders / 10; ++y) project->Folders()->Add(std::to_string(1990 + y));
  }
  filled[folders] = true;
}

void BM_InboxCount(benchmark::State& state) {
  FillInbox(state.range(0));
  ProgramState program;
  QLOutlook qlo(program);
  for (auto _ : state) benchmark::DoNotOptimize(qlo.InboxCount());
}
BENCHMARK(BM_InboxCount)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_LastReceived(benchmark::State& state) {
  FillInbox(state.range(0));
  ProgramState program;
  QLOutlook qlo(program);
  for (auto _ : state) benchmark::DoNotOptimize(qlo.LastReceived());
}
BENCHMARK(BM_LastReceived)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Construction: the client opened, nine folders found, the folder index built.
void BM_Construct(benchmark::State& state) {
  FillFolders(state.range(0));
  for (auto _ : state) {
    ProgramState program;
    QLOutlook qlo(program);
    benchmark::DoNotOptimize(qlo.Valid());
  }
}
BENCHMARK(BM_Construct)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
