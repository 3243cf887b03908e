// What the shipped scripts and the functions behind them say and keep, run whole through quilsa:
// a question whose Yes destroys is not answered Yes by default, the task list's fixed entries open
// their folders, a reply knows whom it goes to, printing goes through the configured command, and
// the windows that confirm an action stay long enough to be read.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/store_fixture.h"
#include "platform/settings.h"

namespace quillora::e2e {
namespace {

namespace fs = std::filesystem;

class ScriptFeedbackE2E : public StoreTest {
 protected:
  std::vector<std::string> Messages() {
    std::vector<std::string> messages;
    for (const auto& line : Transcript()) messages.push_back(Field(line, "message"));
    return messages;
  }
  // The transcript line whose message holds words; "" when none does.
  std::string WindowSaying(const std::string& words) {
    for (const auto& line : Transcript()) {
      if (Field(line, "message").find(words) != std::string::npos) return line;
    }
    return "";
  }
  // Seconds of the program clock in a transcript time ("2026-12-21T09:30:05").
  static int Seconds(const std::string& line) {
    std::string time = Field(line, "time");
    return std::stoi(time.substr(11, 2)) * 3600 + std::stoi(time.substr(14, 2)) * 60 +
           std::stoi(time.substr(17, 2));
  }
  void CopyShippedScript(const std::string& relative) {
    fs::create_directories(fs::path(root_ + "/" + relative).parent_path());
    fs::copy_file(QUILLORA_SOURCE_DIR "/content/" + relative, root_ + "/" + relative,
                  fs::copy_options::overwrite_existing);
  }
};

TEST_F(ScriptFeedbackE2E, SavingMailToDiskKeepsTheAttachmentsUnlessAskedToRemoveThem) {
  fs::create_directories(dir_ + "/saved");
  platform::SaveSetting(platform::kApplication, "Outlook", "SaveFilePath", dir_ + "/saved");
  DeliverWithAttachments("Contract", {{"contract.pdf", "%PDF-1.4 the contract"}});
  CopyShippedScript("Scripts/SaveMailToDisk.qls");
  // Nobody answers: every window takes its default, and the default of "remove them?" keeps
  // the PDF in the stored mail.
  ASSERT_EQ(Quilsa({root_ + "/Scripts/SaveMailToDisk.qls"}), 0) << Read("output");
  std::string asked = WindowSaying("Do you want me to remove them?");
  ASSERT_FALSE(asked.empty()) << Read("transcript.jsonl");
  EXPECT_EQ(Field(asked, "reply"), "4") << asked;  // No
  Reopen();
  auto inbox = Default(pim::olFolderInbox)->Items();
  ASSERT_EQ(inbox->Count(), 1);
  EXPECT_EQ(inbox->Item(1)->Attachments()->Count(), 1);
  // Kept attachments make the file a document.
  bool document = false;
  for (const auto& file : FilesUnder(dir_ + "/saved")) document |= file.ends_with(".DOC");
  EXPECT_TRUE(document) << ::testing::PrintToString(FilesUnder(dir_ + "/saved"));

  // Asked for, they go.
  Write("answers", "Yes\nYes\nYes\n");
  ASSERT_EQ(Quilsa({root_ + "/Scripts/SaveMailToDisk.qls"}), 0) << Read("output");
  Reopen();
  EXPECT_EQ(Default(pim::olFolderInbox)->Items()->Item(1)->Attachments()->Count(), 0);
}

TEST_F(ScriptFeedbackE2E, TheTaskListsFixedEntriesOpenTheInboxAndTheContacts) {
  struct Case {
    const char* choice;
    const char* folder;
  } cases[] = {{"Check New Mail", "Inbox"}, {"Phone Messages", "Contacts"}};
  for (const auto& c : cases) {
    Write("answers", std::string("choice=") + c.choice + "\n");
    fs::remove(dir_ + "/answers.pos");
    // The entry opens its folder in the client, never a path in the file manager.
    ASSERT_EQ(RunSteps({"GetNextTask"}), 0) << Read("output");
    Reopen();
    pim::ExplorerPtr explorer = App().ActiveExplorer();
    ASSERT_TRUE(explorer) << c.choice << ": no folder window opened";
    EXPECT_EQ(explorer->CurrentFolder()->Name(), c.folder) << c.choice;
    EXPECT_TRUE(Opened().empty()) << c.choice << ": handed to the opener as a path";
    App().Quit();
  }
}

TEST_F(ScriptFeedbackE2E, AReplysSenderIsTheOneItGoesTo) {
  Deliver("Budget", "Ann Smith <ann@example.com>");
  for (const char* function : {"ReplyToSender", "ReplyToAll"}) {
    Write("transcript.jsonl", "");
    std::string script =
        Write("root/Scripts/Reply.qls", std::string("[Init]\r\nCommand=") + function +
                                            " LASTRECEIVED\r\nNext=Tell\r\n"
                                            "[Tell]\r\nTitle=tell\r\nMessage=To <Sender>: "
                                            "<Subject>\r\nButtons=OkOnly\r\n");
    ASSERT_EQ(Quilsa({script}), 0) << Read("output");
    // A new reply lies in the folder it will be saved in, so it is no received mail and its
    // <Sender> is its first recipient.
    EXPECT_NE(WindowSaying("To Ann Smith: RE: Budget"), "") << function << "\n"
                                                            << Read("transcript.jsonl");
  }
}

TEST_F(ScriptFeedbackE2E, PrintingUsesTheConfiguredPrintCommand) {
  std::string printer =
      Write("bin/myprint", "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$(basename \"$2\")\" >> '" +
                               dir_ + "/printed'\n");
  fs::permissions(printer, fs::perms::owner_all);
  // A command with an argument of its own; the file comes last.
  platform::SaveSetting(platform::kApplication, "Client", "Printer", printer + " --tray=2");
  std::string letter = Write("files/Letter.txt", "Dear Ann");
  DeliverWithAttachments("Two files", {{"a.txt", "A"}});
  Write("answers", "Yes\n");
  ASSERT_EQ(RunSteps({"PrintItem " + letter, "PrintItem LASTRECEIVED"}), 0) << Read("output");
  // "Client"/"Printer", when set, is the program that prints.
  EXPECT_EQ(Lines(Read("printed")),
            (std::vector<std::string>{"--tray=2|Letter.txt", "--tray=2|Two files.txt",
                                      "--tray=2|a.txt"}));
}

TEST_F(ScriptFeedbackE2E, ConfirmationsStayLongEnoughToBeRead) {
  // The task is made with its default answers; its last window has no buttons.
  ASSERT_EQ(RunSteps({"CreateTask", "GetLastReceived"}, true), 0) << Read("output");
  auto transcript = Transcript();
  size_t at = transcript.size();
  for (size_t i = 0; i < transcript.size(); ++i) {
    if (Field(transcript[i], "message").find("I've added this task") != std::string::npos) at = i;
  }
  ASSERT_LT(at + 1, transcript.size()) << Read("transcript.jsonl");
  // The task-added window stays up long enough to be read.
  EXPECT_GE(Seconds(transcript[at + 1]) - Seconds(transcript[at]), 3) << transcript[at];

  // Filing says what it did, and why not when it could not.
  CopyShippedScript("Scripts/FileThisMail.qls");
  Write("transcript.jsonl", "");
  ASSERT_EQ(Quilsa({root_ + "/Scripts/FileThisMail.qls"}), 0) << Read("output");
  EXPECT_NE(WindowSaying("no received mail for me to file"), "") << Read("transcript.jsonl");
  Deliver("Budget");
  Write("transcript.jsonl", "");
  ASSERT_EQ(Quilsa({root_ + "/Scripts/FileThisMail.qls"}), 0) << Read("output");
  EXPECT_NE(WindowSaying("I've filed \"Budget\" in the folder of its month"), "")
      << Read("transcript.jsonl");

  // Cleaning up a thread ends with a word.
  CopyShippedScript("Scripts/CleanUpThread.qls");
  Deliver("Offer");
  Write("transcript.jsonl", "");
  ASSERT_EQ(Quilsa({root_ + "/Scripts/CleanUpThread.qls"}), 0) << Read("output");
  EXPECT_NE(WindowSaying("I've gone through the thread"), "") << Read("transcript.jsonl");
}

TEST_F(ScriptFeedbackE2E, DecliningTheTourAndPressingEnterKeepsTheAssistantWatching) {
  CopyShippedScript("Outlook/StartUp.qls");
  // No to the tour, then Enter (the default) at the next question.
  Write("answers", "No\n");
  int pid = StartQuilsa({});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (WindowSaying("I'm here if you need me").empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(WindowSaying("I'm here if you need me"), "") << Read("transcript.jsonl");
  EXPECT_EQ(WindowSaying("Goodbye"), "") << "the default answer ended the assistant";
  EXPECT_NE(WaitFor(pid, 0.5), 0) << "the assistant ended";
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitFor(pid, 30), 0);
}

TEST_F(ScriptFeedbackE2E, ScheduleAScriptListsTheLibraryAsksTheTimeAndSchedulesIt) {
  CopyShippedScript("Scripts/ScheduleAScript.qls");
  CopyShippedScript("Scripts/ReadNewMail.qls");
  CopyShippedScript("Scripts/Hello.qls");
  struct Case {
    const char* id;
    std::string answers;
    std::string scheduled;
    std::string library;
  } cases[] = {
      {"every day", "index=1\nchoice=ReadNewMail\nchoice=9:30 AM\n", "Schedule/Dly0930.qls",
       "Scripts/ReadNewMail.qls"},
      {"one weekday", "index=2\nchoice=Hello\nchoice=7:15 PM\nchoice=Tuesday\n",
       "Schedule/Tue1915.qls", "Scripts/Hello.qls"},
  };
  for (const auto& c : cases) {
    setenv("QUILLORA_ANSWERS", Write(std::string("answers-") + c.id, c.answers).c_str(), 1);
    Write("transcript.jsonl", "");
    // The script chosen is kept until the time is asked for, and then it is scheduled.
    ASSERT_EQ(Quilsa({root_ + "/Scripts/ScheduleAScript.qls"}), 0) << Read("output");
    std::string listed;
    for (const auto& line : Transcript()) {
      if (Field(line, "message").find("Which script of the library") != std::string::npos &&
          line.find("\"ReadNewMail\"") != std::string::npos) {
        listed = line;
      }
    }
    ASSERT_FALSE(listed.empty()) << c.id << "\n" << Read("transcript.jsonl");
    EXPECT_NE(listed.find("\"Hello\",\"ReadNewMail\",\"ScheduleAScript\""), std::string::npos)
        << c.id << ": the library's scripts in order\n"
        << listed;
    EXPECT_EQ(Read("root/" + c.scheduled), Read("root/" + c.library)) << c.id;
    EXPECT_NE(WindowSaying("It's scheduled"), "") << c.id << "\n" << Read("transcript.jsonl");
  }
}

}  // namespace
}  // namespace quillora::e2e
