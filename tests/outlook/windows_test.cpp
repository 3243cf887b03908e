// The client's window and folder functions against a real client store, with the scripted engine.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "engine/script.h"
#include "platform/settings.h"
#include "scripted_outlook_fixture.h"

namespace quillora::outlook {
namespace {

class WindowsTest : public ScriptedOutlookTest {
 protected:
  /// Captions of the client's open explorer windows, the active one first.
  std::vector<std::string> Explorers() {
    std::vector<std::string> captions;
    for (const auto& explorer : App().Explorers()) captions.push_back(explorer->Caption());
    return captions;
  }
  std::vector<std::string> Inspectors() {
    std::vector<std::string> captions;
    for (const auto& inspector : App().Inspectors()) captions.push_back(inspector->Caption());
    return captions;
  }
  static std::string Caption(const std::string& folder) { return folder + " - Microsoft Outlook"; }
};

TEST_F(WindowsTest, AClosedWindowsNameIsNeverGivenToAnother) {
  // The desktop knows each window by its name: a new window under the name of one that closed
  // was taken for the closed one, which stayed on screen while the new one never appeared.
  auto first = App().CreateItem(pim::olNoteItem);
  first->Display();
  std::string name = App().ActiveInspector()->DesktopName();
  App().ActiveInspector()->Close(pim::olDiscard);
  auto second = App().CreateItem(pim::olTaskItem);
  second->Display();
  EXPECT_NE(App().ActiveInspector()->DesktopName(), name);
}

TEST_F(WindowsTest, StartOutlookOpensAnExplorerOnTheRootOfTheCalendarsStore) {
  Run("StartOutlook");
  EXPECT_EQ(Explorers(), std::vector<std::string>{Caption(qlo_->Today()->Name())});
}

TEST_F(WindowsTest, CloseOutlookClosesEveryWindowAndLetsTheClientGo) {
  Default(pim::olFolderInbox)->GetExplorer()->Display();
  Default(pim::olFolderTasks)->GetExplorer()->Display();
  Deliver("Open me")->Display();
  App().CreateItem(pim::olMailItem)->Display();  // a new mail: asked to save, and saved
  ASSERT_EQ(Inspectors().size(), 2u);

  Run("CloseOutlook");
  EXPECT_TRUE(Explorers().empty());
  EXPECT_TRUE(Inspectors().empty());
  EXPECT_EQ(Default(pim::olFolderDrafts)->Items()->Count(), 1) << "the new mail was saved";
  // The session is gone: the count cannot be read, so the command runner builds a new object.
  EXPECT_FALSE(qlo_->InboxCount().ok);
  EXPECT_TRUE(qlo_->Valid());
  EXPECT_EQ(program_.current_item, nullptr);

  // Closed already: the first step fails and nothing else is tried.
  Default(pim::olFolderInbox)->GetExplorer()->Display();
  Run("CloseOutlook");
  EXPECT_EQ(Explorers(), std::vector<std::string>{Caption("Inbox")});

  // A new object finds the client again.
  QLOutlook again(program_);
  EXPECT_TRUE(again.InboxCount().ok);
}

TEST_F(WindowsTest, StartFolderBringsAnOpenWindowToTheFrontAndOtherwiseOpensOne) {
  Default(pim::olFolderTasks)->GetExplorer()->Display();
  Default(pim::olFolderCalendar)->GetExplorer()->Display();
  Run("StartFolder TASKS");
  EXPECT_EQ(Explorers(), (std::vector<std::string>{Caption("Tasks"), Caption("Calendar")}))
      << "no second Tasks window";
  Run("StartFolder NOTES");
  EXPECT_EQ(Explorers(),
            (std::vector<std::string>{Caption("Notes"), Caption("Tasks"), Caption("Calendar")}));
}

TEST_F(WindowsTest, ShowFolderSwitchesTheOpenWindowOrOpensOneWhenThereIsNone) {
  Run("ShowFolder JOURNAL");
  EXPECT_EQ(Explorers(), std::vector<std::string>{Caption("Journal")});
  Run("ShowFolder Inbox");  // a folder by its index key
  EXPECT_EQ(Explorers(), std::vector<std::string>{Caption("Inbox")}) << "the same window";
}

TEST_F(WindowsTest, DirectoriesOpenInTheFileManagerMaximizedWhenWrittenInCapitals) {
  std::filesystem::create_directories(dir_ + "/home/DATA");
  std::filesystem::create_directories(dir_ + "/home/Data2");
  Run("StartFolder C:\\DATA");
  Run("ShowFolder C:\\Data2");
  Run("ShowFolder C:\\Missing");
  // The opener runs on its own: wait for both calls.
  for (int i = 0; i < 200 && Read("opener.sh.log").size() < 2 * (dir_.size() + 11); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  std::string opened = Read("opener.sh.log");
  EXPECT_NE(opened.find(dir_ + "/home/DATA\n"), std::string::npos) << opened;
  EXPECT_NE(opened.find(dir_ + "/home/Data2\n"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("Missing"), std::string::npos) << opened;
  std::string trace = Read("trace");
  EXPECT_NE(trace.find("show folder (style 3): C:\\DATA"), std::string::npos) << trace;
  EXPECT_NE(trace.find("show folder (style 1): C:\\Data2"), std::string::npos) << trace;
  EXPECT_TRUE(Explorers().empty());
}

TEST_F(WindowsTest, SelectDefaultFolderSavesTheShownFolderForTheChosenRole) {
  pim::FolderPtr projects = AddFolder(Default(pim::olFolderInbox), "Projects");
  projects->GetExplorer()->Display();

  Answers({"Cancel"});
  Run("SelectDefaultFolder");
  EXPECT_EQ(platform::GetSetting("Quillora", "Outlook", "Inbox", "<none>"), "<none>");
  EXPECT_EQ(Result(), "False");

  Answers({"choice=Inbox ; OK"});
  Run("SelectDefaultFolder");
  EXPECT_EQ(platform::GetSetting("Quillora", "Outlook", "Inbox", ""), projects->EntryID());
  EXPECT_EQ(Result(), "True");
  auto windows = Transcript();
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(Field(windows[1], "title"), "Choose Default Folder");
  EXPECT_EQ(Field(windows[1], "icon"), "Folder");
  EXPECT_EQ(Field(windows[2], "message"),
            "I've made the folder you've selected your default Inbox folder, " +
                engine::YourName() + ".");
  QLOutlook next(program_);
  EXPECT_EQ(next.Inbox()->EntryID(), projects->EntryID());
}

TEST_F(WindowsTest, SelectDefaultFolderConfirmsNothingItDidNotSave) {
  // Before, OK with no role picked or no folder window confirmed a choice that was never saved.
  Answers({"OK", "choice=Tasks ; OK"});
  Run("SelectDefaultFolder");
  Run("SelectDefaultFolder");  // no explorer window is open
  EXPECT_EQ(platform::GetAllSettings("Quillora", "Outlook").size(), 0u);
  EXPECT_EQ(Transcript().size(), 2u);
  EXPECT_EQ(Result(), "False");
}

struct KeysCase {
  const char* id;
  const char* keys;
  std::optional<std::vector<std::string>> strokes;
};

TEST(KeystrokesTest, TheKeystrokeNotationBecomesKeys) {
  using Keys = std::vector<std::string>;
  const KeysCase cases[] = {
      {"plain characters", "Hi 1.", Keys{"H", "i", "space", "1", "period"}},
      {"modifiers on the next key", "^s+a%f", Keys{"ctrl+s", "shift+a", "alt+f"}},
      {"two modifiers", "+^x", Keys{"shift+ctrl+x"}},
      {"a group under one modifier", "+(ab)c", Keys{"shift+a", "shift+b", "c"}},
      {"tilde is Enter", "a~", Keys{"a", "Return"}},
      {"named keys", "{TAB}{enter}{F12}{PGDN}", Keys{"Tab", "Return", "F12", "Page_Down"}},
      {"a repeat count", "{LEFT 3}", Keys{"Left", "Left", "Left"}},
      {"meaningful characters in braces", "{+}{^}{%}{~}{(}{{}{}}",
       Keys{"plus", "asciicircum", "percent", "asciitilde", "parenleft", "braceleft",
            "braceright"}},
      {"a modified named key", "%{F4}", Keys{"alt+F4"}},
      {"non-ASCII characters by code point", "\xC3\xA9", Keys{"U00E9"}},
      {"nothing", "", Keys{}},
      {"unknown key name", "{NOSUCHKEY}", std::nullopt},
      {"unclosed brace", "{TAB", std::nullopt},
      {"stray closing brace", "a}", std::nullopt},
      {"unclosed group", "+(ab", std::nullopt},
      {"empty braces", "{}", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeystrokesToKeys(c.keys), c.strokes) << c.id;
  }
}

TEST_F(WindowsTest, KeystrokesShowTheWindowAndAreRefusedWhereTheClientDrawsNone) {
  unsetenv("DISPLAY");
  Default(pim::olFolderCalendar)->GetExplorer()->Display();
  Run("SendKeys ^s to INBOX");
  EXPECT_EQ(Explorers(), std::vector<std::string>{Caption("Inbox")}) << "the window switched";
  std::string trace = Read("trace");
  EXPECT_NE(trace.find("keystrokes not sent to \"Inbox - Microsoft Outlook\": no X display"),
            std::string::npos)
      << trace;

  // A text target does nothing at all; a bad keystroke text is said.
  std::filesystem::remove(dir_ + "/trace");
  Run("SendKeys abc to C:\\Windows");
  EXPECT_EQ(Read("trace"), "<missing>");
  Run("SendKeys {NOPE} to INBOX");
  EXPECT_NE(Read("trace").find("is not a keystroke text"), std::string::npos);
}

}  // namespace
}  // namespace quillora::outlook
