// Profile files: parsing a script-sized and a large file, look-ups in the parsed form against
// reading one key from the file, and a write that changes one value.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/profile.h"

namespace {

using quillora::platform::ProfileFile;

// A script-like file: steps with a dozen keys each, CRLF line ends.
std::string ScriptText(int sections) {
  std::string text;
  for (int s = 0; s < sections; ++s) {
    text += "[Step" + std::to_string(s) + "]\r\n";
    text += "Message=Hello <YourName>, you have new mail from <Sender>.|Read it now?\r\n";
    text += "Title=New mail\r\nIcon=Mail\r\nSound=Ding.wav\r\nWait=5\r\nButtons=YesNo\r\n";
    text += "Choices=Read;File;Delete;Later\r\nPreselect=1\r\nBkgCommand=\r\n";
    // The last section's OnYes names a step the text does not hold; the look-ups below read OnNo
    // instead.
    text += "Command=ReadMessage LASTRECEIVED\r\nOnYes=Step" + std::to_string(s + 1) + "\r\n";
    text += "OnNo=End\r\n\r\n";
  }
  return text;
}

std::string WriteTemp(const std::string& name, const std::string& text) {
  std::string path = (std::filesystem::temp_directory_path() / name).string();
  // Binary mode keeps the CRLF line ends as built. The unnamed stream closes at the end of the
  // statement, so the file is complete before its path is returned.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path;
}

void BM_Parse(benchmark::State& state) {
  const std::string text = ScriptText(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ProfileFile::Parse(text));
  // Bytes over all iterations, from which the library works out a rate.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Parse)->Arg(50)->Arg(2000);

void BM_GetParsed(benchmark::State& state) {
  const int sections = static_cast<int>(state.range(0));
  // Parsed once ahead of the loop, so that only building the name and the look-up are timed.
  const ProfileFile profile = ProfileFile::Parse(ScriptText(sections));
  int i = 0;
  for (auto _ : state) {
    // Steps through the sections in turn: with 50 of them, pass 50 is back at step0. The
    // lower-case names differ from Step and OnNo in the text, so a match needs a look-up blind to
    // letter case.
    std::string section = "step" + std::to_string(i++ % sections);
    benchmark::DoNotOptimize(profile.Get(section, "onno"));
  }
}
BENCHMARK(BM_GetParsed)->Arg(50)->Arg(2000);

void BM_ReadProfileString(benchmark::State& state) {
  const int sections = static_cast<int>(state.range(0));
  const std::string path = WriteTemp("quillora_profile_bench_read.ini", ScriptText(sections));
  int i = 0;
  for (auto _ : state) {
    // The same sequence of names as in BM_GetParsed, so the two figures differ by the way the
    // value is read.
    std::string section = "step" + std::to_string(i++ % sections);
    benchmark::DoNotOptimize(quillora::platform::ReadProfileString(path, section, "onno"));
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadProfileString)->Arg(50)->Arg(2000);

void BM_WriteChangedValue(benchmark::State& state) {
  const int sections = static_cast<int>(state.range(0));
  const std::string path = WriteTemp("quillora_profile_bench_write.ini", ScriptText(sections));
  int i = 0;
  for (auto _ : state) {
    // The counter gives each pass a value other than the one before it, starting with 0 where the
    // file holds 5, so no pass writes what is already there.
    std::string value = std::to_string(i++);
    benchmark::DoNotOptimize(
        quillora::platform::WriteProfileString(path, "Step1", "Wait", std::string_view(value)));
  }
  // Removed after the loop, outside the timing; the next call writes a fresh file with Wait back
  // at 5.
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriteChangedValue)->Arg(50)->Arg(2000);

}  // namespace

BENCHMARK_MAIN();
