// Persona engine figures: stepping a script, showing a window with its transcript line, taking
// an answer line under the shared cursor's lock, and filling placeholders.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/script.h"
#include "engine/secretary_base.h"
#include "platform/settings.h"

namespace {

using namespace quillora::engine;

// Set in main before the benchmarks run. The scripts, transcript and answer file are written under
// it, so removing this one folder at the end clears them all.
std::string g_root;

// Writes a chain of steps with no branches. With steps = 3 it runs Init, S1, S2, and S2 gets no
// Next line, which is how the loop in StepScript comes to an end.
std::string WriteScript(int steps, bool windows) {
  std::string path = g_root + (windows ? "/windows.qls" : "/plain.qls");
  std::ofstream out(path);
  for (int i = 0; i < steps; ++i) {
    out << "[" << (i == 0 ? std::string("Init") : "S" + std::to_string(i)) << "]\n";
    if (windows) out << "Message=Step " << i << " for <YourName>\nButtons=OkOnly\n";
    if (i + 1 < steps) out << "Next=S" << i + 1 << "\n";
  }
  return path;
}

// One run of a script as the host steps it: enter, read the commands, show, go on.
void StepScript(benchmark::State& state, bool windows) {
  std::string path = WriteScript(static_cast<int>(state.range(0)), windows);
  auto engine = CreateScriptedEngine();
  for (auto _ : state) {
    // Clearing the file first makes each pass name the script anew instead of setting a path the
    // engine already holds.
    engine->SetScriptFile("");
    engine->SetScriptFile(path);
    engine->SetLabel("Init");
    while (!engine->Label().empty()) {
      benchmark::DoNotOptimize(engine->PreCommand());
      // A step with neither a message nor a next label is not shown; in the plain script that is
      // the last step.
      if (!engine->Message().empty() || !engine->NextLabel().empty()) engine->Show();
      benchmark::DoNotOptimize(engine->Command());
      engine->SetLabel(engine->NextLabel());
    }
  }
  // Counts steps, not passes: with Arg(50) one pass adds 50 items, so the reported rate is steps
  // per second.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StepScriptNoWindows(benchmark::State& state) { StepScript(state, false); }
void BM_StepScriptWindowsTranscribed(benchmark::State& state) {
  setenv("QUILLORA_TRANSCRIPT", (g_root + "/transcript.jsonl").c_str(), 1);
  StepScript(state, true);
  // Unset again so that benchmarks run later in this process do not write a transcript as well.
  unsetenv("QUILLORA_TRANSCRIPT");
}
BENCHMARK(BM_StepScriptNoWindows)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepScriptWindowsTranscribed)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_AnswerLineTaken(benchmark::State& state) {
  std::string answers = g_root + "/answers.txt";
  {
    std::ofstream out(answers);
    for (int i = 0; i < 100000; ++i) out << "input=" << i << " ; OK\n";
  }
  setenv("QUILLORA_ANSWERS", answers.c_str(), 1);
  auto engine = CreateScriptedEngine();
  engine->SetMessage("Q");
  engine->OkCancel();
  for (auto _ : state) engine->Show();
  unsetenv("QUILLORA_ANSWERS");
}
// The fixed count keeps the loop at 2,000 calls of Show against 100,000 answer lines; a count
// chosen by the library could outrun the file.
BENCHMARK(BM_AnswerLineTaken)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_FillPlaceholders(benchmark::State& state) {
  ItemContext item{"Quarterly figures", "Ann Lee", "12/24/1998 9:42:00 AM"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        FillPlaceholders("<Subject> from <Sender>, <YourName>, on <Date> at <Time>.", item));
  }
}
BENCHMARK(BM_FillPlaceholders);

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/quillora_engine_bench.XXXXXX";
  g_root = mkdtemp(tmpl);
  // The home must be set before SaveSetting below, so that the name is stored in the temporary
  // home. That name is what <YourName> stands for in the scripts and in BM_FillPlaceholders.
  setenv("QUILLORA_HOME", (g_root + "/state").c_str(), 1);
  unsetenv("QUILLORA_TRANSCRIPT");
  unsetenv("QUILLORA_ANSWERS");
  quillora::platform::SaveSetting("Quillora", "General", "YourName", "Ada");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(g_root);
}
