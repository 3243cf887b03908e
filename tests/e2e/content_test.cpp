// The content that setup installs, run as a user meets it: every shipped script end to end under
// the scripted engine against a real store, once with the default answers, once declining every
// window, and once for each position of its longest list; every example of the help pages the
// same way; and every shipped script through the script checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_helpers.h"
#include "platform/profile.h"
#include "platform/settings.h"

namespace quillora::e2e {
namespace {
namespace fs = std::filesystem;

const fs::path kContent = QUILLORA_SOURCE_DIR "/content";

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsScript(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
  return ext == ".qls";
}

// Every shipped script, relative to the content folder. The reminder template is not a script
// that runs step by step (the watch loop only borrows its message), and the demo's files are not
// installed.
std::vector<std::string> ShippedScripts() {
  std::vector<std::string> scripts;
  for (const auto& entry : fs::recursive_directory_iterator(kContent)) {
    if (!entry.is_regular_file() || !IsScript(entry.path())) continue;
    std::string relative = fs::relative(entry.path(), kContent).string();
    if (relative.rfind("demo/", 0) == 0) continue;
    if (relative == "Outlook/Reminder.qls") continue;
    scripts.push_back(relative);
  }
  std::sort(scripts.begin(), scripts.end());
  return scripts;
}

// The most entries any Choices line of the script offers.
int LongestList(const std::string& text) {
  int longest = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Choices=", 0) != 0) continue;
    longest = std::max<int>(longest, 1 + std::count(line.begin(), line.end(), '|'));
  }
  return longest;
}

// A placeholder the engine should have filled: "<" a capitalised word ">".
const std::regex kPlaceholder("<[A-Z][A-Za-z]*>");

class ContentTest : public ProgramTest {
 public:
  void SetUp() override {
    ProgramTest::SetUp();
    // Functions such as AddToStartupMenu write into the desktop's folders: keep them here.
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
    fs::copy(kContent, root_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove_all(fs::path(root_) / "demo");
    for (const char* mail : {"alternative.eml", "nested_attachments.eml"}) {
      Qlmail({"deliver", QUILLORA_SOURCE_DIR "/tests/corpora/mail/" + std::string(mail)});
    }
  }

  int Qlmail(const std::vector<std::string>& args) {
    std::string command = "timeout 60 " + CommandLine(QUILLORA_BINARY_DIR "/qlmail/qlmail", args) +
                          " >>" + dir_ + "/qlmail-output 2>&1";
    int status = std::system(command.c_str());
    return (status & 0x7f) == 0 ? (status >> 8) & 0xff : -1;
  }

  // Runs the script (a path under the root) with these answers, one window a line, and checks
  // that it ends by itself and shows no placeholder unfilled.
  void RunWith(const std::string& script, const std::string& answers, const std::string& run) {
    SCOPED_TRACE(script + " answered " + run);
    Write("answers", answers);
    std::filesystem::remove(dir_ + "/answers.pos");  // the engine's count of the lines used
    Write("transcript.jsonl", "");
    ASSERT_EQ(Quilsa({root_ + "/" + script}), 0) << Read("output");
    for (const std::string& line : Transcript()) {
      for (const char* key : {"message", "title"}) {
        std::string text = Field(line, key);
        EXPECT_FALSE(std::regex_search(text, kPlaceholder)) << key << ": " << text;
      }
    }
  }
};

class ShippedScriptTest : public ContentTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ShippedScriptTest, EndsWithEveryKindOfAnswer) {
  const std::string& script = GetParam();
  std::string text = Slurp(kContent / script);
  RunWith(script, "", "with the defaults");
  std::string decline;
  for (int i = 0; i < 40; ++i) decline += "Cancel ; No\n";
  RunWith(script, decline, "Cancel and No");
  for (int position = 1; position <= LongestList(text); ++position) {
    std::string pick;
    for (int i = 0; i < 40; ++i) pick += "index=" + std::to_string(position) + "\n";
    RunWith(script, pick, "index=" + std::to_string(position));
  }
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Content, ShippedScriptTest, ::testing::ValuesIn(ShippedScripts()),
                         TestName);

// The examples of the function reference: each <pre class="example"> block is a whole script.
std::vector<std::string> HelpExamples() {
  std::string page = Slurp(kContent / "Help" / "Commands.htm");
  std::vector<std::string> examples;
  const std::string open = "<pre class=\"example\">\n", close = "</pre>";
  for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
    at += open.size();
    size_t end = page.find(close, at);
    std::string text = page.substr(at, end - at);
    for (auto [entity, plain] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
      for (size_t p = text.find(entity); p != std::string::npos; p = text.find(entity, p)) {
        text.replace(p, std::string(entity).size(), plain);
      }
    }
    examples.push_back(text);
  }
  return examples;
}

TEST_F(ContentTest, EveryHelpExampleRuns) {
  std::vector<std::string> examples = HelpExamples();
  ASSERT_FALSE(examples.empty());
  for (size_t i = 0; i < examples.size(); ++i) {
    std::string script = "Scripts/Example" + std::to_string(i) + ".qls";
    Write("root/" + script, examples[i]);
    RunWith(script, "", examples[i].substr(0, examples[i].find("\nMessage")));
    // The example's own last window says that it got there.
    std::vector<std::string> lines = Transcript();
    ASSERT_FALSE(lines.empty()) << examples[i];
    EXPECT_NE(Field(lines.back(), "message").find("is done."), std::string::npos)
        << examples[i] << "\n"
        << lines.back();
  }
}

