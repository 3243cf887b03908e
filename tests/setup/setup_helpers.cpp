// The installer's test fixture.
#include "setup/setup_helpers.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/shell.h"
#include "platform/system_folders.h"
#include "resources/strings.h"
#include "setup/qlsetup.h"
#include "setup/setup_library.h"

namespace fs = std::filesystem;

namespace quillora::setup::testing {

// Gives each installer test a sandbox of its own and takes it down again. SetUp makes a temporary
// folder, points the environment at it, resets the shared setup state and installs two handlers:
// ending the run throws Finished, and message boxes are noted in boxes_ and answered from
// answers_. The distribution builders stack: MakeBootstrapDistribution calls MakeDistribution,
// which calls WriteSmallProduct, while MakeList only writes a setup list and points the state at
// it. They write below dir_, so SetUp must have run. The free functions start programs and report
// what these leave behind.
void SetupTest::SetUp() {
  // Not temp_directory_path: it reads TMP, which each test points into its own folder.
  const char* tmpdir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/qlsetup_test_XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs the string's own writable buffer.
  dir_ = ::mkdtemp(pattern.data());
  fs::create_directories(dir_ + "/home");
  fs::create_directories(dir_ + "/tmp");
  fs::create_directories(dir_ + "/home/.local/share/applications");
  ::setenv("HOME", (dir_ + "/home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir_ + "/home/.local/share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir_ + "/home/.config").c_str(), 1);
  ::setenv("QUILLORA_HOME", (dir_ + "/state").c_str(), 1);
  ::setenv("TMP", (dir_ + "/tmp").c_str(), 1);
  ::setenv("QUILLORA_ENGINE", "scripted", 1);
  // Stands after the setenv calls, so that anything it reads from the environment is already the
  // test's. A failure leaves SetUp here; gtest then skips the test body but still calls TearDown.
  ASSERT_TRUE(platform::EnsureSystemFolders());
  DisableLogging();
  ResetState();
  SetupState& state = State();
  state.title = "Quillora for Microsoft Outlook";
  state.dialog_title = state.title + " Setup";
  state.message_title = LoadString(StringTableId::kQLSetup, 1001);
  // The exception unwinds out of the installer code back to the test, so the test process goes on.
  SetFinishHandler([](int code) { throw Finished{code}; });
  SetMessageBoxHandler([this](std::string_view prompt, int flags, std::string_view title) {
    boxes_.push_back(std::string(title) + "|" + std::to_string(flags) + "|" + std::string(prompt));
    if (answers_.empty()) return DefaultAnswer(flags);
    // With the queue {kCancel, kNo} the first box gets Cancel, the second No, and later ones their
    // default button.
    int answer = answers_.front();
    answers_.pop_front();
    return answer;
  });
}

// The handlers are global and the message box one holds this fixture's address, so both must be
// gone before the fixture is destroyed.
void SetupTest::TearDown() {
  DisableLogging();
  SetFinishHandler(nullptr);
  SetMessageBoxHandler(nullptr);
  platform::SetCopyByteLimitForTesting(0);
  std::error_code ignored;
  // A test may have taken rights away. They are added back from the top down, since a folder must
  // be readable before the loop can enter it and writable before its entries can be deleted.
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto& entry : fs::recursive_directory_iterator(dir_, ignored))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(dir_, ignored);
}

void SetupTest::WriteSmallProduct() {
  // The script writes one argument per line, so a test can tell an argument with a blank from two
  // arguments.
  Write("dist/Quilsa.exe",
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + dir_ + "/quilsa-started.txt\"\n");
  // A file written through a stream is not executable, and the script has to be started.
  std::filesystem::permissions(dir_ + "/dist/Quilsa.exe", std::filesystem::perms::owner_all);
  Write("dist/Interview.qls", "[Init]\nMessage=Hello\n");
  Write("dist/ReadMe.txt", "read me");
  Write("dist/Icons.ini", "[Icons]\n");
  Write("dist/QLIcons.dll", "icons");
  Write("dist/Pictures.gif", "GIF89a");
}

void SetupTest::MakeDistribution() {
  WriteSmallProduct();
  Write("dist/SETUP.LST",
        "[Setup]\nTitle=Quillora for Microsoft "
        "Outlook\nDefProgramGroup=Quillora\nAppExe=Quilsa.exe\n"
        "[Files]\n"
        "File1=1,,Quilsa.exe,Quilsa.exe,$(AppPath),,,1/1/2026,60,,,\"Quillora for Microsoft "
        "Outlook\",\n"
        "File2=1,,Interview.qls,Interview.qls,$(AppPath)Scripts,,,1/1/2026,20,,,,\n"
        "File3=1,,ReadMe.txt,ReadMe.txt,$(AppPath),,,1/1/2026,7,,,,\n");
  ::setenv("QUILLORA_TRANSCRIPT", (dir_ + "/transcript.jsonl").c_str(), 1);
  ::setenv("QUILLORA_CLOCK", "2026-12-22T09:00:00,1000", 1);
  // Clock and transcript go through the environment and the root through the settings, because a
  // separate qlsetup process cannot see this process's State().
  platform::SaveSetting(platform::kApplication, "General", "RootPath", Win("root"));
}

