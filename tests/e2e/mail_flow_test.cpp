// The mail functions in full watch mode: mail delivered with qlmail starts NewMail.QLS, whose
// steps read it out, reply, compose, clear prior messages, file and save it; the store, the
// disk, the transcript, qlmail's listings and the item windows show what the user would see.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/store_fixture.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/shell.h"
#include "support/files.h"

namespace quillora::e2e {
namespace {

namespace fs = std::filesystem;

class MailFlowE2E : public StoreTest {
 protected:
  void TearDown() override {
    if (pid_ > 0) StopWatching();
    StoreTest::TearDown();
  }

  /// The event script for new mail: one step per command, each step's window titled by its
  /// label (shown only where the step has a message).
  void NewMailScript(const std::vector<std::pair<std::string, std::string>>& steps) {
    std::string script;
    for (size_t i = 0; i < steps.size(); ++i) {
      const auto& [label, lines] = steps[i];
      script += "[" + (i == 0 ? std::string("Init") : label) + "]\r\nTitle=" + label + "\r\n" +
                lines + "\r\n";
      if (i + 1 < steps.size()) script += "Next=" + steps[i + 1].first + "\r\n";
    }
    Write("root/Outlook/NewMail.QLS", script);
  }
  void Answers(const std::vector<std::string>& answers) {
    std::string text;
    for (const auto& a : answers) text += a + "\n";
    Write("answers", text);
  }

  /// Starts full watch mode and waits until it has taken the Inbox's count (it runs
  /// StartUp.qls once it has), so that the next mail delivered is new to it. The Inbox holds
  /// one mail from before, as the watcher announces no mail while the Inbox is empty.
  void StartWatching() {
    Deliver("Welcome", "Admin <admin@example.com>", "Welcome aboard.\r\n");
    Write("root/Outlook/StartUp.qls", "[Init]\r\nTitle=Ready\r\nMessage=Ready\r\nWait=0\r\n");
    pid_ = StartQuilsa({});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Titled("Ready").empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(Titled("Ready").empty()) << Read("output");
    WaitForScriptEnd(0);
    ASSERT_TRUE(platform::ProcessRunning(platform::ProcessToken(pid_))) << Read("output");
  }
  void StopWatching() {
    std::system(("kill -TERM " + std::to_string(pid_) + " 2>/dev/null").c_str());
    EXPECT_EQ(WaitFor(pid_, 30), 0);
    pid_ = 0;
  }

  /// Runs qlmail on the test's home; gives its standard output without the last line end.
  std::string Qlmail(const std::vector<std::string>& args) {
    std::string out;
    Shell(CommandLine(QUILLORA_BINARY_DIR "/qlmail/qlmail", args) + " 2>>qlmail.err", &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  /// Delivers a message file with qlmail and waits until the script it starts has ended.
  void DeliverFile(const std::string& path) {
    size_t before = ScriptRuns();
    std::string id = Qlmail({"deliver", path});
    ASSERT_FALSE(id.empty()) << Read("qlmail.err");
    WaitForScriptEnd(before + 1);
  }
  void DeliverText(const std::string& name, const std::string& message) {
    DeliverFile(Write("mail/" + name, message));
  }
  size_t ScriptRuns() const {
    auto lines = Lines(ScriptsLog());
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const auto& l) {
      return l.find("NewMail.QLS") != std::string::npos;
    }));
  }
  /// Waits until NewMail.QLS has started that many times and the "Busy" lock is free again.
  void WaitForScriptEnd(size_t runs, double seconds = 30) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ScriptRuns() >= runs &&
          platform::GetSetting(platform::kApplication, "General", "Busy", "").empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (platform::GetSetting(platform::kApplication, "General", "Busy", "").empty()) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "NewMail.QLS did not run " << runs << " times\n" << Read("output");
  }

