// The script model: next-label precedence, step keys, missing labels, junk files, re-reading a
// changed file, and the placeholders of step texts.
#include "engine/script.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include "engine_fixture.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/settings.h"

namespace quillora::engine {
namespace {

// One row of the precedence table: the step's keys, how its window ended and the label that must
// follow. The outcome's braces hold the true/false result, the reply code and the 1-based position
// of the choice, with 0 for no choice.
struct NextCase {
  const char* id;
  Step step;
  StepOutcome outcome;
  const char* expected;
};

// Builds a step in memory from its branch keys alone, so the table tests precedence without
// reading a file. A key that matches none of the names below is dropped silently, so a misspelt
// row gives a step without that branch.
Step MakeStep(std::initializer_list<std::pair<const char*, const char*>> keys) {
  Step s;
  for (auto [key, value] : keys) {
    std::string k = key;
    if (k == "OnTrue") s.on_true = value;
    if (k == "OnFalse") s.on_false = value;
    if (k == "OnOK") s.on_ok = value;
    if (k == "OnCancel") s.on_cancel = value;
    if (k == "OnYes") s.on_yes = value;
    if (k == "OnNo") s.on_no = value;
    if (k == "Next") s.next = value;
    // "OnChoice" has eight characters, so for "OnChoice10" the rest is "10" and the pair starts
    // with the number 10. A key without digits would make std::stoi throw.
    if (k.starts_with("OnChoice")) s.on_choice.emplace_back(std::stoi(k.substr(8)), value);
  }
  return s;
}

// The order is the true/false result, then the reply, then the choice, then Next, and a level
// whose key is absent passes to the one below. With OnOK and OnChoice2 set, a Cancel on entry 2
// finds no OnCancel and so takes "B". An empty label means that the script ends.
TEST(NextLabelTest, PrecedenceTable) {
  const NextCase cases[] = {
      {"next only", MakeStep({{"Next", "N"}}), {}, "N"},
      {"nothing: script ends", MakeStep({}), {true, kReplyOk, 1}, ""},
      {"OnTrue beats reply and Next",
       MakeStep({{"OnTrue", "T"}, {"OnOK", "O"}, {"Next", "N"}}),
       {true, kReplyOk, 0},
       "T"},
      {"OnFalse by a false result",
       MakeStep({{"OnTrue", "T"}, {"OnFalse", "F"}}),
       {false, kReplyOk, 0},
       "F"},
      {"true result without OnTrue falls to the reply",
       MakeStep({{"OnFalse", "F"}, {"OnOK", "O"}}),
       {true, kReplyOk, 0},
       "O"},
      {"false result without OnFalse falls to Next",
       MakeStep({{"OnTrue", "T"}, {"Next", "N"}}),
       {false, kReplyNone, 0},
       "N"},
      {"cancel", MakeStep({{"OnOK", "O"}, {"OnCancel", "C"}}), {false, kReplyCancel, 0}, "C"},
      {"yes", MakeStep({{"OnYes", "Y"}, {"OnNo", "No"}}), {false, kReplyYes, 0}, "Y"},
      {"no", MakeStep({{"OnYes", "Y"}, {"OnNo", "No"}}), {false, kReplyNo, 0}, "No"},
      {"reply beats choice",
       MakeStep({{"OnOK", "O"}, {"OnChoice1", "A"}}),
       {false, kReplyOk, 1},
       "O"},
      {"reply without its key falls to the choice",
       MakeStep({{"OnOK", "O"}, {"OnChoice2", "B"}}),
       {false, kReplyCancel, 2},
       "B"},
      {"choice by 1-based position",
       MakeStep({{"OnChoice1", "A"}, {"OnChoice3", "C"}, {"Next", "N"}}),
       {false, kReplyOk, 3},
       "C"},
      {"choice without its key falls to Next",
       MakeStep({{"OnChoice1", "A"}, {"Next", "N"}}),
       {false, kReplyOk, 2},
       "N"},
      {"no choice made falls to Next",
       MakeStep({{"OnChoice1", "A"}, {"Next", "N"}}),
       {false, kReplyOk, 0},
       "N"},
      {"OnOK not taken for a window without reply",
       MakeStep({{"OnOK", "O"}}),
       {false, kReplyNone, 0},
       ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NextLabelOf(c.step, c.outcome), c.expected) << c.id;
  }
}

class ScriptTest : public EngineTest {};

TEST_F(ScriptTest, ReadsStepKeysWithoutRegardToCase) {
  // The lines end in \r\n and the keys vary in case. The exact comparisons below therefore also
  // prove that no carriage return stays on a value, as in "Hi".
  std::string path = Write("s.qls",
                           "[init]\r\n"
                           "message=Hello <YourName>|second line\r\n"
                           "TITLE=Hi\r\nWait=2.5\r\nExpression=3\r\nWink=True\r\n"
                           "Choices=^One|Two\r\nPreselect=1\r\nInputStyle=2\r\n"
                           "InputText=x\r\nReadOnly=1\r\nButtons=okcancel\r\n"
                           "BkgCommand=Pre\r\nCommand=Cmd\r\nonchoice2=B\r\nOnChoice10=J\r\n"
                           "OnYes=\r\nNext=N\r\n");
  Script script;
  ASSERT_TRUE(script.Load(path));
  auto step = script.Find("INIT");
  ASSERT_TRUE(step.has_value());
  // Loading keeps the placeholder and the bar as written; filling in names is a separate step,
  // tested further down.
  EXPECT_EQ(step->message, "Hello <YourName>|second line");
  EXPECT_EQ(step->title, "Hi");
  EXPECT_EQ(step->wait, 2.5);
  EXPECT_EQ(step->expression, 3);
  EXPECT_TRUE(step->wink);
  EXPECT_EQ(step->choices, "^One|Two");
  EXPECT_EQ(step->input_style, 2);
  EXPECT_TRUE(step->read_only);
  EXPECT_EQ(step->buttons, Buttons::kOkCancel);
  EXPECT_EQ(step->pre_command, "Pre");
  EXPECT_EQ(step->command, "Cmd");
  // The entries keep the order of the file, so OnChoice10 is the second one. The size is asserted
  // first because the next line indexes the vector.
  ASSERT_EQ(step->on_choice.size(), 2u);
  EXPECT_EQ(step->on_choice[1], (std::pair<int, std::string>{10, "J"}));
  // An empty branch counts as absent: a Yes goes on to Next.
  EXPECT_EQ(NextLabelOf(*step, {false, kReplyYes, 0}), "N");
  EXPECT_FALSE(script.Find("Missing").has_value());
}

TEST_F(ScriptTest, MissingLabelsAndFilesEndTheScriptWithoutAWindow) {
  std::string path = Write("s.qls", "[Init]\nMessage=Hi\nOkOnly=1\nNext=Nowhere\n");
  auto engine = Scripted();
  engine->SetScriptFile(path);
  engine->SetLabel("Init");
  EXPECT_EQ(engine->Label(), "Init");
  EXPECT_EQ(engine->NextLabel(), "Nowhere");
  // "Nowhere" is no section of the file. Entering it empties the label and the next label, which
  // is how a caller that follows labels learns that the script is over.
  engine->SetLabel(engine->NextLabel());
  EXPECT_EQ(engine->Label(), "");
  EXPECT_EQ(engine->Message(), "Hi") << "a missing label leaves the window as it was";
  EXPECT_EQ(engine->NextLabel(), "");
  EXPECT_EQ(engine->Command(), "");

  // Setting an absent file still stores its path. The failure shows only when a step is entered
  // and the label stays empty.
  engine->SetScriptFile(root_ + "/absent.qls");
  EXPECT_EQ(engine->ScriptFile(), root_ + "/absent.qls");
  engine->SetLabel("Init");
  EXPECT_EQ(engine->Label(), "");
  EXPECT_EQ(engine->PreCommand(), "");
}

TEST_F(ScriptTest, JunkFileHasNoSteps) {
  std::string junk;
  // A repeatable mix of bytes: 7919 is odd, so each run of 256 values of i yields every byte value
  // once, among them zero and line ends. It starts with 13, then 7932 % 256 = 252.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919 + 13) % 256);
  // Adds broken headings after the noise. "[Init" lacks its closing bracket and must not pass for
  // the step that is entered below.
  junk += "\n[\n]]]\n[Init\n=\n";
  std::string path = Write("junk.qls", junk);
  auto engine = Scripted();
  engine->SetScriptFile(path);
  engine->SetLabel("Init");
  EXPECT_EQ(engine->Label(), "");
  EXPECT_EQ(engine->NextLabel(), "");
  EXPECT_EQ(Read(root_ + "/transcript.jsonl"), "") << "nothing is shown";
}

TEST_F(ScriptTest, StepEnteredAgainSeesAChangedFile) {
  std::string path = Write("s.qls", "[Init]\nMessage=One\nNext=Init\n");
  auto engine = Scripted();
  engine->SetScriptFile(path);
  engine->SetLabel("Init");
  EXPECT_EQ(engine->PreCommand(), "");
  // The key is added behind the engine's back and SetScriptFile is not called again, so only
  // entering the step anew can bring it in.
  ASSERT_TRUE(platform::WriteProfileString(path, "Init", "BkgCommand", "Get Stock Price IBM"));
  engine->SetLabel(engine->NextLabel());
  EXPECT_EQ(engine->PreCommand(), "Get Stock Price IBM");
  EXPECT_EQ(engine->Message(), "One");
}

// A step looks at the file's stamp and reads the file again when it moved: a rewrite in place
// that keeps the size but not the time, and a file renamed over it with the same size and time.
TEST_F(ScriptTest, StepEnteredAgainSeesAFileChangedLongAgo) {
  namespace fs = std::filesystem;
  // Both cases set their stamps by hand from this one value, so what differs between the old and
  // the new file doesn't depend on how fast the test runs.
  const fs::file_time_type long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct Case {
    const char* id;
    bool in_place;
  };
  for (const Case c : {Case{"rewritten in place", true}, Case{"renamed over it", false}}) {
    std::string path = Write("s.qls", "[Init]\nMessage=One\nNext=Init\n");
    fs::last_write_time(path, long_ago);
    auto engine = Scripted();
    engine->SetScriptFile(path);
    engine->SetLabel("Init");
    // Proves that the old text was read before the file changes; without this, a late first read
    // would pass as a re-read.
    ASSERT_EQ(engine->Message(), "One") << c.id;
    if (c.in_place) {
      // "One" and "Two" are equally long, so the size stays the same. The temporary stream is
      // closed at the end of this statement, before the stamp is set, so no late write can move
      // the stamp again.
      std::ofstream(path, std::ios::binary | std::ios::trunc) << "[Init]\nMessage=Two\nNext=Init\n";
      fs::last_write_time(path, long_ago + std::chrono::seconds(5));
    } else {
      std::string other = Write("other.qls", "[Init]\nMessage=Two\nNext=Init\n");
      // The stamp is set before the rename, which carries it along. Size and time then match the
      // old file, and only the identity of the file differs.
      fs::last_write_time(other, long_ago);
      fs::rename(other, path);
    }
    engine->SetLabel(engine->NextLabel());
    EXPECT_EQ(engine->Message(), "Two") << c.id;
  }
}

TEST_F(ScriptTest, NextLabelPutDuringTheStepOverridesItsBranches) {
  std::string path = Write("s.qls", "[Init]\nMessage=Hi\nOnTrue=T\nNext=N\n[Two]\nNext=X\n");
  auto engine = Scripted();
  engine->SetScriptFile(path);
  engine->SetLabel("Init");
  // A true result makes OnTrue win over Next, so the override that follows is tested against the
  // strongest branch of the step.
  engine->SetResult(true);
  EXPECT_EQ(engine->NextLabel(), "T");
  engine->SetNextLabel("Two");
  EXPECT_EQ(engine->NextLabel(), "Two");
  engine->SetLabel("Two");
  EXPECT_EQ(engine->NextLabel(), "X") << "the override lasts one step";
}

// A row of the name test. The expected text is a std::string, not a literal pointer, since the
// last row gets it from platform::LoginName() at run time.
struct NameCase {
  const char* id;
  const char* your_name;  // nullptr: not set
  const char* full_name;
  std::string expected;
};

TEST_F(ScriptTest, YourNameFallbacks) {
  const NameCase cases[] = {
      {"YourName wins", "Ada", "Grace Hopper", "Ada"},
      {"first word of FullName", nullptr, "Grace Brewster Hopper", "Grace"},
      {"blank YourName falls back", "  ", "  Alan Turing", "Alan"},
      {"login name last", nullptr, nullptr, platform::LoginName()},
  };
  for (const auto& c : cases) {
    // Clears the whole section first, so a null name in this row is really unset and not left over
    // from the row before.
    platform::DeleteSetting("Quillora", "General");
    if (c.your_name) platform::SaveSetting("Quillora", "General", "YourName", c.your_name);
    if (c.full_name) platform::SaveSetting("Quillora", "General", "FullName", c.full_name);
    EXPECT_EQ(YourName(), c.expected) << c.id;
    // The placeholder stands twice in the text, so replacing just the first one would fail here.
    EXPECT_EQ(FillPlaceholders("Hi <YourName>, <YourName>!", {}),
              "Hi " + c.expected + ", " + c.expected + "!")
        << c.id;
  }
}

TEST_F(ScriptTest, ItemPlaceholders) {
  platform::SaveSetting("Quillora", "General", "YourName", "Ada");
  // The subject itself contains placeholders. They must come out unchanged, so the text has to be
  // filled in one pass, not by one replacement after another.
  ItemContext item{"Re: <Sender> & <Date>", "Bob", "12/24/1998 9:42:00 PM"};
  EXPECT_EQ(FillPlaceholders("<Subject> from <Sender> on <Date> at <Time>", item),
            "Re: <Sender> & <Date> from Bob on 12/24/1998 at 9:42 PM")
      << "inserted texts are not filled again";
  // A date that can't be read as one is used whole for both the date and the time, so nothing is
  // lost.
  item.date = "sometime soon";
  EXPECT_EQ(FillPlaceholders("<Date>/<Time>", item), "sometime soon/sometime soon");
  // Names in angle brackets match with regard to case. An unknown name and a lone bracket at the
  // end stay as they are.
  EXPECT_EQ(FillPlaceholders("<yourname> <Other> <", item), "<yourname> <Other> <");
}

}  // namespace
}  // namespace quillora::engine
