// The setup bootstrap as a user starts it from a distribution folder: its command lines, its
// private temporary folder against another local user's planted folders, and a setup killed
// half-way, whose leftovers the next setup clears.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "platform/shell.h"
#include "setup/install_log.h"
#include "setup/qlsetup.h"
#include "setup/setup_helpers.h"

namespace fs = std::filesystem;

namespace quillora::setup {
namespace {

const std::string kBuilt = std::string(QUILLORA_BINARY_DIR) + "/distribution/";

// A program's standard output for these arguments, and its exit status.
std::pair<std::string, int> Output(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& file) {
  std::vector<std::string> words = {"-c", "\"$0\" \"$@\" > \"" + file + "\"", program};
  words.insert(words.end(), args.begin(), args.end());
  std::string error;
  int status = platform::RunWithInput("sh", words, "", error).value_or(-1);
  return {platform::ReadFile(file).value_or(""), status};
}

class BootstrapTest : public testing::SetupTest {
 protected:
  int RunBootstrap() { return testing::Run(dir_ + "/dist/setup", {"/s", dir_ + "/messages.txt"}); }

  // The temporary folders of setups left in a folder.
  std::vector<std::string> SetupFolders(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
      if (entry.path().filename().string().starts_with("qlsetup-")) found.push_back(entry.path());
    return found;
  }
};

TEST_F(BootstrapTest, EveryProgramExplainsItsCommandLine) {
  struct Case {
    std::string program;
    std::vector<std::string> switches;  // each explained
  } cases[] = {
      {kBuilt + "setup", {"/s", "/q", "--print-root"}},
      {QLSETUP_PROGRAM, {"/s", "/q", "SOURCE", "TEMPLOG", "REMOVER"}},
      {QLREMOVE_PROGRAM, {"-n", "/s", "/q", "-e MODE -f", "-w", "-y"}},
  };
  for (const Case& c : cases) {
    for (const char* ask : {"--help", "/?", "-h"}) {
      auto [text, status] = Output(c.program, {ask}, dir_ + "/out.txt");
      EXPECT_EQ(status, 0) << c.program << " " << ask;
      EXPECT_TRUE(text.starts_with("usage: ")) << c.program << " " << ask << ": " << text;
      for (const std::string& s : c.switches)
        EXPECT_NE(text.find("  " + s + " "), std::string::npos)
            << c.program << " does not explain " << s << ": " << text;
    }
    auto [version, status] = Output(c.program, {"--version"}, dir_ + "/out.txt");
    EXPECT_EQ(status, 0) << c.program;
    EXPECT_EQ(version,
              fs::path(c.program).filename().string() + " " + VersionText(BuildVersion()) + "\n");
  }
  // Asked for help, nothing is installed, and setup says where it installed only once it has.
  EXPECT_FALSE(fs::exists(dir_ + "/home/.local/share/programs"));
  EXPECT_EQ(Output(kBuilt + "setup", {"--print-root"}, dir_ + "/out.txt").second, 1);
}

TEST_F(BootstrapTest, SetupSaysWhereItInstalled) {
  MakeBootstrapDistribution();
  ASSERT_EQ(RunBootstrap(), 0) << platform::ReadFile(dir_ + "/messages.txt").value_or("");
  auto [root, status] = Output(dir_ + "/dist/setup", {"--print-root"}, dir_ + "/out.txt");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(root, dir_ + "/root\n");
}

TEST_F(BootstrapTest, FoldersAnotherUserPlantedInTheTemporaryFolderAreNeverUsed) {
  std::string error;
  if (platform::RunWithInput("setpriv",
                             {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "true"}, "",
                             error) != 0)
    GTEST_SKIP() << "cannot run a program as the user nobody (setpriv, or not root): " << error;
  MakeBootstrapDistribution();
  // The other user can reach the shared temporary folder, as /tmp, and nothing else of ours.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string shared = dir_ + "/shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  ::setenv("TMP", shared.c_str(), 1);
  const std::string victim = Write("victim.txt", "precious");
  const std::string entry =
      Write("home/.local/share/applications/mine.desktop", "[Desktop Entry]\n");
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  // Folders under every name the next process ids would give, each with a link where the log
  // would go and a program of the other user's where the installer would be copied; and one
  // that looks like a killed setup's, with a log that names a file of ours.
  long next = std::stol(platform::ReadFile("/proc/sys/kernel/ns_last_pid").value_or("1"));
  std::string plant = "for i in $(seq " + std::to_string(next) + " " + std::to_string(next + 400) +
                      "); do "
                      "d=\"$0/qlsetup-$i\"; mkdir \"$d\" && ln -s \"$1\" \"$d/setup.log\" && "
                      "printf '#!/bin/sh\\ntouch \"%s/pwned\"\\n' \"$0\" > \"$d/qlsetup\" && chmod "
                      "755 \"$d/qlsetup\"; "
                      "done; d=\"$0/qlsetup-AbCdEf\"; mkdir \"$d\" && touch \"$d/running\" && "
                      "printf '%s\\n' 'QUILLORA INSTALLATION LOG 1' > \"$d/setup.log\" && "
                      "printf 'ACTION\\tPrivateFile\\t\"%s\"\\nFACT\\tEXISTED\\t0\\n' \"$2\" >> "
                      "\"$d/setup.log\" && "
                      "chmod -R a+rwX \"$d\"";
  ASSERT_EQ(platform::RunWithInput("setpriv",
                                   {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh",
                                    "-c", plant, shared, victim, entry},
                                   "", error),
            0)
      << error;
  const size_t planted = SetupFolders(shared).size();
  ASSERT_GT(planted, 400u);

  ASSERT_EQ(RunBootstrap(), 0) << platform::ReadFile(dir_ + "/messages.txt").value_or("");
  EXPECT_TRUE(fs::exists(dir_ + "/root/Quilsa.exe"));
  EXPECT_EQ(platform::ReadFile(victim), "precious");
  EXPECT_TRUE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(shared + "/pwned"));
  // The other user's folders are as they were, and ours is gone.
  std::vector<std::string> left = SetupFolders(shared);
  EXPECT_EQ(left.size(), planted);
  for (const std::string& folder : left) {
    struct stat st;
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_NE(st.st_uid, ::geteuid()) << folder;
  }
}

TEST_F(BootstrapTest, WhatAKilledSetupLeftIsClearedByTheNextSetup) {
  MakeBootstrapDistribution();
  // A larger product, so that setup is killed while it copies.
  std::string block(512 * 1024, 'x');
  for (int i = 0; i < 40; ++i) {
    std::string name = "data" + std::to_string(i) + ".bin";
    Write("dist/" + name, block);
    ASSERT_TRUE(platform::AppendFile(
        dir_ + "/dist/SETUP.LST", "File" + std::to_string(5 + i) + "=1,," + name + "," + name +
                                      ",$(AppPath)Data,,,1/1/2026," + std::to_string(block.size()) +
                                      ",,,,\n"));
  }
  const std::vector<std::string> home_before = testing::Tree(dir_ + "/home");
  const std::vector<std::string> state_before = testing::Tree(dir_ + "/state", {"registry.db"});
  bool any_left = false;
  for (int delay_ms : {0, 40, 150}) {
    auto pid =
        platform::StartProgram(dir_ + "/dist/setup", {"/s", dir_ + "/messages.txt"}, 1, false);
    ASSERT_TRUE(pid);
    pid_t session = ::getsid(*pid);
    ASSERT_GT(session, 0);
    // Once the bootstrap has made its folder (however long a loaded machine takes to get there),
    // and then a little later each round.
    for (int i = 0; i < 400 && SetupFolders(dir_ + "/tmp").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    // The bootstrap and the installer together, as when the machine goes down.
    ::kill(-session, SIGKILL);
    EXPECT_TRUE(testing::WaitForSessionEnd(session, 20)) << delay_ms;
    any_left = any_left || !SetupFolders(dir_ + "/tmp").empty();
  }
  EXPECT_TRUE(any_left) << "no setup was killed while it ran";

  // The next setup clears every killed one's folder and what its log names, then installs.
  ASSERT_EQ(RunBootstrap(), 0) << platform::ReadFile(dir_ + "/messages.txt").value_or("");
  EXPECT_EQ(SetupFolders(dir_ + "/tmp"), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(dir_ + "/root/Data/data39.bin"));
  ASSERT_EQ(testing::Run(dir_ + "/state/windows/qlremove",
                         {"-n", dir_ + "/root/ST5UNST.LOG", "/s", dir_ + "/removal.txt", "-y"}),
            0);
  EXPECT_FALSE(fs::exists(dir_ + "/root"));
  EXPECT_EQ(testing::Tree(dir_ + "/home"), home_before);
  EXPECT_EQ(testing::Tree(dir_ + "/state", {"registry.db"}), state_before);
  EXPECT_EQ(testing::Tree(dir_ + "/tmp"), std::vector<std::string>{});
}

}  // namespace
}  // namespace quillora::setup
