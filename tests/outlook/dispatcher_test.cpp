// The function dispatcher against a real client store: call forms, item keywords by place,
// folder keys, the function table's exact names, and commands that must do nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/engine.h"
#include "outlook_fixture.h"
#include "pim/client.h"

namespace quillora::outlook {
namespace {

class DispatcherTest : public OutlookTest {
 protected:
  void SetUp() override {
    OutlookTest::SetUp();
    UseScriptedEngine();
    secretary_ = engine::CreateEngine();
    ASSERT_TRUE(secretary_);
  }
  void TearDown() override {
    qlo_.reset();
    secretary_.reset();
    OutlookTest::TearDown();
  }
  // The session, made once the test has arranged the store.
  QLOutlook& Qlo() {
    if (!qlo_) {
      qlo_ = MakeQLOutlook(program_);
      qlo_->SetSecretary(secretary_.get());
    }
    return *qlo_;
  }

  std::unique_ptr<engine::Secretary> secretary_;
  std::unique_ptr<QLOutlook> qlo_;
};

// A value as a short text: "empty", "nothing", "text:...", "folder:Name", "item:Subject".
std::string Describe(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kEmpty:
      return "empty";
    case Value::Kind::kNothing:
      return "nothing";
    case Value::Kind::kText:
      return "text:" + v.ToText();
    case Value::Kind::kObject:
      return (v.ToObject()->ClassName() == "MAPIFolder" ? "folder:" : "item:") + v.ToText();
    default:
      return "other:" + v.ToText();
  }
}

TEST_F(DispatcherTest, CallFormsKeywordsAndFolderKeys) {
  pim::FolderPtr projects = AddFolder(Default(pim::olFolderInbox), "Projects");
  Deliver("Older");
  Deliver("Newest");
  secretary_->SetInputText("typed words");
  QLOutlook& qlo = Qlo();
  // The item in hand and LASTMESSAGE: the newest mail, taken as GetLastReceived takes it.
  qlo.RunFunction("GetLastReceived");

  struct Case {
    const char* command;
    const char* method;
    std::string single, source, target;
  } cases[] = {
      // Bare form: the item in hand for one parameter, two empty values for two.
      {"OpenItem", "OpenItem", "item:Newest", "empty", "empty"},
      {"CopyItem", "CopyItem", "item:Newest", "empty", "empty"},
      // Keywords in any letter case; names only in theirs.
      {"DisplayItem lastreceived", "DisplayItem", "item:Newest", "empty", "empty"},
      {"displayitem LASTRECEIVED", "", "empty", "empty", "empty"},
      // Targets: keywords, then folder keys without regard to case, else text.
      {"MoveItem LASTITEM to inbox", "MoveItem", "text: LASTITEM to inbox ", "item:Newest",
       "folder:Inbox"},
      {"MoveItem LASTITEM to Inbox.Projects", "MoveItem", "text: LASTITEM to Inbox.Projects ",
       "item:Newest", "folder:Projects"},
      {"MoveItem LASTITEM to inbox.projects", "MoveItem", "text: LASTITEM to inbox.projects ",
       "item:Newest", "folder:Projects"},
      {"MoveItem LASTITEM to C:\\Mail", "MoveItem", "text: LASTITEM to C:\\Mail ", "item:Newest",
       "text:C:\\Mail"},
      // The whole padded rest for a one-parameter method when it holds " to ".
      {"DeleteItem C:\\Temp\\a to b.txt", "DeleteItem", "text: C:\\Temp\\a to b.txt ",
       "text:C:\\Temp\\a", "text:b.txt"},
      {"Flag LASTMESSAGE to", "Flag", "text: LASTMESSAGE to ", "item:Newest", "text:"},
      {"AttachItem to LASTMESSAGE", "AttachItem", "text: to LASTMESSAGE ", "text:", "item:Newest"},
      // Places: folders are no sources; the clipboard and the last deleted item no targets.
      {"MoveItem INBOX to LASTDELETED", "MoveItem", "text: INBOX to LASTDELETED ", "text:INBOX",
       "text:LASTDELETED"},
      {"MoveItem LASTITEM to CLIPBOARD", "MoveItem", "text: LASTITEM to CLIPBOARD ", "item:Newest",
       "text:CLIPBOARD"},
      {"MoveItem LASTDELETED to TASKS", "MoveItem", "text: LASTDELETED to TASKS ", "nothing",
       "folder:Tasks"},
      {"ShowFolder projects", "ShowFolder", "text:projects", "empty", "empty"},
      {"ShowFolder Inbox.Projects", "ShowFolder", "folder:Projects", "empty", "empty"},
      {"ShowFolder APPOINTMENTS", "ShowFolder", "folder:Calendar", "empty", "empty"},
      {"ShowFolder DRAFTS", "ShowFolder", "folder:Drafts", "empty", "empty"},
      {"ShowFolder OUTLOOKTODAY", "ShowFolder", "folder:" + qlo.Today()->Name(), "empty", "empty"},
      {"ShowFolder userinput", "ShowFolder", "text:typed words", "empty", "empty"},
      // A keyword whose value is nothing gives nothing; one whose value cannot be had keeps its
      // text (Sent Items and Notes are empty).
      {"OpenItem LASTSENT", "OpenItem", "nothing", "empty", "empty"},
      {"OpenItem NEWESTNOTE", "OpenItem", "text:NEWESTNOTE", "empty", "empty"},
      {"OpenItem LASTCONTACT", "OpenItem", "nothing", "empty", "empty"},
      // Five names, one method.
      {"PostURL http://example.com/a to LASTITEM", "Send",
       "text: http://example.com/a to LASTITEM ", "text:http://example.com/a", "item:Newest"},
      {"Send http://example.com/a to LASTITEM", "Send", "text: http://example.com/a to LASTITEM ",
       "text:http://example.com/a", "item:Newest"},
      {"SendKeys %{F4} to INBOX", "SendKeystrokes", "text: %{F4} to INBOX ", "text:%{F4}",
       "folder:Inbox"},
      // Both mail items, or no call.
      {"CopyAttachments LASTRECEIVED to LASTMESSAGE", "CopyAttachments",
       "text: LASTRECEIVED to LASTMESSAGE ", "item:Newest", "item:Newest"},
      {"CopyAttachments LASTRECEIVED to LASTFILE", "", "text: LASTRECEIVED to LASTFILE ",
       "item:Newest", "text:"},
      // Names that are not in the table, and a leading blank.
      {"Frobnicate LASTITEM", "", "empty", "empty", "empty"},
      {" OpenItem LASTITEM", "", "empty", "empty", "empty"},
      {"", "", "empty", "empty", "empty"},
  };
  for (const auto& c : cases) {
    QLOutlook::FunctionCall call = qlo.ResolveFunctionCall(c.command);
    EXPECT_EQ(call.method, c.method) << c.command;
    if (call.method.empty() && std::string(c.method).empty()) continue;
    EXPECT_EQ(Describe(call.single), c.single) << c.command;
    EXPECT_EQ(Describe(call.source), c.source) << c.command;
    EXPECT_EQ(Describe(call.target), c.target) << c.command;
  }
}

TEST_F(DispatcherTest, DiaryIsMadeOnceWhenNamed) {
  QLOutlook& qlo = Qlo();
  Value first = qlo.ResolveFunctionCall("ShowFolder DIARY").single;
  Value second = qlo.ResolveFunctionCall("ShowFolder diary").single;
  ASSERT_EQ(Describe(first), "folder:Diary");
  auto a = std::dynamic_pointer_cast<pim::MAPIFolder>(first.ToObject());
  auto b = std::dynamic_pointer_cast<pim::MAPIFolder>(second.ToObject());
  EXPECT_EQ(a->EntryID(), b->EntryID());
}

TEST_F(DispatcherTest, FunctionsRunByExactNameAndBadCommandsDoNothing) {
  Deliver("Only mail");
  QLOutlook& qlo = Qlo();
  qlo.RunFunction("getlastreceived");
  EXPECT_EQ(program_.current_item, nullptr);
  qlo.RunFunction("GetLastReceived");
  ASSERT_NE(program_.current_item, nullptr);
  EXPECT_EQ(program_.current_item->DefaultText(), "Only mail");

  // None of these may throw or change the item in hand; every stubbed method is reached once.
  for (std::string command :
       {std::string(10000, 'x'), "OpenItem " + std::string(10000, 'y'), std::string("\x01\x1b|"),
        std::string("MoveItem \x7f to \x01"), std::string("Flag  to  to  to "),
        std::string("CopyItem [[[ to ]]]"), std::string("WriteRegistry a=b to HKEY_NOWHERE")}) {
    qlo.RunFunction(command);
    EXPECT_EQ(program_.current_item->DefaultText(), "Only mail") << command.substr(0, 20);
  }
}

// The clipboard keyword as a source reads the desktop's clipboard; without a desktop it keeps
// its text, even where a folder of that name could be meant (such a keyword was once taken for
// the folder of that key).
TEST_F(DispatcherTest, ClipboardSourceIsTheClipboardText) {
  Deliver("Newest");
  AddFolder(Ns().Folders()->Item(1), "Clipboard");
  QLOutlook& qlo = Qlo();
  const std::string bin = dir_ + "/bin";
  ASSERT_EQ(system(("mkdir -p " + bin).c_str()), 0);
  std::ofstream(bin + "/xclip") << "#!/bin/sh\nprintf 'Lunch at noon'\n";
  ASSERT_EQ(system(("chmod +x " + bin + "/xclip").c_str()), 0);
  const char* old_path = std::getenv("PATH");
  const std::string saved_path = old_path ? old_path : "";
  setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("DISPLAY", ":97", 1);
  Value with_desktop = qlo.ResolveFunctionCall("AttachItem CLIPBOARD to LASTMESSAGE").source;
  unsetenv("DISPLAY");
  Value without_desktop = qlo.ResolveFunctionCall("AttachItem CLIPBOARD to LASTMESSAGE").source;
  Value single_without_desktop = qlo.ResolveFunctionCall("ShowFolder clipboard").single;
  // As a target CLIPBOARD is no keyword, so the folder of that key is meant.
  Value target = qlo.ResolveFunctionCall("MoveItem LASTITEM to CLIPBOARD").target;
  setenv("PATH", saved_path.c_str(), 1);
  EXPECT_EQ(Describe(with_desktop), "text:Lunch at noon");
  EXPECT_EQ(Describe(without_desktop), "text:CLIPBOARD");
  EXPECT_EQ(Describe(single_without_desktop), "text:clipboard");
  EXPECT_EQ(Describe(target), "folder:Clipboard");
}

}  // namespace
}  // namespace quillora::outlook