  struct Window {
    std::string title, message, input_text, reply;
  };
  std::vector<Window> Windows() const {
    std::vector<Window> out;
    for (const auto& line : Transcript()) {
      out.push_back({Field(line, "title"), Field(line, "message"), Field(line, "input_text"),
                     Field(line, "reply")});
    }
    return out;
  }
  std::vector<Window> Titled(const std::string& title) const {
    std::vector<Window> out;
    for (const auto& w : Windows()) {
      if (w.title == title) out.push_back(w);
    }
    return out;
  }
  /// The windows whose message begins with that text.
  std::vector<Window> Saying(const std::string& start) const {
    std::vector<Window> out;
    for (const auto& w : Windows()) {
      if (w.message.rfind(start, 0) == 0) out.push_back(w);
    }
    return out;
  }
  /// Subjects of a folder as qlmail lists them (its third column).
  std::vector<std::string> Listed(const std::string& key) {
    std::vector<std::string> subjects;
    for (const auto& line : Lines(Qlmail({"items", key}))) {
      size_t second = line.find('\t', line.find('\t') + 1);
      subjects.push_back(second == std::string::npos ? "" : line.substr(second + 1));
    }
    return subjects;
  }

  int pid_ = 0;
};

TEST_F(MailFlowE2E, EveryCorpusMailIsReadOutAndFiledByItsMonth) {
  NewMailScript(
      {{"Read", "Command=ReadMessage LASTRECEIVED"}, {"File", "Command=FileMessage LASTITEM"}});
  // The first mail is opened (Yes), the others are not.
  Answers({"Yes", "No", "No", "No", "No", "No"});
  StartWatching();
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(QUILLORA_SOURCE_DIR "/tests/corpora/mail")) {
    files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 6u);
  for (const auto& file : files) DeliverFile(file);
  StopWatching();

  auto read = Saying("You have a new mail message");
  ASSERT_EQ(read.size(), 6u) << Read("output");
  // alternative.eml: the text part is read; encoded headers are read as UTF-8.
  EXPECT_EQ(read[0].message.find("You have a new mail message concerning Weekly digest from News "
                                 "Desk."),
            0u)
      << read[0].message;
  EXPECT_FALSE(read[0].input_text.empty());
  EXPECT_EQ(read[2].message.find("You have a new mail message concerning Caf\xC3\xA9 meeting on "
                                 "Friday from Ren\xC3\xA9"
                                 "e Fran\xC3\xA7ois."),
            0u)
      << read[2].message;
  for (const auto& w : read) EXPECT_LE(w.input_text.size(), 2500u * 4);

  Reopen();
  EXPECT_EQ(Subjects(Default(pim::olFolderInbox)), std::vector<std::string>{"Welcome"});
  std::vector<std::string> filed = Listed("2026.December");
  EXPECT_EQ(filed.size(), 6u) << Qlmail({"folders"});
  EXPECT_NE(std::find(filed.begin(), filed.end(), "Weekly digest"), filed.end());
  EXPECT_NE(std::find(filed.begin(), filed.end(), "Broken multipart"), filed.end());
  // The first mail was opened in an item window, which the client lists as active.
  ASSERT_NE(App().ActiveInspector(), nullptr);
  EXPECT_EQ(App().ActiveInspector()->CurrentItem()->Subject(), "Weekly digest");
  EXPECT_EQ(Qlmail({"close"}), "");
  EXPECT_EQ(App().ActiveInspector(), nullptr);
}

// A generated thread arrives mail by mail; each new reply quotes everything before it, and the
// clearing that each arrival starts offers to remove the one before.
TEST_F(MailFlowE2E, AThreadOfTenIsClearedAsItsRepliesArrive) {
  NewMailScript({{"Clear", "Command=ClearPriorMessages LASTRECEIVED"}});
  Answers(std::vector<std::string>(9, "Yes"));
  StartWatching();
  std::string quoted;
  const char* people[] = {"Ann", "Bob", "Carol"};
  for (int i = 0; i < 10; ++i) {
    std::string from = people[i % 3];
    quoted = "Reply " + std::to_string(i) + " from " + from + " about the offsite.\r\n\r\n" +
             "-----Original Message-----\r\n" + quoted;
    DeliverText("thread" + std::to_string(i) + ".eml", "From: " + from + " <" + from +
                                                           "@example.com>\r\nTo: me@example.com\r\n"
                                                           "Subject: " +
                                                           (i == 0 ? "" : "RE: ") +
                                                           "Offsite\r\n"
                                                           "Date: Mon, 21 Dec 2026 09:0" +
                                                           std::to_string(i) + ":00 +0000\r\n\r\n" +
                                                           quoted);
  }
  StopWatching();

  EXPECT_EQ(Listed("Inbox"), (std::vector<std::string>{"Welcome", "RE: Offsite"}));
  EXPECT_EQ(Listed("Deleted Items").size(), 9u);
  auto asked = Titled("Previous Message Found");
  ASSERT_EQ(asked.size(), 9u) << Read("output");
  EXPECT_EQ(asked[0].message.find("This message from Bob concerning RE: Offsite incorporates an "
                                  "earlier message from Ann, "),
            0u)
      << asked[0].message;
  Reopen();
  EXPECT_NE(Default(pim::olFolderInbox)->Items()->Item(2)->Body().find("Reply 9 from Ann"),
            std::string::npos);
}

