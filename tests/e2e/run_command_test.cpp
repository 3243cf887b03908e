// The command runner run whole: scripts under the scripted engine whose commands start real
// programs (small recorders), open scripts in a second copy, open addresses, and call Outlook
// functions on the client store of the test's QUILLORA_HOME.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/e2e_helpers.h"
#include "engine/engine.h"
#include "host/outlook_quillora.h"
#include "host/state.h"
#include "pim/client.h"
#include "pim/outlook_model.h"
#include "platform/files.h"
#include "platform/settings.h"

namespace quillora::e2e {
namespace {

namespace fs = std::filesystem;

class RunCommandE2E : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    saved_path_ = getenv("PATH") ? getenv("PATH") : "";
    // The same program name in the root folder and on the PATH: the root folder's one wins.
    Recorder("root/recorder", "root");
    Recorder("bin/RECORDER", "path");
    Recorder("bin/pathonly", "pathonly");
    setenv("PATH", (dir_ + "/bin:" + saved_path_).c_str(), 1);
    setenv("QUILLORA_TRACE", (dir_ + "/trace").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("QUILLORA_TRACE");
    ProgramTest::TearDown();
  }

  // A program that appends one line per start: its tag, then each argument after a "|".
  void Recorder(const std::string& relative, const std::string& tag) {
    std::string path = Write(relative,
                             "#!/bin/sh\n"
                             "line='" +
                                 tag +
                                 "'\n"
                                 "for a in \"$@\"; do line=\"$line|$a\"; done\n"
                                 "printf '%s\\n' \"$line\" >> '" +
                                 dir_ + "/recorded'\n");
    fs::permissions(path, fs::perms::owner_all);
  }
  // Recorded lines once there are count of them (the programs run on their own), or after 10 s.
  std::vector<std::string> Recorded(size_t count) {
    for (int i = 0; i < 500 && Lines(Read("recorded")).size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Lines(Read("recorded"));
  }
  // Runs a one-step script whose command (or pre-command) is the text.
  void RunStep(const std::string& key, const std::string& command) {
    std::string script =
        Write("root/Scripts/Step.qls", "[Init]\r\n" + key + "=" + command + "\r\n");
    ASSERT_EQ(Quilsa({script}), 0) << Read("output");
  }
  bool Traced(const std::string& text) { return Read("trace").find(text) != std::string::npos; }

  std::string saved_path_;
};

TEST_F(RunCommandE2E, ProgramsStartWithTheirArgumentsAndTheStyleOfTheirCase) {
  struct Case {
    const char* id;
    std::string command;
    std::string recorded;
    std::string style;
  } cases[] = {
      {"mixed case: normal", "Recorder.exe C:\\My Letters\\Note.doc /p",
       "root|C:\\My Letters\\Note.doc|/p", "start (style 1)"},
      {"upper case: maximised", "RECORDER.EXE C:\\NOTE.DOC", "root|C:\\NOTE.DOC",
       "start (style 3)"},
      {"lower case: minimised", "recorder.exe \"two words\" c:\\x.doc", "root|two words|c:\\x.doc",
       "start (style 2)"},
      {"a batch name", "Recorder.bat one two", "root|one|two", "start (style 1)"},
      {"from the PATH", "PathOnly.exe a", "pathonly|a", "start (style 1)"},
      {"a comma with no number: style 0", "Recorder.exe a,", "root|a", "start (style 0)"},
      // Before, a number past the int range after the comma was converted with undefined result.
      {"a far-out number: style 0", "Recorder.exe a,1e300", "root|a", "start (style 0)"},
  };
  for (const auto& c : cases) {
    fs::remove(dir_ + "/recorded");
    fs::remove(dir_ + "/trace");
    RunStep("Command", c.command);
    EXPECT_EQ(Recorded(1), std::vector<std::string>{c.recorded}) << c.id;
    EXPECT_TRUE(Traced(c.style)) << c.id << "\n" << Read("trace");
  }
}

TEST_F(RunCommandE2E, ACommaCutsTheCommandAndTwoCommandsRunInTurn) {
  // Cut before the comma, "Recorder.exe" has no blank left: it is opened as a document.
  RunStep("Command", "Recorder.exe,3 C:\\Letter.doc");
  auto opened = WaitForOpened(1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find("Recorder.exe|"), std::string::npos) << opened[0];
  EXPECT_TRUE(Traced("open (style 3): Recorder.exe")) << Read("trace");

  RunStep("Command", "Recorder.exe C:\\a.doc|Recorder.exe C:\\b.doc");
  auto recorded = Recorded(2);
  std::sort(recorded.begin(), recorded.end());
  EXPECT_EQ(recorded, (std::vector<std::string>{"root|C:\\a.doc", "root|C:\\b.doc"}));
}

TEST_F(RunCommandE2E, TheBackgroundGuardStopsAFileNameWithoutADriveColon) {
  std::string script = Write("root/Scripts/Guard.qls",
                             "[Init]\r\nBkgCommand=Recorder.exe note.doc|PathOnly.exe x\r\n"
                             "Next=Second\r\n"
                             "[Second]\r\nBkgCommand=Recorder.exe C:\\Letter.dot\r\n");
  ASSERT_EQ(Quilsa({script}), 0);
  // Only the second step's pre-command runs: the first list is dropped whole.
  EXPECT_EQ(Recorded(1), std::vector<std::string>{"root|C:\\Letter.dot"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Lines(Read("recorded")).size(), 1u);
}

TEST_F(RunCommandE2E, AScriptOpensInASecondCopyThatTakesTheLock) {
  // A first "." before the first blank makes it a script to open, not a document. The path is
  // relative to this copy's folder, though the second copy starts in "C:\".
  Write("root/Scripts.d/My Two.qls",
        "[Init]\r\nTitle=second copy\r\nMessage=hi\r\nButtons=OkOnly\r\n");
  std::string first = Write("root/Scripts/First.qls",
                            "[Init]\r\nTitle=first\r\nMessage=go\r\nButtons=OkOnly\r\n"
                            "Command=root\\Scripts.d\\My Two.qls\r\n");
  ASSERT_EQ(Quilsa({first}), 0);
  std::vector<std::string> titles;
  for (int i = 0; i < 500; ++i) {
    titles.clear();
    for (const auto& line : Transcript()) titles.push_back(Field(line, "title"));
    if (titles.size() >= 2 && Lines(ScriptsLog()).size() >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"first", "second copy"}));
  EXPECT_EQ(Lines(ScriptsLog()).size(), 2u);
  EXPECT_NE(ScriptsLog().find("My Two.qls"), std::string::npos) << ScriptsLog();
}

// The opener starts in "C:\" whatever folder the program runs in; a relative document still
// names the file beside the program's own folder.
TEST_F(RunCommandE2E, AddressesAndDocumentsGoToTheOpenerStartedInDriveC) {
  // Drive C of this test's own, so that no other test's or the user's folder stands for it.
  fs::create_directories(dir_ + "/drive-c");
  platform::SaveSetting(platform::kApplication, "Drives", "C:", dir_ + "/drive-c");
  const std::string drive_c = fs::weakly_canonical(platform::HostPath("C:\\")).string();
  struct Case {
    const char* id;
    std::string command;
    std::string target;
  };
  Write("Letters/Note.doc", "note");
  Case cases[] = {
      {"a web address", "http://www.example.com/page?q=1", "http://www.example.com/page?q=1"},
      {"a mail address", "mailto:ann@example.com", "mailto:ann@example.com"},
      {"a relative document", "Letters\\Note.doc", dir_ + "/Letters/Note.doc"},
      {"found in another letter case", "letters\\NOTE.doc", dir_ + "/Letters/Note.doc"},
      {"a full document", dir_ + "/Letters/Full.doc", dir_ + "/Letters/Full.doc"},
  };
  for (const auto& c : cases) {
    fs::remove(dir_ + "/opened");
    RunStep("Command", c.command);
    auto opened = WaitForOpened(1);
    ASSERT_EQ(opened.size(), 1u) << c.id;
    EXPECT_EQ(opened[0].substr(0, opened[0].find('|')), c.target) << c.id;
    std::string folder = opened[0].substr(opened[0].rfind("|cwd=") + 5);
    EXPECT_EQ(fs::weakly_canonical(folder).string(), drive_c) << c.id;
  }
}

TEST_F(RunCommandE2E, AFunctionWordMakesTheOutlookObjectOnFirstUse) {
  Write("mail.eml",
        "From: Ann Smith <ann@example.com>\r\nTo: me@example.com\r\nSubject: Budget 1999\r\n"
        "Date: Thu, 24 Dec 1998 09:42:00 -0500\r\n\r\nHello.\r\n");
  ASSERT_EQ(std::system(("cd " + dir_ +
                         " && " QUILLORA_BINARY_DIR "/qlmail/qlmail deliver mail.eml >/dev/null")
                            .c_str()),
            0);
  std::string script = Write("root/Scripts/Mail.qls",
                             "[Init]\r\nCommand=GetLastReceived\r\nNext=Tell\r\n"
                             "[Tell]\r\nTitle=tell\r\nMessage=<Subject> from <Sender>\r\n"
                             "Buttons=OkOnly\r\n");
  ASSERT_EQ(Quilsa({script}), 0);
  auto transcript = Transcript();
  ASSERT_FALSE(transcript.empty());
  EXPECT_EQ(Field(transcript.back(), "message"), "Budget 1999 from Ann Smith");
}

TEST_F(RunCommandE2E, AClientThatIsNotValidGetsTheOutlookMessage) {
  ASSERT_EQ(std::system(QUILLORA_BINARY_DIR "/qlmail/qlmail set-version 8.0.4212"), 0);
  platform::SaveSetting(platform::kApplication, "General", "YourName", "Pat");
  RunStep("Command", "GetLastReceived");
  auto transcript = Transcript();
  ASSERT_EQ(transcript.size(), 1u);
  EXPECT_EQ(Field(transcript[0], "message"),
            "I'm sorry, Pat, but I need Microsoft Outlook to do that for you.");
  EXPECT_EQ(Field(transcript[0], "icon"), "Outlook");
  EXPECT_EQ(Field(transcript[0], "sound"), "Error");
}

TEST_F(RunCommandE2E, KeywordsAreExactCaseAndTakeTheRestAsArgument) {
  platform::SaveSetting(platform::kApplication, "SearchInternet", "Lycos",
                        "http://search.example/find?q=*W");
  platform::SaveSetting(platform::kApplication, "General", "Game", "pathonly");
  // Nothing answers on port 1: the quote is refused at once.
  platform::SaveSetting(platform::kApplication, "Outlook", "StockQuote",
                        "http://127.0.0.1:1/q?s=*T");
  Write("answers", "input=quillora tips ; OK\n");
  std::string script = Write("root/Scripts/Keys.qls",
                             "[Init]\r\nTitle=ask\r\nMessage=What?\r\nInputStyle=1\r\n"
                             "Buttons=OkOnly\r\nCommand=SearchInternet Lycos|Game chess|"
                             "searchinternet Lycos|game x|GetStockPrice MSFT Microsoft Corp\r\n");
  ASSERT_EQ(Quilsa({script}), 0);
  auto opened = WaitForOpened(1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].substr(0, opened[0].find('|')),
            "http://search.example/find?q=quillora%20tips");
  EXPECT_EQ(Recorded(1), std::vector<std::string>{"pathonly|chess"});
  // The stock name is everything after the ticker.
  bool named = false;
  for (const auto& line : Transcript()) {
    named = named || Field(line, "message").find("Microsoft Corp") != std::string::npos;
  }
  EXPECT_TRUE(named) << Read("transcript.jsonl");
}

// In this process: the Outlook object is remade once its Inbox can no longer be counted.
TEST_F(RunCommandE2E, AnOutlookObjectThatLostItsInboxIsMadeAnew) {
  auto app = pim::OpenApplication();
  auto ns = app->GetNamespace("MAPI");
  ns->Logon();
  pim::FolderPtr chosen = ns->GetDefaultFolder(pim::olFolderInbox)->Folders()->Add("Chosen");
  auto deliver = [&](const std::string& subject, const pim::FolderPtr& folder) {
    pim::DeliverMessage(
        *app, "From: Ann <ann@example.com>\r\nSubject: " + subject + "\r\n\r\nx\r\n", folder);
  };
  deliver("In the chosen folder", chosen);
  deliver("In the default Inbox", nullptr);
  platform::SaveSetting(platform::kApplication, "Outlook", "Inbox", chosen->EntryID());

  host::ResetState();
  host::State().root_path = root_;
  host::State().secretary = engine::CreateEngine();
  host::RunCommand("GetLastReceived", false);
  ASSERT_NE(host::State().outlook, nullptr);
  const outlook::QLOutlook* first = host::State().outlook.get();
  ASSERT_NE(host::State().current_item, nullptr);
  EXPECT_EQ(host::State().current_item->DefaultText(), "In the chosen folder");

  // The chosen Inbox goes away for good; the next object falls back to the default Inbox.
  std::string id = chosen->EntryID();
  chosen->Delete();
  ns->GetFolderFromID(id)->Delete();
  host::RunCommand("GetLastReceived", false);
  EXPECT_NE(host::State().outlook.get(), first);
  ASSERT_NE(host::State().current_item, nullptr);
  EXPECT_EQ(host::State().current_item->DefaultText(), "In the default Inbox");
  host::ResetState();
}

TEST_F(RunCommandE2E, BadCommandsCrashNothingAndStartNothing) {
  const std::string cases[] = {
      "[Init",
      "Init]",
      "[",
      "]",
      "|",
      "||",
      "NULL|null",
      ",",
      ",x",
      "Recorder.exe\x01 C:\\x",
      "Recorder.exe C:\\x\x1b[2J",
      std::string(10000, 'a'),
      "Recorder.exe " + std::string(10000, 'b'),
      "  ",
  };
  for (const auto& command : cases) {
    RunStep("Command", command);
    EXPECT_EQ(Read("output"), "") << command.substr(0, 40);
  }
  // Only the long command names a program as written, with one long argument.
  auto recorded = Recorded(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  recorded = Lines(Read("recorded"));
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0], "root|" + std::string(10000, 'b'));
  EXPECT_TRUE(Opened().empty());
  // An empty command names no function: before, "|" handed one to the Outlook object.
  for (const auto& line : Lines(Read("trace"))) {
    size_t at = line.find("Outlook function:");
    if (at == std::string::npos) continue;
    EXPECT_NE(line.find_first_not_of(' ', at + 17), std::string::npos) << line;
  }
  for (const auto& line : Transcript()) {
    EXPECT_EQ(Field(line, "icon"), "") << "no Outlook message for an empty command: " << line;
  }
}

}  // namespace
}  // namespace quillora::e2e
