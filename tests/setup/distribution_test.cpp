// The product's own distribution folder, installed unattended by its bootstrap into a fresh
// home, and removed again: the home, the desktop folders and the registry come back as they
// were, apart from the settings that belong to the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "regedit_module/regedit.h"
#include "resources/strings.h"
#include "setup/setup_helpers.h"
#include "support/files.h"
#include "support/transcript.h"

namespace fs = std::filesystem;

namespace quillora::setup {
namespace {

using support::Json;

// A registry export as a set of entries: "KEY" for each key, "KEY|"name"=data" for each value,
// so that two exports can be compared entry by entry.
std::set<std::string> ExportEntries(const std::string& text) {
  std::set<std::string> entries;
  std::string key;
  for (std::string line : support::Lines(text)) {
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      key = line.substr(1, line.size() - 2);
      entries.insert(key);
    } else if (line.front() == '"' || line.front() == '@') {
      entries.insert(key + "|" + line);
    }
  }
  return entries;
}

std::vector<std::string> Difference(const std::set<std::string>& a,
                                    const std::set<std::string>& b) {
  std::vector<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// "KEY|"name"=data" -> "KEY|name"; a key stays as it is.
std::string EntryName(const std::string& entry) {
  size_t bar = entry.find('|');
  if (bar == std::string::npos) return entry;
  if (entry.compare(bar + 1, 2, "@=") == 0) return entry.substr(0, bar + 1) + "@";
  size_t close = entry.find("\"=", bar + 2);
  return entry.substr(0, bar + 1) + entry.substr(bar + 2, close - bar - 2);
}

// The desktop entries in and below a folder.
std::vector<std::string> DesktopEntries(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (auto& entry : fs::recursive_directory_iterator(folder, ignored))
    if (entry.path().extension() == ".desktop") found.push_back(entry.path().string());
  std::sort(found.begin(), found.end());
  return found;
}

// The words of a desktop entry's Exec line: its string escapes undone, then split at blanks
// outside double quotes, with "\\x" inside them standing for x.
std::vector<std::string> ExecWords(const std::string& entry) {
  size_t at = entry.find("\nExec=");
  if (at == std::string::npos) return {};
  std::string line = entry.substr(at + 6, entry.find('\n', at + 6) - at - 6);
  std::string value;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\\') ++i;
    value.push_back(line[i]);
  }
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (quoted && c == '\\' && i + 1 < value.size()) {
      word.push_back(value[++i]);
    } else if (!quoted && c == ' ') {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word.push_back(c);
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

class DistributionTest : public testing::SetupTest {
 protected:
  // What the removal must bring back: the home (desktop menu and autostart included), the
  // state folder's desktop folders (SendTo and the others) and the temporary folder.
  std::set<std::string> Files() {
    std::set<std::string> files;
    for (const auto& line : testing::Tree(dir_ + "/home")) files.insert("home/" + line);
    for (const auto& line : testing::Tree(dir_ + "/state", {"registry.db"}))
      files.insert("state/" + line);
    for (const auto& line : testing::Tree(dir_ + "/tmp")) files.insert("tmp/" + line);
    return files;
  }

  // The desktop's default application for scripts, as xdg-mime reports it.
  std::string DefaultForScripts() {
    std::string error;
    std::remove((dir_ + "/default.txt").c_str());
    platform::RunWithInput("sh",
                           {"-c", "xdg-mime query default application/x-quillora-script > \"$1\"",
                            "_", dir_ + "/default.txt"},
                           "", error);
    return platform::ReadFile(dir_ + "/default.txt").value_or("(xdg-mime failed)");
  }

  // The bootstrap of the distribution built with the tests, run with these arguments.
  int RunBootstrap(const std::vector<std::string>& args) {
    return testing::Run(std::string(QUILLORA_BINARY_DIR) + "/distribution/setup", args);
  }

  // Waits until the assistant that setup started on the interview has taken it to its last
  // window and ended (up to a minute each); gives its process id, "" when it did not.
  std::string WaitForInterviewEnd() {
    Json last = WaitForWindow("Thank you");
    if (!last.Has("pid")) return "";
    std::string pid = last["pid"].ToText();
    std::string token = platform::ProcessToken(std::stoi(pid));
    for (int i = 0; i < 600 && !token.empty() && platform::ProcessRunning(token); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!token.empty() && platform::ProcessRunning(token)) return "";
    return pid;
  }

  // Waits for the transcript line with this title (written by another process), up to a
  // minute; null when it did not come.
  Json WaitForWindow(const std::string& title) {
    for (int i = 0; i < 600; ++i) {
      for (const Json& record : support::ReadTranscript(dir_ + "/transcript.jsonl"))
        if (record["title"].ToText() == title) return record;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return Json{};
  }
};

TEST_F(DistributionTest, TheBootstrapInstallsTheProductAndTheRemovalLeavesOnlyTheUsersSettings) {
  ::setenv("QUILLORA_TRANSCRIPT", (dir_ + "/transcript.jsonl").c_str(), 1);
  ::setenv("QUILLORA_CLOCK", "2026-12-22T09:00:00,1000", 1);
  const std::set<std::string> files_before = Files();
  const std::string default_before = DefaultForScripts();
  const std::set<std::string> registry_before = ExportEntries(testing::RegistryExport());
  ASSERT_FALSE(registry_before.empty());

  ASSERT_EQ(RunBootstrap({"/s", dir_ + "/messages.txt"}), 0)
      << platform::ReadFile(dir_ + "/messages.txt").value_or("");

  // The files, each where the setup list puts it; the removal program where its entry finds it.
  const std::string root = dir_ + "/home/.local/share/programs/Quillora/";
  for (const char* file :
       {"Quilsa.exe", "Open.exe", "regedit", "qlmail", "libquillora_mailcodec.so",
        "libquillora_icalcodec.so", "Scripts/Interview.qls", "Outlook/NewMail.QLS",
        "Help/Quilsa.htm", "Templates/letter.dot", "QLIcons.dll", "Icons.ini", "Pictures.gif",
        "ST5UNST.LOG"})
    EXPECT_TRUE(fs::exists(root + file)) << file;
  EXPECT_TRUE(fs::exists(dir_ + "/state/windows/qlremove"));
  EXPECT_EQ(Regedit::ReadProfileText(platform::WindowsPath(root + "Scripts/Interview.qls"),
                                     "EditLetterTemplate", "BkgCommand", ""),
            "Open.exe " + platform::WindowsPath(root + "Templates/letter.dot"));

  // Every desktop entry setup made passes the desktop's own validator: the menu's shortcuts,
  // the removal entry, the script type's entry and the SendTo shortcut.
  std::vector<std::string> entries = DesktopEntries(dir_ + "/home");
  for (const std::string& entry : DesktopEntries(dir_ + "/state")) entries.push_back(entry);
  for (const char* expected :
       {"/home/.local/share/applications/Quillora/Quillora for Microsoft Outlook.desktop",
        "/home/.local/share/applications/st5unst-1.desktop",
        "/home/.local/share/applications/quilsa.desktop", "/state/SendTo/Quillora.desktop"})
    EXPECT_NE(std::find(entries.begin(), entries.end(), dir_ + expected), entries.end())
        << expected;
  for (const std::string& entry : entries)
    EXPECT_EQ(testing::Run("desktop-file-validate", {entry}), 0) << entry;
  // The script type: a file manager opens ".qls" files with the assistant.
  EXPECT_EQ(DefaultForScripts(), "quilsa.desktop\n");

  // The persona's four steps: two windows at the start, the registry and shortcut steps only
  // change the next window's text, and the last one says it will be right back.
  std::vector<Json> transcript = support::ReadTranscript(dir_ + "/transcript.jsonl");
  ASSERT_GE(transcript.size(), 4u);
  const std::string setup_pid = transcript[0]["pid"].ToText();
  std::vector<std::string> setup_windows;
  for (const Json& record : transcript)
    if (record["pid"].ToText() == setup_pid)
      setup_windows.push_back(record["icon"].ToText() + ": " + record["message"].ToText());
  ASSERT_EQ(setup_windows.size(), 4u);
  EXPECT_EQ(setup_windows[0].substr(0, 6), "Setup:");
  EXPECT_NE(setup_windows[0].find("Let me help you with this installation"), std::string::npos);
  EXPECT_NE(setup_windows[1].find("First, I need to copy my program and data files"),
            std::string::npos);
  EXPECT_EQ(setup_windows[2].substr(0, 7), "Coffee:");
  EXPECT_NE(setup_windows[2].find("I'll be right back"), std::string::npos);
  EXPECT_NE(setup_windows[3].find("Setup is almost complete."), std::string::npos);
  EXPECT_NE(transcript[0]["sound"].ToText().find("hello.wav"), std::string::npos);

  // The assistant, started on the interview, takes it through to its end on the defaults; its
  // files must be left alone until it has ended.
  const std::string quilsa_pid = WaitForInterviewEnd();
  ASSERT_NE(quilsa_pid, "") << "the interview did not reach its end, or the assistant ran on";
  EXPECT_NE(quilsa_pid, setup_pid);
  std::vector<std::string> interview;
  for (const Json& record : support::ReadTranscript(dir_ + "/transcript.jsonl"))
    if (record["pid"].ToText() == quilsa_pid && !record["title"].ToText().empty())
      interview.push_back(record["title"].ToText());
  EXPECT_EQ(interview,
            (std::vector<std::string>{"Welcome", "Your name", "When I speak up", "Your folders",
                                      "Choose Default Folder", "Letters and faxes", "Thank you"}));
  EXPECT_TRUE(fs::exists(root + "Scripts.log"));

  const std::string installed = testing::RegistryExport();
  std::set<std::string> registry_installed = ExportEntries(installed);
  EXPECT_TRUE(registry_installed.count("HKEY_CLASSES_ROOT\\QLSfile|\"EditFlags\"=hex:00,00,01,00"))
      << installed;
  EXPECT_TRUE(registry_installed.count("HKEY_CLASSES_ROOT\\.QLS|@=\"QLSfile\"")) << installed;

  // The programs are on the user's PATH and find this state folder from there, as from the
  // menu, where nobody sets QUILLORA_HOME.
  const std::string bin = dir_ + "/home/.local/bin/";
  for (const char* command : {"quilsa", "qlmail"}) {
    EXPECT_EQ(testing::Run("env", {"-u", "QUILLORA_HOME", bin + command, "--help"}), 0) << command;
    EXPECT_NE(platform::ReadFile(bin + command)->find("QUILLORA_HOME='" + dir_ + "/state'"),
              std::string::npos)
        << command;
  }
  // The removal as the menu's "Remove" entry starts it: with what its Exec line says, and no
  // QUILLORA_HOME of the caller's.
  std::vector<std::string> remove = ExecWords(
      platform::ReadFile(dir_ + "/home/.local/share/applications/st5unst-1.desktop").value_or(""));
  ASSERT_GE(remove.size(), 3u);
  EXPECT_EQ(remove[0], "env");
  EXPECT_EQ(remove[1], "QUILLORA_HOME=" + dir_ + "/state");
  remove.insert(remove.begin() + 1, {"-u", "QUILLORA_HOME"});
  remove.insert(remove.end(), {"/s", dir_ + "/removal.txt", "-y"});
  ASSERT_EQ(testing::Run(remove[0], std::vector<std::string>(remove.begin() + 1, remove.end())), 0)
      << platform::ReadFile(dir_ + "/removal.txt").value_or("");

  // Every file and folder is as it was, the root folder gone with the assistant's script log
  // (which before kept the root folder, and the Windows folder the bootstrap made stayed too);
  // only the mail client's store, which the assistant opened for the interview's folder
  // choice, is the user's and stays.
  const std::set<std::string> files_after = Files();
  EXPECT_EQ(Difference(files_before, files_after), std::vector<std::string>{});
  std::vector<std::string> new_files = Difference(files_after, files_before);
  if (new_files.size() == 2 && new_files[1].starts_with("state/pim/Outlook.db "))
    new_files.pop_back();
  EXPECT_EQ(new_files, std::vector<std::string>{"state/pim/"});
  EXPECT_EQ(DefaultForScripts(), default_before);
  // Every key and value is as it was, except the settings: the root path, the service addresses
  // and the user's name from the interview are the user's and stay, as on Windows. The script
  // type's "EditFlags", though written without a log action, goes with its key.
  const std::string after = testing::RegistryExport();
  std::set<std::string> registry_after = ExportEntries(after);
  EXPECT_EQ(Difference(registry_before, registry_after), std::vector<std::string>{}) << after;
  std::vector<std::string> stayed;
  for (const std::string& entry : Difference(registry_after, registry_before))
    stayed.push_back(EntryName(entry));
  const std::string settings = "HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings";
  std::vector<std::string> users = {
      settings,
      settings + "\\Quillora",
      settings + "\\Quillora\\General",
      settings + "\\Quillora\\General|GetMap",
      settings + "\\Quillora\\General|GetStockPrice",
      settings + "\\Quillora\\General|RootPath",
      settings + "\\Quillora\\General|YourName",
      settings + "\\Quillora\\Outlook",
      settings + "\\Quillora\\Outlook|StockQuote",
      settings + "\\Quillora\\SearchInternet",
      settings + "\\Quillora\\SearchInternet|Altavista",
      settings + "\\Quillora\\SearchInternet|Excite",
      settings + "\\Quillora\\SearchInternet|Infoseek",
      settings + "\\Quillora\\SearchInternet|Lycos",
      settings + "\\Quillora\\SearchInternet|News Clipper",
      settings + "\\Quillora\\SearchInternet|Yahoo",
  };
  std::sort(stayed.begin(), stayed.end());
  std::sort(users.begin(), users.end());
  EXPECT_EQ(stayed, users) << after;
}

TEST_F(DistributionTest, ASecondSetupReplacesTheProgramsFilesAndKeepsTheUsersNewerOnes) {
  ::setenv("QUILLORA_TRANSCRIPT", (dir_ + "/transcript.jsonl").c_str(), 1);
  ::setenv("QUILLORA_CLOCK", "2026-12-22T09:00:00,1000", 1);
  ASSERT_EQ(RunBootstrap({"/s", dir_ + "/messages.txt"}), 0);
  ASSERT_NE(WaitForInterviewEnd(), "");
  const std::string root = dir_ + "/home/.local/share/programs/Quillora/";
  const std::string distribution = std::string(QUILLORA_BINARY_DIR) + "/distribution/";
  auto touch = [](const std::string& path, const std::string& text, std::chrono::hours shift) {
    support::WriteFile(path, text);
    fs::last_write_time(path, fs::file_time_type::clock::now() + shift);
  };
  // Newer than the distribution's: the product's own files and those of an older version
  // still go; a script the user changed since stays.
  const std::chrono::hours later(48), earlier(-24 * 365 * 20);
  for (const char* file :
       {"QLIcons.dll", "Icons.ini", "Quilsa.exe", "Scripts/Interview.qls", "Help/Quilsa.htm"})
    touch(root + file, "the user's copy\n", later);
  touch(root + "Outlook/NewMail.QLS", "[Init]\nMessage=My own words\n", later);
  touch(root + "Templates/letter.dot", "an old letter", earlier);
  std::remove((dir_ + "/transcript.jsonl").c_str());

  ASSERT_EQ(RunBootstrap({"/s", dir_ + "/messages.txt"}), 0)
      << platform::ReadFile(dir_ + "/messages.txt").value_or("");
  ASSERT_NE(WaitForInterviewEnd(), "");
  for (const char* file : {"QLIcons.dll", "Quilsa.exe", "Help/Quilsa.htm", "Templates/letter.dot"})
    EXPECT_EQ(platform::ReadFile(root + file), platform::ReadFile(distribution + file)) << file;
  // Icons.ini and the interview are the distribution's again, with what setup writes into them.
  EXPECT_EQ(Regedit::ReadProfileText(platform::WindowsPath(root + "Icons.ini"), "Libraries",
                                     "QLICONS", ""),
            platform::WindowsPath(root + "QLIcons.dll"));
  EXPECT_EQ(platform::ReadFile(root + "Icons.ini")->find("the user's copy"), std::string::npos);
  EXPECT_EQ(platform::ReadFile(root + "Scripts/Interview.qls")->find("the user's copy"),
            std::string::npos);
  // (The interview run after the second setup writes its choice into it as well.)
  EXPECT_EQ(Regedit::ReadProfileText(platform::WindowsPath(root + "Outlook/NewMail.QLS"), "Init",
                                     "Message", ""),
            "My own words");
  // The second installation carries on the first one's log and removal entry; the one "Remove"
  // entry then takes both back, the removal program last, and leaves no menu entry behind.
  EXPECT_TRUE(fs::exists(root + "ST5UNST.LOG"));
  EXPECT_FALSE(fs::exists(root + "ST5UNST.000"));
  const std::string applications = dir_ + "/home/.local/share/applications/";
  EXPECT_TRUE(fs::exists(applications + "st5unst-1.desktop"));
  EXPECT_FALSE(fs::exists(applications + "st5unst-2.desktop"));
  ASSERT_EQ(testing::Run(dir_ + "/state/windows/qlremove",
                         {"-n", root + "ST5UNST.LOG", "/s", dir_ + "/removal.txt", "-y"}),
            0)
      << platform::ReadFile(dir_ + "/removal.txt").value_or("");
  EXPECT_FALSE(fs::exists(root));
  EXPECT_FALSE(fs::exists(dir_ + "/state/windows/qlremove"));
  EXPECT_EQ(DesktopEntries(dir_ + "/home"), std::vector<std::string>{});
  EXPECT_FALSE(
      Regedit::OpenKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ST5UNST #1",
                       Regedit::HKEY_LOCAL_MACHINE)
          .open);
}

TEST_F(DistributionTest, TheDistributionListsOnlyTheFilesTheSourceTreeKeeps) {
  // A content folder in a git work tree of its own, in which the demo has run: its script log
  // and a scheduled copy of a script are there, and not the product's.
  const std::string content = dir_ + "/src/content";
  Write("src/content/Help/Quilsa.htm", "<html></html>");
  Write("src/content/Scripts/Interview.qls", "[Init]\n");
  std::string error;
  ASSERT_EQ(
      platform::RunWithInput("sh",
                             {"-c",
                              "cd \"$0\" && git init -q && git add content && "
                              "git -c user.name=t -c user.email=t@example.org commit -qm files",
                              dir_ + "/src"},
                             "", error),
      0)
      << error;
  Write("src/content/Scripts.log", "the demo's history");
  Write("src/content/Schedule/Dly0930.qls", "[Init]\n");
  const std::string program = Write("built/Open.exe", "a program");
  ASSERT_EQ(
      testing::Run("cmake", {"-DOUT=" + dir_ + "/out", "-DCONTENT=" + content, "-DVERSION=1.0.0.0",
                             "-DPROGRAMS=" + program + "|Open.exe|APP", "-P",
                             std::string(QUILLORA_SOURCE_DIR) + "/cmake/make_distribution.cmake"}),
      0);
  std::string list = platform::ReadFile(dir_ + "/out/SETUP.LST").value_or("");
  EXPECT_NE(list.find("\"Help\\Quilsa.htm\""), std::string::npos) << list;
  EXPECT_NE(list.find("\"Scripts\\Interview.qls\""), std::string::npos) << list;
  EXPECT_NE(list.find("\"Open.exe\""), std::string::npos) << list;
  EXPECT_EQ(list.find("Scripts.log"), std::string::npos) << list;
  EXPECT_EQ(list.find("Dly0930"), std::string::npos) << list;
  EXPECT_FALSE(fs::exists(dir_ + "/out/Scripts.log"));
}

TEST_F(DistributionTest, WithNoTerminalAndNoAnswersSetupCompletesOnTheDefaults) {
  ::setenv("QUILLORA_TRANSCRIPT", (dir_ + "/transcript.jsonl").c_str(), 1);
  ::setenv("QUILLORA_CLOCK", "2026-12-22T09:00:00,1000", 1);
  ::unsetenv("QUILLORA_ANSWERS");
  // The dialogs are asked; no engine is named, and standard input is no terminal. A run that
  // waited for a reply would be ended by the timeout (status 124).
  const std::string setup = std::string(QUILLORA_BINARY_DIR) + "/distribution/setup";
  for (const char* engine : {"", "tty"}) {
    std::string error;
    int status = platform::RunWithInput("sh",
                                        {"-c",
                                         "exec timeout -k 5 120 env -u QUILLORA_ENGINE "
                                         "${1:+QUILLORA_ENGINE=$1} \"$0\" < /dev/null",
                                         setup, engine},
                                        "", error)
                     .value_or(-1);
    EXPECT_EQ(status, 0) << "engine \"" << engine << "\": " << error;
    ASSERT_NE(WaitForInterviewEnd(), "") << engine;
    // The welcome and the begin dialog were shown and answered on their default buttons.
    EXPECT_NE(platform::ReadFile(dir_ + "/transcript.jsonl")
                  ->find("Welcome to the Quillora for Microsoft Outlook installation program."),
              std::string::npos)
        << engine;
    EXPECT_TRUE(fs::exists(dir_ + "/home/.local/share/programs/Quillora/Quilsa.exe")) << engine;
    std::remove((dir_ + "/transcript.jsonl").c_str());
  }
}

}  // namespace
}  // namespace quillora::setup