TEST_F(MailFlowE2E, RepliesAndANewMailOpenWindowsTheClientAndTheWatcherSee) {
  platform::SaveSetting(platform::kApplication, "Client", "Address", "me@example.com");
  auto contact = std::dynamic_pointer_cast<pim::ContactItem>(App().CreateItem(pim::olContactItem));
  contact->SetFullName("Dan Brown");
  contact->SetEmail1Address("dan@example.com");
  contact->Save();
  Write("root/Outlook/ReplyMail.QLS", "[Init]\r\nTitle=ReplyMail\r\nMessage=<Subject>\r\n");
  NewMailScript({{"Reply", "Command=ReplyToAll LASTRECEIVED"},
                 {"Shown", "Message=<Subject>"},
                 {"Contact", "Command=GetNewestContact"},
                 {"Compose", "Command=ComposeMessage"}});
  StartWatching();
  DeliverText("budget.eml",
              "From: Ann Smith <ann@example.com>\r\nTo: Me <me@example.com>, Bob <bob@example.com>"
              "\r\nSubject: Budget\r\nDate: Mon, 21 Dec 2026 09:00:00 +0000\r\n\r\nFigures.\r\n");
  // The watcher sees the new mail's window (addressed to the contact) as a reply being written.
  for (int i = 0; i < 200 && Titled("ReplyMail").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  StopWatching();

  auto shown = Titled("Shown");
  ASSERT_GE(shown.size(), 1u) << Read("output");
  EXPECT_EQ(shown[0].message, "RE: Budget") << "the reply is the item in hand";
  EXPECT_FALSE(Titled("ReplyMail").empty()) << "the open mail window is seen by the watcher";
  EXPECT_EQ(Listed("Drafts"), std::vector<std::string>{"RE: Budget"});
  EXPECT_EQ(Listed("Inbox"), (std::vector<std::string>{"Welcome", "Budget"}));

  // The compose window is the active one, the reply's beneath it; closing them one by one, as
  // the user does, keeps the composed mail as a draft when saved.
  Reopen();
  ASSERT_NE(App().ActiveInspector(), nullptr);
  pim::ItemPtr composed = App().ActiveInspector()->CurrentItem();
  ASSERT_EQ(composed->Recipients()->Count(), 1);
  EXPECT_EQ(composed->Recipients()->Item(1)->Name(), "Dan Brown");
  EXPECT_EQ(Qlmail({"close", "--save"}), "") << Read("qlmail.err");
  Reopen();
  ASSERT_NE(App().ActiveInspector(), nullptr);
  EXPECT_EQ(App().ActiveInspector()->CurrentItem()->Subject(), "RE: Budget");
  auto reply = App().ActiveInspector()->CurrentItem();
  std::vector<std::string> names;
  for (long i = 1; i <= reply->Recipients()->Count(); ++i) {
    names.push_back(reply->Recipients()->Item(i)->Name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Ann Smith", "Bob"}));
  EXPECT_EQ(Qlmail({"close"}), "");
  Reopen();
  EXPECT_EQ(App().ActiveInspector(), nullptr);
  EXPECT_EQ(Listed("Drafts").size(), 2u);
}

TEST_F(MailFlowE2E, MailIsSavedToDiskWhereItsNameSaysAndReadBack) {
  platform::SaveSetting(platform::kApplication, "Outlook", "SaveFilePath", dir_ + "/saved");
  platform::SaveSetting(platform::kApplication, "Outlook", "SaveFileFormat", "MSG");
  NewMailScript({{"Save", "Command=SaveFile LASTRECEIVED"}});
  Answers({"Yes", "Yes"});
  StartWatching();
  // A subject that would lead out of the folder, from a recipient whose name does too.
  DeliverText(
      "escape.eml",
      "From: Ann <ann@example.com>\r\nTo: \"..\\\\..\\\\Smith, John\" <john@example.com>\r\n"
      "Subject: RE: Q1/Q2: ../../Budget*?\r\nDate: Mon, 15 Mar 1999 10:00:00 +0000\r\n\r\n"
      "The figures.\r\n");
  DeliverText("plain.eml",
              "From: Ann <ann@example.com>\r\nTo: \"Smith, John\" <john@example.com>\r\n"
              "Subject: Lunch\r\nDate: Mon, 15 Mar 1999 10:00:00 +0000\r\n\r\nAt noon.\r\n");
  StopWatching();

  std::vector<std::string> files = FilesUnder(dir_ + "/saved");
  ASSERT_EQ(files.size(), 2u) << Read("output");
  for (const auto& f : files) EXPECT_EQ(f.rfind("1999/March/", 0), 0u) << f;
  EXPECT_NE(std::find(files.begin(), files.end(), "1999/March/Lunch (Smith 3-15-99).MSG"),
            files.end());
  for (const char* outside : {"/Budget", "/saved/Budget", "/saved/1999/Budget"}) {
    EXPECT_FALSE(fs::exists(dir_ + outside)) << outside;
  }
  if (!platform::FindProgram("msgconvert").empty()) {
    std::string eml;
    ASSERT_EQ(
        Shell("cd 'saved/1999/March' && msgconvert --outfile - 'Lunch (Smith 3-15-99).MSG'", &eml),
        0)
        << eml;
    EXPECT_NE(eml.find("Subject: Lunch"), std::string::npos) << eml;
    EXPECT_NE(eml.find("At noon."), std::string::npos) << eml;
  }
  auto filed = Saying("I've filed this message as ");
  ASSERT_EQ(filed.size(), 2u);
  EXPECT_EQ(filed.back().message.find("I've filed this message as Lunch (Smith 3-15-99), "), 0u)
      << filed.back().message;
}

TEST_F(MailFlowE2E, BadMailIsHandledAndNothingIsHalfDone) {
  NewMailScript({{"Read", "Command=ReadMessage LASTRECEIVED"},
                 {"Clear", "Command=ClearPriorMessages LASTITEM"},
                 {"File", "Command=FileMessage LASTITEM"}});
  Answers(std::vector<std::string>(8, "No"));
  StartWatching();
  DeliverText("nosender.eml",
              "Subject: Nobody\r\nDate: Mon, 21 Dec 2026 09:00:00 +0000\r\n\r\nx\r\n");
  DeliverText("nosubject.eml",
              "From: Ann <ann@example.com>\r\nDate: Mon, 21 Dec 2026 09:00:00 "
              "+0000\r\n\r\nNo subject here.\r\n");
  DeliverText("nobody.eml",
              "From: Ann <ann@example.com>\r\nSubject: Empty\r\nDate: Mon, 21 Dec "
              "2026 09:00:00 +0000\r\n\r\n");
  std::string big =
      "From: Ann <ann@example.com>\r\nSubject: Large\r\nDate: Mon, 21 Dec 2026 "
      "09:00:00 +0000\r\n\r\n";
  while (big.size() < (20u << 20)) big += "A long mail, line after line of words and blanks.\r\n";
  DeliverText("large.eml", big);
  StopWatching();

  auto read = Saying("You have a new mail message");
  ASSERT_EQ(read.size(), 4u) << Read("output");
  EXPECT_EQ(read[0].message.find("You have a new mail message concerning Nobody from ."), 0u)
      << read[0].message;
  EXPECT_EQ(read[1].message.find("You have a new mail message concerning  from Ann."), 0u)
      << read[1].message;
  EXPECT_EQ(read[2].input_text, "");
  EXPECT_LE(read[3].input_text.size(), 2505u) << "the first part of 20 MB";
  EXPECT_EQ(read[3].input_text.substr(read[3].input_text.size() - 5), ". . .");
  Reopen();
  EXPECT_EQ(Subjects(Default(pim::olFolderInbox)), std::vector<std::string>{"Welcome"});
  EXPECT_EQ(Listed("2026.December").size(), 4u);
}

}  // namespace
}  // namespace quillora::e2e
