// The read-me's "First steps" run as a script, as a newcomer types them in the repository's
// folder: every command must work as it stands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "e2e/e2e_helpers.h"
#include "support/programs.h"

namespace quillora::e2e {
namespace {

namespace fs = std::filesystem;
using support::ShellQuote;

// The indented command lines of the README section that begins with heading.
std::vector<std::string> CommandsOf(const std::string& heading) {
  std::ifstream in(QUILLORA_SOURCE_DIR "/README.md");
  std::vector<std::string> commands;
  bool in_section = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) {
      if (in_section) break;
      in_section = line == heading;
      continue;
    }
    if (in_section && line.rfind("    ", 0) == 0) {
      std::string command = line.substr(4);
      // A comment at the end is for the reader.
      size_t hash = command.find("  # ");
      if (hash != std::string::npos) command = command.substr(0, hash);
      while (!command.empty() && command.back() == ' ') command.pop_back();
      commands.push_back(command);
    }
  }
  return commands;
}

class ReadmeTest : public ProgramTest {};

TEST_F(ReadmeTest, TheFirstStepsWorkAsWritten) {
  auto commands = CommandsOf("## First steps");
  ASSERT_GE(commands.size(), 5u);
  // A checkout of its own: the programs of this build and the content, in a folder where the
  // state the README's commands make cannot touch the real build tree; HOME is the test's.
  const std::string repo = dir_ + "/repo";
  for (const char* program : {"host/quilsa", "qlmail/qlmail"}) {
    fs::create_directories(fs::path(repo + "/build/" + program).parent_path());
    fs::create_symlink(QUILLORA_BINARY_DIR "/" + std::string(program), repo + "/build/" + program);
  }
  fs::create_directory_symlink(QUILLORA_SOURCE_DIR "/content", repo + "/content");
  // What the commands name: a Maildir, a calendar, an address book and a vdir.
  Write("home/Maildir/cur/1.eml",
        "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: Hello\r\n"
        "Message-ID: <m1@example.com>\r\n\r\nHi.\r\n");
  fs::create_directories(dir_ + "/home/Maildir/new");
  fs::create_directories(dir_ + "/home/Maildir/tmp");
  const std::string event =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:e1\r\nSUMMARY:Lunch\r\n"
      "DTSTART:20261224T120000\r\nDTEND:20261224T130000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  Write("repo/calendar.ics", event);
  Write("repo/contacts.vcf",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c1\r\nFN:Ann Smith\r\nN:Smith;Ann;;;\r\nEND:VCARD\r\n");
  Write("home/.calendars/home/e2.ics", std::regex_replace(event, std::regex("e1"), "e2"));

  std::string script = "set -e\ncd " + ShellQuote(repo) +
                       "\nexport HOME=" + ShellQuote(dir_ + "/home") + "\nunset QUILLORA_HOME\n";
  int run = 0;
  for (std::string command : commands) {
    // The client's windows need a display; the rest runs as written.
    if (command.find(" desktop") != std::string::npos) continue;
    command = std::regex_replace(command, std::regex("ENTRYID"),
                                 "\"$(build/qlmail/qlmail items Inbox | head -n 1 | cut -f 1)\"");
    script +=
        "echo '$ " + std::regex_replace(command, std::regex("'"), "'\\''") + "'\n" + command + "\n";
    ++run;
  }
  ASSERT_GE(run, 5);
  Write("first-steps.sh", script);
  int status = support::RunShell("timeout 120 bash " + ShellQuote(dir_ + "/first-steps.sh") + " >" +
                                 ShellQuote(dir_ + "/steps.out") + " 2>&1 </dev/null");
  EXPECT_EQ(status, 0) << Read("steps.out");
  // They all worked on one state folder, the demo's.
  EXPECT_TRUE(fs::exists(repo + "/build/demo-home/pim/Outlook.db")) << Read("steps.out");
  EXPECT_FALSE(fs::exists(dir_ + "/home/.local/share/quillora")) << "another state folder";
}

}  // namespace
}  // namespace quillora::e2e