void SetupTest::MakeBootstrapDistribution() {
  MakeDistribution();
  const std::string built = std::string(QUILLORA_BINARY_DIR) + "/distribution/";
  for (const char* program : {"setup", "qlsetup", "qlremove"})
    fs::copy_file(built + program, dir_ + "/dist/" + program, fs::copy_options::overwrite_existing);
  // The "Files" section comes last in the list and ends with a line break, so an appended line
  // belongs to it. The number must be 4, following File1 to File3, because reading stops at the
  // first gap. The size is taken from the copied program, as it changes with the build.
  platform::AppendFile(dir_ + "/dist/SETUP.LST",
                       "File4=1,,qlremove,qlremove,$(WinPath),,,1/1/2026," +
                           std::to_string(fs::file_size(dir_ + "/dist/qlremove")) + ",,,,\n");
}

int SetupTest::RunQLSetup() {
  // The order matters: /s takes the next argument as its message file, then come source folder,
  // temporary log and removal program.
  return testing::Run(QLSETUP_PROGRAM,
                      {"/s", Win("messages.txt"), Win("dist"), Win("tmp") + "\\setup.log",
                       platform::WindowsPath(QLREMOVE_PROGRAM)});
}

std::string SetupTest::Write(const std::string& relative, const std::string& text) {
  fs::path path = fs::path(dir_) / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

std::string SetupTest::Win(const std::string& relative, bool folder) const {
  std::string path = platform::WindowsPath(dir_ + "/" + relative);
  if (folder && (path.empty() || path.back() != '\\')) path.push_back('\\');
  return path;
}

void SetupTest::MakeList(const std::vector<std::string>& files, const std::string& extra) {
  std::string list =
      "[Setup]\nTitle=Quillora for Microsoft Outlook\nAppExe=Quilsa.exe\n" + extra + "\n[Files]\n";
  for (size_t i = 0; i < files.size(); ++i)
    list += "File" + std::to_string(i + 1) + "=" + files[i] + "\n";
  Write("dist/SETUP.LST", list);
  SetupState& state = State();
  // The trailing "\" is needed because the list's path is made by plain joining.
  state.source_folder = Win("dist", true);
  state.setup_list = state.source_folder + "SETUP.LST";
  state.root_folder = Win("root", true);
}

std::vector<std::string> Tree(const std::string& folder, const std::vector<std::string>& skip) {
  std::vector<std::string> entries;
  std::error_code ignored;
  for (auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
    std::string relative = fs::relative(entry.path(), folder).string();
    bool skipped = false;
    // A prefix test: "home" skips the folder and all below it, but also "homepage".
    for (const auto& s : skip) skipped = skipped || relative.rfind(s, 0) == 0;
    if (skipped) continue;
    std::string line = relative;
    if (entry.is_regular_file()) line += " " + std::to_string(entry.file_size());
    if (entry.is_directory()) line += "/";
    entries.push_back(line);
  }
  // The iterator promises no order, so two listings compare equal only once sorted.
  std::sort(entries.begin(), entries.end());
  return entries;
}

int Run(const std::string& program, const std::vector<std::string>& args) {
  // Gives -1 when there is no exit status to report.
  return platform::StartProgram(program, args, 1, true).value_or(-1);
}

bool WaitForSessionEnd(int leader, double seconds) {
  auto in_session = [leader] {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::string name = entry.path().filename();
      // Only the all-digit names in /proc are processes.
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string stat = platform::ReadFile(entry.path().string() + "/stat").value_or("");
      // The command may itself hold blanks and brackets, so the last ")" ends it. A process that
      // vanished meanwhile reads as empty text and is passed over.
      size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      // After the command: state, parent, process group, session.
      std::istringstream fields(stat.substr(close + 1));
      std::string state;
      long parent = 0, group = 0, session = 0;
      if (fields >> state >> parent >> group >> session && session == leader && state != "Z")
        return true;
    }
    return false;
  };
  // Twenty looks a second, 50 ms apart: 2 seconds give 40 looks.
  for (int i = 0; i < seconds * 20; ++i) {
    if (!in_session()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string RegistryExport() {
  std::string file = platform::QuilloraHome() + "/../export.reg";
  if (Run(REGEDIT_PROGRAM, {"/E", file}) != 0) return "(export failed)";
  return platform::ReadFile(file).value_or("(export missing)");
}

}  // namespace quillora::setup::testing
