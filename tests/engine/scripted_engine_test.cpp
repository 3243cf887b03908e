// The scripted engine: answers of every form, defaults, End, an answers file shared between
// processes, the transcript's JSON, Wait on a scaled clock and the phone-message form.
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "engine_fixture.h"
#include "platform/clock.h"
#include "platform/settings.h"

namespace quillora::engine {
namespace {

// Adds nothing to the base fixture, but its name matters: SharedAnswersAcrossProcesses starts this
// program again with a filter that spells out ScriptedTest.ChildShowsWindows, so a new name for
// either must be put there as well.
class ScriptedTest : public EngineTest {};

// What a window is built from. The table rows fill it by position and leave out the tail, so
// {Buttons::kYesNo} means two buttons with no list and no text. A field inserted in the middle
// would shift the values of the longer rows.
struct WindowSpec {
  Buttons buttons = Buttons::kOkCancel;
  const char* choices = "";
  // Either the text of an entry or its number counted from 0: "2" in "A|B|C" preselects C. The
  // index= answers count from 1 instead.
  const char* preselect = "";
  int input_style = 0;
  const char* input_text = "";
  bool read_only = false;
  // The button taken when no answer names one, counted from 1: 2 in an OK/Cancel window gives
  // Cancel. With 0 the window falls back to OK or Yes.
  int default_button = 0;
};

// Reset comes first, because it begins a new window and would undo settings made before it. Each
// field of the spec is then set, defaults included, so the window depends on the spec alone.
void Build(Secretary& engine, const WindowSpec& w) {
  engine.Reset();
  engine.SetMessage("Pick one");
  engine.SetButtons(w.buttons);
  engine.SetChoices(w.choices);
  engine.SetPreselect(w.preselect);
  engine.SetInputStyle(w.input_style);
  engine.SetInputText(w.input_text);
  engine.SetReadOnly(w.read_only);
  engine.SetDefaultButton(w.default_button);
}

// One answer line and what must be left after Show: the reply code, the chosen text and the
// content of the input field.
struct AnswerCase {
  const char* id;
  WindowSpec window;
  const char* answer;  // nullptr: no line left
  int reply;
  const char* choice;
  const char* input;
};

TEST_F(ScriptedTest, AnswersAndDefaults) {
  // The caret before Green is a marker: it is not part of the text and does not preselect the
  // entry. The rows that give this list no choice therefore expect an empty one.
  const WindowSpec list{Buttons::kOkCancel, "Red|^Green|Blue", "", 1, "typed"};
  const WindowSpec preselected{Buttons::kOkCancel, "Red|^Green|Blue", "Green", 0, ""};
  // Parts of an answer are split at a semicolon with blanks around it, so "a;b" stays one text. A
  // button that the window lacks turns into one that it has: Cancel gives No in a Yes/No window
  // and OK where OK stands alone. Where no part names a button, the default button is pressed.
  const AnswerCase cases[] = {
      {"OK", {}, "OK", kReplyOk, "", ""},
      {"Cancel", {}, "Cancel", kReplyCancel, "", ""},
      {"Yes", {Buttons::kYesNo}, "Yes", kReplyYes, "", ""},
      {"No", {Buttons::kYesNo}, "no", kReplyNo, "", ""},
      {"OK stands for Yes", {Buttons::kYesNo}, "OK", kReplyYes, "", ""},
      {"Cancel stands for No", {Buttons::kYesNo}, "Cancel", kReplyNo, "", ""},
      {"OkOnly has only OK", {Buttons::kOkOnly}, "Cancel", kReplyOk, "", ""},
      {"choice by text, marker stripped", list, "choice=Green", kReplyOk, "Green", "typed"},
      {"choice without regard to case", list, "choice=blue", kReplyOk, "Blue", "typed"},
      {"index counts from 1", list, "index=1", kReplyOk, "Red", "typed"},
      {"index out of range keeps the default", preselected, "index=4", kReplyOk, "Green", ""},
      {"unknown entry keeps the preselection", preselected, "choice=Purple", kReplyOk, "Green", ""},
      {"input", list, "input=Lunch with Ann", kReplyOk, "", "Lunch with Ann"},
      {"joined answers", list, "input=Lunch ; choice=Blue ; Cancel", kReplyCancel, "Blue", "Lunch"},
      {"input with ; inside", list, "input=a;b ; OK", kReplyOk, "", "a;b"},
      {"read-only field keeps its text",
       {Buttons::kOkOnly, "", "", 9, "body", true},
       "input=changed",
       kReplyOk,
       "",
       "body"},
      {"only a choice: default button", {Buttons::kYesNo, "A|B"}, "index=2", kReplyYes, "B", ""},
      {"exhausted: OK", {}, nullptr, kReplyOk, "", ""},
      {"exhausted: Yes", {Buttons::kYesNo}, nullptr, kReplyYes, "", ""},
      {"exhausted: the preselected entry", preselected, nullptr, kReplyOk, "Green", ""},
      {"exhausted: preselect by index",
       {Buttons::kOkOnly, "A|B|C", "2"},
       nullptr,
       kReplyOk,
       "C",
       ""},
      {"exhausted: DefaultButton 2",
       {Buttons::kOkCancel, "", "", 0, "", false, 2},
       nullptr,
       kReplyCancel,
       "",
       ""},
  };
  for (const auto& c : cases) {
    if (c.answer) {
      Answers({c.answer});
    } else {
      Answers({});
    }
    auto engine = Scripted();
    Build(*engine, c.window);
    engine->Show();
    EXPECT_EQ(engine->ReplyCode(), c.reply) << c.id;
    EXPECT_EQ(engine->Choice(), c.choice) << c.id;
    EXPECT_EQ(engine->InputText(), c.input) << c.id;
    // Lets the next case read its answers from the first line. The checks above are EXPECTs, which
    // don't leave the loop, so this line is reached even after a failed case.
    std::filesystem::remove(root_ + "/answers.txt.pos");
  }
}

TEST_F(ScriptedTest, OnlyWindowsThatWaitUseALine) {
  // Two usable lines serve three waiting windows: "Cancel" goes to the first, "No" to the list
  // without buttons, and the last one finds nothing left.
  Answers({"", "Cancel", "No"});  // the blank line is skipped
  auto engine = Scripted();
  engine->Reset();
  engine->SetMessage("Just a moment");
  engine->Show();  // no buttons, no list: closes after Wait
  engine->Say();
  // Adds buttons to the window built above, which makes the same window wait and use up the line
  // "Cancel".
  engine->OkCancel();
  engine->Show();
  EXPECT_EQ(engine->ReplyCode(), kReplyCancel);
  engine->Reset();
  engine->SetChoices("A|B");  // a list waits even without buttons
  engine->Show();
  // A window without buttons has no reply to give, even though it waited and used a line.
  EXPECT_EQ(engine->ReplyCode(), kReplyNone);
  EXPECT_EQ(engine->Choice(), "") << "the line \"No\" was used and chose nothing";
  engine->YesNo();
  engine->Show();
  EXPECT_EQ(engine->ReplyCode(), kReplyYes) << "no line left";
  auto records = Transcript();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[1]["kind"].text, "say");
}

TEST_F(ScriptedTest, EndEndsTheScriptAsTheUserWould) {
  std::string path = Write("s.qls",
                           "[Init]\nMessage=Go on?\nButtons=OkCancel\nCommand=Do It\n"
                           "OnCancel=Bye\nNext=Two\n[Two]\nMessage=Two\n[Bye]\nMessage=Bye\n");
  // The second line must survive the first run; it answers the same step after the script is
  // loaded again.
  Answers({"End", "OK"});
  auto engine = Scripted();
  engine->SetScriptFile(path);
  engine->SetLabel("Init");
  engine->Show();
  EXPECT_EQ(engine->ScriptFile(), "");
  // End reports Cancel, yet the step's OnCancel=Bye is not followed: with the script unloaded, the
  // next label is empty.
  EXPECT_EQ(engine->ReplyCode(), kReplyCancel);
  EXPECT_EQ(engine->Command(), "") << "the ended step's command does not run";
  EXPECT_EQ(engine->NextLabel(), "");
  engine->SetLabel("Two");
  EXPECT_EQ(engine->Label(), "");
  engine->SetScriptFile(path);  // a script loaded again runs again
  engine->SetLabel("Init");
  engine->Show();
  // The step has no OnOK, so the OK falls through to Next.
  EXPECT_EQ(engine->NextLabel(), "Two");
}

// Shows windows for the shared-answers test when started by it (skipped otherwise).
TEST_F(ScriptedTest, ChildShowsWindows) {
  // The variable is set only on the command line that starts the child. In an ordinary run it is
  // null and the test skips itself.
  const char* count = std::getenv("QUILLORA_TEST_CHILD_WINDOWS");
  if (!count) GTEST_SKIP() << "started only by SharedAnswersAcrossProcesses";
  // The fixture's SetUp has already run, so these lines point the child at its parent's files.
  // They must stand before Scripted(), and the parent has to pass both paths whenever it passes
  // the count.
  setenv("QUILLORA_ANSWERS", std::getenv("QUILLORA_TEST_CHILD_ANSWERS"), 1);
  setenv("QUILLORA_TRANSCRIPT", std::getenv("QUILLORA_TEST_CHILD_TRANSCRIPT"), 1);
  auto engine = Scripted();
  for (int i = 0; i < std::atoi(count); ++i) {
    engine->Reset();
    engine->SetMessage("Window");
    // The input field makes the number from the answer line show up in the transcript, and OkOnly
    // makes the window wait, so that it takes a line at all.
    engine->SetInputStyle(1);
    engine->OkOnly();
    engine->Show();
  }
}

TEST_F(ScriptedTest, SharedAnswersAcrossProcesses) {
  // Two children show 60 windows each, 120 in all, while only 110 answer lines are written. The
  // last 10 windows must therefore find the file used up.
  constexpr int kPerChild = 60;
  std::vector<std::string> lines;
  for (int i = 1; i <= 2 * kPerChild - 10; ++i) lines.push_back("input=" + std::to_string(i));
  Answers(lines);
  // On Linux this link names the running program, so the children are this same test binary.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string child = "QUILLORA_TEST_CHILD_WINDOWS=" + std::to_string(kPerChild) +
                      " QUILLORA_TEST_CHILD_ANSWERS=" + root_ + "/answers.txt" +
                      " QUILLORA_TEST_CHILD_TRANSCRIPT=" + root_ + "/transcript.jsonl " + self +
                      " --gtest_filter=ScriptedTest.ChildShowsWindows >/dev/null 2>&1";
  // Both children run in the background at the same time and compete for the lines; the final wait
  // keeps the transcript from being read too early. A plain wait returns 0 whatever the children
  // returned, so their failures show in the record counts below.
  ASSERT_EQ(std::system((child + " & " + child + " & wait").c_str()), 0);
  auto records = Transcript();
  ASSERT_EQ(records.size(), 2u * kPerChild) << "every line whole, none lost";
  // A multiset keeps duplicates, so a line handed to both children would count 2 instead of 1.
  std::multiset<std::string> inputs;
  std::set<double> pids;
  for (const auto& r : records) {
    inputs.insert(r["input_text"].text);
    pids.insert(r["pid"].number);
  }
  EXPECT_EQ(pids.size(), 2u);
  for (int i = 1; i <= 2 * kPerChild - 10; ++i) {
    EXPECT_EQ(inputs.count(std::to_string(i)), 1u) << "line " << i << " used once";
  }
  EXPECT_EQ(inputs.count(""), 10u) << "the last windows found no line left";
}

TEST_F(ScriptedTest, TranscriptLineHoldsTheWindow) {
  setenv("QUILLORA_CLOCK", "2026-12-21T09:30:00", 1);
  platform::ResetClock();
  platform::SaveSetting("Quillora", "General", "YourName", "Ada");
  std::string path = Write("s.qls",
                           "[Init]\nTitle=Mail from <Sender>\n"
                           "Message=Hi <YourName>|\"<Subject>\" \\ done\nIcon=Mail\n"
                           "Sound=Ding\nExpression=3\nButtons=YesNo\nChoices=^Read|Later\n"
                           "InputStyle=2\nInputText=note\n");
  // One line gives both the button and the list entry, so the record must hold No as well as the
  // second choice.
  Answers({"No ; index=2"});
  auto engine = Scripted();
  // Holds a tab, a control byte, a valid two-byte character and a lone \xef. That last byte would
  // open a three-byte UTF-8 sequence, but a plain "v" follows, so it is not valid there and must
  // come out as \xc3\xaf.
  engine->SetItemSubject("Tab\there\x01 caf\xc3\xa9 na\xefve");
  engine->SetItemSender("Bob");
  engine->SetScriptFile(path);
  engine->SetLabel("Init");
  engine->Show();
  auto records = Transcript();
  ASSERT_EQ(records.size(), 1u);
  const Json& r = records[0];
  const char* keys[] = {"kind",        "time",       "pid",        "title",   "message",
                        "icon",        "sound",      "expression", "buttons", "choices",
                        "input_style", "input_text", "reply",      "choice"};
  for (const char* key : keys) EXPECT_TRUE(r.Has(key)) << key;
  EXPECT_FALSE(r.Has("caller")) << "form keys only for the form";
  EXPECT_EQ(r["kind"].text, "show");
  // The first 16 characters end with the minutes, so the seconds that pass during the test don't
  // matter.
  EXPECT_EQ(r["time"].text.substr(0, 16), "2026-12-21T09:30");
  EXPECT_EQ(r["title"].text, "Mail from Bob");
  EXPECT_EQ(r["message"].text, "Hi Ada|\"Tab\there\x01 caf\xc3\xa9 na\xc3\xafve\" \\ done")
      << "a byte that is not UTF-8 is written as its Latin-1 character";
  EXPECT_EQ(r["icon"].text, "Mail");
  EXPECT_EQ(r["sound"].text, "Ding");
  EXPECT_EQ(r["expression"].number, 3);
  EXPECT_EQ(r["buttons"].text, "YesNo");
  ASSERT_EQ(r["choices"].items.size(), 2u);
  EXPECT_EQ(r["choices"].items[0].text, "Read");
  EXPECT_EQ(r["input_style"].number, 2);
  EXPECT_EQ(r["input_text"].text, "note");
  EXPECT_EQ(r["reply"].number, kReplyNo);
  EXPECT_EQ(r["choice"].text, "Later");

  // A strict reader written by someone else agrees.
  std::string check = Write("check.py",
                            "import json,sys\n"
                            "for line in open(sys.argv[1], encoding='utf-8'):\n"
                            "    r = json.loads(line)\n"
                            "    print(r['message'].encode('utf-8').hex())\n");
  std::string out = root_ + "/check.out";
  // Python raises an error on broken UTF-8, raw control characters or bad escapes, and its exit
  // status is then not 0. The message is printed as hex digits, so the output doesn't depend on
  // the locale.
  ASSERT_EQ(std::system(("python3 " + check + " " + root_ + "/transcript.jsonl > " + out).c_str()),
            0);
  std::string hex;
  // The byte must be unsigned: a negative char would make c >> 4 a negative index. For \xc3 the
  // digits are "c" and "3".
  for (unsigned char c : r["message"].text) {
    const char* digits = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  EXPECT_EQ(Read(out), hex + "\n");
}

TEST_F(ScriptedTest, WaitFollowsTheScaledClock) {
  // The clock runs 600 times as fast as real time, so the wait of 60 seconds takes 60 / 600 = 0.1
  // seconds.
  setenv("QUILLORA_CLOCK", "2026-12-21T09:30:00,600", 1);
  platform::ResetClock();
  auto engine = Scripted();
  engine->Reset();
  engine->SetMessage("One minute");
  engine->SetWait(60);
  engine->Show();  // a tenth of a second of real time
  engine->Say();
  auto records = Transcript();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["time"].text.substr(0, 16), "2026-12-21T09:30");
  // These timestamps run from year down to second with fixed widths, so comparing them as text
  // compares them in time.
  EXPECT_GE(records[1]["time"].text, "2026-12-21T09:31:00") << "the window stayed 60 seconds";
}

TEST_F(ScriptedTest, PhoneMessageForm) {
  Answers({"input=Call back after lunch ; index=3 ; OK", "OK"});
  auto engine = Scripted();
  engine->Reset();
  engine->SetCaller("Ann Smith");
  engine->SetCompany("Acme");
  engine->SetPhone("555-0100");
  engine->SetCallNotes("old notes");
  engine->SetCallStatus(1);
  // Turns the window into the form. There the input answer goes to the call notes, replacing "old
  // notes", and the index sets the call status.
  engine->SetFormType(1);
  engine->OkCancel();
  engine->SetChoices("");
  engine->Show();
  EXPECT_EQ(engine->ReplyCode(), kReplyOk);
  EXPECT_EQ(engine->CallNotes(), "Call back after lunch");
  // The status counts from 0 and the answer from 1, so index=3 gives 2.
  EXPECT_EQ(engine->CallStatus(), 2);
  engine->Reset();  // keeps the form's answers, ends the form
  EXPECT_EQ(engine->CallStatus(), 2);
  engine->SetMessage("Just a moment");
  engine->OkOnly();
  engine->Show();
  auto records = Transcript();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["caller"].text, "Ann Smith");
  EXPECT_EQ(records[0]["company"].text, "Acme");
  EXPECT_EQ(records[0]["phone"].text, "555-0100");
  EXPECT_EQ(records[0]["call_notes"].text, "Call back after lunch");
  EXPECT_EQ(records[0]["call_status"].number, 2);
  EXPECT_FALSE(records[1].Has("caller"));
}

}  // namespace
}  // namespace quillora::engine
