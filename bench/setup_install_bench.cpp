// Installing 1,000 files of 100 MB in all from a setup list, against `cp -r` of the same tree,
// and their removal by the removal program's code, against `rm -r`.
//
// Prints seconds for each and the ratios. Runs in a folder of its own (HOME, XDG folders,
// QUILLORA_HOME and TMP all inside it), removed at the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/shell.h"
#include "platform/system_folders.h"
#include "setup/qlsetup.h"
#include "setup/removal.h"
#include "setup/setup_library.h"

namespace fs = std::filesystem;
using namespace quillora;

namespace {

double Seconds(const std::function<void()>& body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Shell(const std::string& program, const std::vector<std::string>& args) {
  platform::StartProgram(program, args, 1, true);
}

}  // namespace

int main() {
  const int kFiles = 1000;
  const size_t kSize = 100 * 1000;  // 100 MB in all
  std::string base = "/tmp/qlsetup-bench-XXXXXX";
  std::string dir = ::mkdtemp(base.data());
  fs::create_directories(dir + "/home/.local/share/applications");
  fs::create_directories(dir + "/tmp");
  ::setenv("HOME", (dir + "/home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir + "/home/.local/share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir + "/home/.config").c_str(), 1);
  ::setenv("QUILLORA_HOME", (dir + "/state").c_str(), 1);
  ::setenv("TMP", (dir + "/tmp").c_str(), 1);
  platform::EnsureSystemFolders();

  std::string list = "[Setup]\nTitle=Bench\nAppExe=f0.bin\n[Files]\n";
  std::string block(kSize, 'q');
  for (int i = 0; i < kFiles; ++i) {
    std::string folder = "d" + std::to_string(i / 100);
    std::string name = "f" + std::to_string(i) + ".bin";
    fs::create_directories(dir + "/dist/" + folder);
    block[0] = static_cast<char>('a' + i % 26);
    std::ofstream(dir + "/dist/" + folder + "/" + name, std::ios::binary) << block;
    list += "File" + std::to_string(i + 1) + "=1,,\"" + folder + "\\" + name + "\"," + name +
            ",$(AppPath)" + folder + ",,,1/1/2026," + std::to_string(kSize) + ",1.0.0.0,,,\n";
  }
  std::ofstream(dir + "/dist/SETUP.LST") << list;
  ::sync();

  // The peer first, so that both read the sources from the page cache.
  double cp = Seconds([&] { Shell("cp", {"-r", dir + "/dist", dir + "/copy"}); });

  setup::SetupState& state = setup::State();
  state.source_folder = platform::WindowsPath(dir + "/dist") + "\\";
  state.setup_list = state.source_folder + "SETUP.LST";
  state.root_folder = platform::WindowsPath(dir + "/root") + "\\";
  state.title = "Bench";
  state.silent = true;
  state.message_file = dir + "/messages.txt";
  state.temp_log = platform::WindowsPath(dir + "/tmp/setup.log");
  state.removal_program = "qlremove";
  double measure = 0, copy = 0;
  double install = Seconds([&] {
    setup::EnableLoggingChecked(state.temp_log);
    measure = Seconds([&] {
      setup::ResetSpaceTables();
      setup::MeasureSection("Files");
      setup::EnoughSpace();
    });
    setup::CreateFolder(state.root_folder, false);
    copy = Seconds([&] { setup::InstallSection("Files"); });
    setup::PlaceRemovalLog("Bench");
    setup::DisableLogging();
  });
  std::string log = dir + "/root/ST5UNST.LOG";
  // The peer again, now that the file system has seen as many files come and go as setup did.
  Shell("rm", {"-r", dir + "/copy"});
  double cp_again = Seconds([&] { Shell("cp", {"-r", dir + "/dist", dir + "/copy"}); });
  cp = std::min(cp, cp_again);

  double rm = Seconds([&] { Shell("rm", {"-r", dir + "/copy"}); });
  setup::RemovalOptions options;
  options.log_path = log;
  options.silent = true;
  options.message_file = dir + "/removal.txt";
  options.remove_unused_shared = true;
  int status = 0;
  double removal = Seconds([&] { status = setup::RunRemoval(options); });

  std::printf("install %d files of %zu bytes (%.0f MB)\n", kFiles, kSize, kFiles * kSize / 1e6);
  std::printf("  cp -r            %8.3f s\n", cp);
  std::printf("  InstallSection   %8.3f s   ratio %.2f (goal: within 2x)\n", install, install / cp);
  std::printf("    of which measuring %.3f s, installing the section %.3f s\n", measure, copy);
  std::printf("remove the same\n");
  std::printf("  rm -r            %8.3f s\n", rm);
  std::printf("  qlremove         %8.3f s   ratio %.2f (goal: within 3x)%s\n", removal, removal / rm,
              status == 0 && !fs::exists(dir + "/root") ? "" : "  (REMOVAL INCOMPLETE)");
  fs::remove_all(dir);
  return 0;
}