// The interview writes what the other scripts then read: the name that fills <YourName>, and the
// switches of the event scripts; run again, it shows the last choice first.
TEST_F(ContentTest, TheInterviewWritesTheNameAndTheAnnouncements) {
  RunWith("Scripts/Interview.qls", "OK\ninput=Dana ; OK\nindex=4 ; OK\nNo\nindex=1 ; OK\nOK\n",
          "a new user");
  EXPECT_EQ(platform::GetSetting(platform::kApplication, "General", "YourName", ""), "Dana");
  EXPECT_EQ(platform::GetProfileString(root_ + "/Outlook/NewMail.QLS", "Init", "Next", ""),
            "Quiet");
  EXPECT_EQ(
      platform::GetProfileString(root_ + "/Scripts/Interview.qls", "Announce", "Preselect", ""),
      "3");
  RunWith("Outlook/NewMail.QLS", "", "after choosing quiet");
  for (const std::string& line : Transcript()) EXPECT_EQ(Field(line, "title"), "") << line;

  RunWith("Scripts/Interview.qls", "OK\nOK\nindex=1 ; OK\nNo\nindex=1 ; OK\nOK\n", "again");
  EXPECT_EQ(platform::GetProfileString(root_ + "/Outlook/NewMail.QLS", "Init", "Next", ""),
            "Announce");
  EXPECT_EQ(platform::GetSetting(platform::kApplication, "General", "YourName", ""), "Dana");
}

// The right click's script names its menu folder without knowing where it is installed.
TEST_F(ContentTest, RightClickShowsTheMenuUnderTheRootPath) {
  RunWith("Outlook/RightClick.Qls", "Cancel\n", "Cancel");
  bool menu_shown = false;
  for (const std::string& line : Transcript()) {
    if (line.find("\"Tools\"") != std::string::npos) menu_shown = true;
  }
  EXPECT_TRUE(menu_shown) << Read("transcript.jsonl");
}

TEST_F(ContentTest, TheCheckerPassesEveryShippedScript) {
  std::vector<std::string> args = {"--check"};
  for (const std::string& script : ShippedScripts()) args.push_back(root_ + "/" + script);
  EXPECT_EQ(Quilsa(args), 0) << Read("output");
}

// The programs' page of the help says what the programs' own usage says: every subcommand of
// qlmail and every environment variable and option of quilsa.
TEST_F(ContentTest, TheProgramsPageCoversEveryCommandOfTheUsage) {
  std::string page = Slurp(kContent / "Help" / "Programs.htm");
  ASSERT_EQ(Qlmail({"--help"}), 0);
  bool in_list = false;
  for (const std::string& line : Lines(Read("qlmail-output"))) {
    if (line.rfind("Subcommands:", 0) == 0) {
      in_list = true;
      continue;
    }
    if (!in_list || line.size() < 3 || line[0] != ' ') continue;
    std::string name = line.substr(2, line.find(' ', 2) - 2);
    EXPECT_NE(page.find("<code>" + name), std::string::npos) << "qlmail " << name;
  }
  EXPECT_TRUE(in_list);
  Quilsa({"--help"});
  std::regex word("(QUILLORA_[A-Z]+|--[a-z]+)");
  std::string usage = Read("output");
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), word);
       it != std::sregex_iterator(); ++it) {
    EXPECT_NE(page.find((*it)[1].str()), std::string::npos) << "quilsa " << (*it)[1];
  }
}

// Every help page names only pages that exist, and every event script the watch loop runs for a
// standard item kind is shipped.
TEST(ContentFiles, HelpLinksAndEventScriptsExist) {
  for (const auto& entry : fs::directory_iterator(kContent / "Help")) {
    std::string page = Slurp(entry.path());
    std::regex link("href=\"([^\"#]+)");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), link);
         it != std::sregex_iterator(); ++it) {
      EXPECT_TRUE(fs::exists(kContent / "Help" / (*it)[1].str()))
          << entry.path().filename() << " links to " << (*it)[1];
    }
  }
  for (const char* name :
       {"StartUp.qls",    "ShutDown.QLS",      "NewMail.QLS",      "SentMail.qls",
        "Outbox.qls",     "Deleted.qls",       "LeftClick.qls",    "RightClick.Qls",
        "Reminder.qls",   "CreateMail.QLS",    "ReplyMail.QLS",    "OpenDiary.QLS",
        "OpenSent.QLS",   "OpenInbox.QLS",     "OpenOutbox.QLS",   "NewAppt.QLS",
        "OpenAppt.QLS",   "OpenPastAppt.QLS",  "NewContact.QLS",   "OpenContact.QLS",
        "NewTask.QLS",    "OpenTask.QLS",      "NewJournal.QLS",   "OpenJournal.QLS",
        "NewNote.QLS",    "OpenNote.QLS",      "ExitReadMail.qls", "ExitSendMail.qls",
        "ExitTask.qls",   "ExitPhoneCall.qls", "ExitContact.qls",  "ExitCalendar.qls",
        "ExitMeeting.qls"}) {
    EXPECT_TRUE(fs::exists(kContent / "Outlook" / name)) << name;
  }
  for (const char* name :
       {"Icons.ini", "QLIcons.dll", "Pictures.gif", "hello.wav", "ReadMe.txt", "VendInfo.diz",
        "Template.QLS", "Templates/letter.dot", "Templates/fax.dot", "Help/Quilsa.htm",
        "Help/Events.htm", "Help/Scripts.htm", "Help/Commands.htm", "Help/Changes.htm",
        "Scripts/Interview.qls", "Menu/Files.qls", "Menu/Tools/My Personnel File.qls"}) {
    EXPECT_TRUE(fs::exists(kContent / name)) << name;
  }
}

}  // namespace
}  // namespace quillora::e2e
