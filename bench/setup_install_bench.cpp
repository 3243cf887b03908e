// Installing 1,000 files of 100 MB in all from a setup list, against `cp -r` of the same tree,
// and their removal by the removal program's code, against `rm -r`; then the same files
// installed by qlsetup run whole and unattended (every step from the command line to the
// removal entry and the persona's last step) and removed by qlremove run whole.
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
#include "platform/settings.h"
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
  std::printf("  qlremove         %8.3f s   ratio %.2f (goal: within 3x)%s\n", removal,
              removal / rm,
              status == 0 && !fs::exists(dir + "/root") ? "" : "  (REMOVAL INCOMPLETE)");

  // The programs whole. The clock runs 1000 times faster, so the persona's three-second window
  // and setup's pause of a second and a half before the registrations cost a few milliseconds:
  // the figure is the work, not the pauses a user sits through.
  ::setenv("QUILLORA_ENGINE", "scripted", 1);
  ::setenv("QUILLORA_CLOCK", "2026-12-22T09:00:00,1000", 1);
  ::setenv("QUILLORA_TRANSCRIPT", (dir + "/transcript.jsonl").c_str(), 1);
  ::unsetenv("QUILLORA_ANSWERS");
  const std::string bin = QUILLORA_BINARY_DIR;
  // An installation into a folder the user chose before: the saved root path.
  platform::SaveSetting(platform::kApplication, "General", "RootPath",
                        platform::WindowsPath(dir + "/whole"));
  int setup_status = -1;
  double whole = Seconds([&] {
    setup_status = platform::StartProgram(
                       bin + "/setup/qlsetup",
                       {"/s", dir + "/whole-messages.txt", platform::WindowsPath(dir + "/dist"),
                        platform::WindowsPath(dir + "/tmp") + "\\whole.log",
                        platform::WindowsPath(bin + "/setup/qlremove")},
                       1, true)
                       .value_or(-1);
  });
  int whole_files = 0;
  std::error_code ignored;
  for (auto& entry : fs::recursive_directory_iterator(dir + "/whole", ignored))
    whole_files += entry.is_regular_file() ? 1 : 0;
  int remove_status = -1;
  double whole_removal = Seconds([&] {
    remove_status =
        platform::StartProgram(
            bin + "/setup/qlremove",
            {"-n", dir + "/whole/ST5UNST.LOG", "/s", dir + "/whole-removal.txt", "-y"}, 1, true)
            .value_or(-1);
  });
  std::printf("the programs whole, unattended\n");
  std::printf("  qlsetup /s       %8.3f s   ratio %.2f to cp -r%s\n", whole, whole / cp,
              setup_status == 0 && whole_files > kFiles ? "" : "  (SETUP FAILED)");
  std::printf("  qlremove         %8.3f s   ratio %.2f to rm -r%s\n", whole_removal,
              whole_removal / rm,
              remove_status == 0 && !fs::exists(dir + "/whole") ? "" : "  (REMOVAL INCOMPLETE)");
  fs::remove_all(dir);
  return 0;
}
