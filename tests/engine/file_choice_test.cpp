// The file-choice window of the scripted engine, the settable pre-command and the Alert number.
#include <string>

#include "engine_fixture.h"

namespace quillora::engine {
namespace {

// Feeds answer lines to the scripted engine and checks which script file ChooseFile gives and what
// goes into the transcript. SetUp lays out a small tree of files, Request describes a window over
// its Scripts folder, and a test that needs answers writes them before it makes the engine. The
// last two tests open no file window: they check how long a pre-command put by the caller lasts
// and that Reset clears the alert.
class FileChoiceTest : public EngineTest {
 protected:
  void SetUp() override {
    // The base goes first: it makes root_, which Write needs, and clears QUILLORA_CLOCK, which is
    // set below.
    EngineTest::SetUp();
    Write("Scripts/Backup.qls", "[Init]\n");
    Write("Scripts/tidy.QLS", "[Init]\n");
    Write("Scripts/notes.txt", "not a script");
    Write("Other/Far.qls", "[Init]\n");
    setenv("QUILLORA_CLOCK", "2026-12-21T09:30:00,1000", 1);  // notices stay up 3 ms
    platform::ResetClock();
  }
  Secretary::FileChoice Request() {
    return {"Choose A Script To Run", root_ + "/Scripts", "Quillora Scripts", "*.QLS"};
  }
};

TEST_F(FileChoiceTest, AnswersPickListedOrTypedFilesAndEverythingElsePicksNothing) {
  struct Case {
    const char* id;
    const char* answer;  // nullptr: no line left
    const char* chosen;  // relative to the test folder; nullptr for nothing
  };
  // "index=2" counts from 1 over the listed scripts, Backup.qls then tidy.QLS. The result has the
  // spelling on disk, so "backup" gives Backup.qls.
  const Case cases[] = {
      {"by name", "choice=tidy.QLS", "Scripts/tidy.QLS"},
      {"by name without extension, any case", "choice=backup", "Scripts/Backup.qls"},
      {"by position", "index=2", "Scripts/tidy.QLS"},
      {"a typed name", "input=Backup.qls ; OK", "Scripts/Backup.qls"},
      {"a typed full path", nullptr, "Other/Far.qls"},
      {"Cancel", "choice=backup ; Cancel", nullptr},
      {"OK alone", "OK", nullptr},
      {"no answer left", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    std::string id = c.id;
    // The cases share answers.txt, so the read position kept beside it must go, or a case could
    // start past its only line.
    std::filesystem::remove(root_ + "/answers.txt.pos");
    // The full path is known only at run time, so the table holds nullptr for it and this test
    // must come before that of c.answer.
    if (id == "a typed full path") {
      Answers({"input=" + root_ + "/Other/Far.qls"});
    } else if (c.answer) {
      Answers({c.answer});
    } else {
      // An empty file replaces the line of the case before.
      Answers({});
    }
    auto engine = Scripted();
    auto chosen = engine->ChooseFile(Request());
    if (!c.chosen) {
      EXPECT_EQ(chosen, std::nullopt) << c.id;
    } else {
      ASSERT_TRUE(chosen) << c.id;
      EXPECT_EQ(*chosen, root_ + "/" + c.chosen) << c.id;
    }
  }
}

TEST_F(FileChoiceTest, TheWindowListsTheFolderAndAsksAgainForAFileThatIsNotThere) {
  Answers({"input=Gone.qls", "choice=Backup"});
  auto engine = Scripted();
  auto chosen = engine->ChooseFile(Request());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, root_ + "/Scripts/Backup.qls");
  auto records = Transcript();
  // The window with the missing name, the notice, then the window again with the second answer.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["kind"].text, "file");
  EXPECT_EQ(records[0]["title"].text, "Choose A Script To Run");
  EXPECT_EQ(records[0]["folder"].text, root_ + "/Scripts");
  EXPECT_EQ(records[0]["message"].text, "Quillora Scripts (*.QLS) in " + root_ + "/Scripts");
  ASSERT_EQ(records[0]["choices"].items.size(), 2u) << "only the scripts";
  EXPECT_EQ(records[0]["choices"].items[0].text, "Backup.qls");
  EXPECT_EQ(records[0]["input_text"].text, "Gone.qls");
  EXPECT_EQ(records[1]["kind"].text, "show");
  EXPECT_NE(records[1]["message"].text.find("can't find the file Gone.qls"), std::string::npos);
  EXPECT_EQ(records[2]["choice"].text, "Backup.qls");
}

TEST_F(FileChoiceTest, APreCommandPutDuringTheStepLastsUntilTheNextStep) {
  std::string path =
      Write("s.qls", "[Init]\nBkgCommand=Game one\nNext=Two\n[Two]\nBkgCommand=Game two\n");
  auto engine = Scripted();
  engine->SetScriptFile(path);
  engine->SetLabel("Init");
  EXPECT_EQ(engine->PreCommand(), "Game one");
  // An empty pre-command counts as put: it does not fall back to the script's "Game one".
  engine->SetPreCommand("");
  EXPECT_EQ(engine->PreCommand(), "");
  engine->SetLabel(engine->NextLabel());
  EXPECT_EQ(engine->PreCommand(), "Game two");
}

TEST_F(FileChoiceTest, AlertIsANumberInTheTranscript) {
  auto engine = Scripted();
  engine->Reset();
  engine->SetMessage("Lunch with Ann");
  engine->SetAlert(5);
  engine->Say();
  engine->Reset();
  engine->Say();
  auto records = Transcript();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["alert"].number, 5);
  EXPECT_EQ(records[1]["alert"].number, 0) << "Reset clears it";
}

}  // namespace
}  // namespace quillora::engine
