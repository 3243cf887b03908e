// The client's windows and the script-file and settings functions, run whole: quilsa with the
// scripted engine, the client driven and read back with qlmail, the registry with regedit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/e2e_helpers.h"
#include "platform/profile.h"
#include "platform/settings.h"

namespace quillora::e2e {
namespace {

// Runs the built programs as separate processes and judges them by what they leave behind. A test
// writes script files under the root path and, where a window needs a reply, an answers file
// before the run; quilsa then executes the script and must exit with 0. The effects are read back
// by other means: qlmail lists the client's windows, regedit exports keys, and logs, traces and
// files are read directly. The client's state outlasts a single quilsa run, so the order of steps
// within a test matters.
class WindowsScriptsTest : public ProgramTest {
 protected:
  // Child processes inherit these variables, so they are cleared here, which also covers a test
  // that an ASSERT ends early.
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("QUILLORA_TRACE");
    ProgramTest::TearDown();
  }
  /// Runs a support program of the build with these arguments; gives its standard output.
  std::string Run(const std::string& program, const std::vector<std::string>& args) {
    // Error output goes to a file of its own because callers compare the returned text exactly.
    std::string command = CommandLine(program, args) + " 2>>" + dir_ + "/tools.err";
    std::string out;
    // If the pipe can't be opened the result is an empty string, and the program's exit status is
    // dropped, so callers can judge by the text alone.
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[512];
      while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
      pclose(pipe);
    }
    return out;
  }
  std::string Qlmail(const std::vector<std::string>& args) {
    return Run(QUILLORA_BINARY_DIR "/qlmail/qlmail", args);
  }
  /// A script under the root path; gives its path.
  std::string Script(const std::string& relative, const std::string& text) {
    return Write("root/" + relative, text);
  }
  /// Runs one script in script mode and expects it to end well.
  void RunScript(const std::string& relative, const std::string& text) {
    EXPECT_EQ(Quilsa({Script(relative, text)}), 0) << Read("output");
  }
};

TEST_F(WindowsScriptsTest, AFolderChosenAsDefaultIsUsedByTheNextSession) {
  Qlmail({"add-folder", "Inbox", "Projects"});
  Qlmail({"explore", "Inbox.Projects"});
  Write("answers", "choice=Inbox ; OK\n");
  RunScript("Scripts/choose.qls", "[Init]\r\nCommand=SelectDefaultFolder\r\n");
  // The fallback is an empty string, so a setting that was never stored fails here.
  EXPECT_NE(platform::GetSetting("Quillora", "Outlook", "Inbox", ""), "");

  // Projects was already on show from the explore call. Quitting the client first means the window
  // seen below must come from the stored default, even though the script asks for INBOX.
  Qlmail({"quit"});
  RunScript("Scripts/show.qls", "[Init]\r\nCommand=StartFolder INBOX\r\n");
  EXPECT_EQ(Qlmail({"windows"}), "explorer\tProjects - Microsoft Outlook\n");
}

TEST_F(WindowsScriptsTest, TheClientsWindowOpensAndClosesAsQlmailShows) {
  RunScript("Scripts/start.qls", "[Init]\r\nCommand=StartOutlook\r\n");
  EXPECT_EQ(Qlmail({"windows"}), "explorer\tPersonal Folders - Microsoft Outlook\n");
  // The id comes back as program output, so the loop below strips any line end before it is passed
  // on as an argument.
  std::string id = Qlmail({"deliver", Write("mail.eml",
                                            "From: Ann <ann@example.com>\r\nSubject: Hi\r\n"
                                            "\r\nHello.\r\n")});
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
  Qlmail({"open", id});
  EXPECT_EQ(Qlmail({"windows"}),
            "explorer\tPersonal Folders - Microsoft Outlook\ninspector\tHi - Message\n");
  RunScript("Scripts/close.qls", "[Init]\r\nCommand=CloseOutlook\r\n");
  EXPECT_EQ(Qlmail({"windows"}), "");

  // After the client was let go, the next function finds it again through a new session.
  RunScript("Scripts/again.qls",
            "[Init]\r\nCommand=StartOutlook\r\nNext=Close\r\n"
            "[Close]\r\nCommand=CloseOutlook\r\nNext=Again\r\n"
            "[Again]\r\nCommand=ShowFolder TASKS\r\n");
  EXPECT_EQ(Qlmail({"windows"}), "explorer\tTasks - Microsoft Outlook\n");
}

TEST_F(WindowsScriptsTest, KeystrokesAreRefusedWithTheReasonInTheTrace) {
  setenv("QUILLORA_TRACE", (dir_ + "/trace").c_str(), 1);
  // The value is copied before unsetenv, since the pointer getenv returns may not outlive the
  // change.
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  RunScript("Scripts/keys.qls", "[Init]\r\nCommand=ShowFolder CALENDAR|SendKeys ^s to INBOX\r\n");
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  // The bar separates two commands. The window ends on Inbox rather than Calendar, so SendKeys
  // showed its target folder even though the keys were refused, and the script still exited with
  // 0.
  EXPECT_EQ(Qlmail({"windows"}), "explorer\tInbox - Microsoft Outlook\n");
  EXPECT_NE(
      Read("trace").find("keystrokes not sent to \"Inbox - Microsoft Outlook\": no X display"),
      std::string::npos)
      << Read("trace");
}

TEST_F(WindowsScriptsTest, WrittenValuesReadBackThroughRegeditAndTheProfileLayer) {
  // A .reg file holding just a key header creates the key with no values in it.
  Write("key.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quillora Test]\r\n\r\n");
  Run(QUILLORA_BINARY_DIR "/regedit/regedit", {"/S", dir_ + "/key.reg"});
  RunScript("Scripts/write.qls",
            "[Init]\r\n"
            "Command=WriteRegistry Colour=Deep Blue to HKEY_CURRENT_USER\\Software\\Quillora Test"
            "|WriteRegistry Version=2.1 to Outlook|WriteProfile Name=Fred to My.ini[User]\r\n");
  std::string exported = Run(QUILLORA_BINARY_DIR "/regedit/regedit",
                             {"/E", "-", "HKEY_CURRENT_USER\\Software\\Quillora Test"});
  EXPECT_NE(exported.find("\"Colour\"="), std::string::npos) << exported;
  std::string settings = Run(QUILLORA_BINARY_DIR "/regedit/regedit",
                             {"/E", "-",
                              "HKEY_CURRENT_USER\\Software\\VB and VBA Program "
                              "Settings\\Quillora\\Outlook"});
  // The short target "Outlook" in the script stands for this longer settings key, while the Colour
  // line names its key in full.
  EXPECT_NE(settings.find("\"Version\"=\"2.1\""), std::string::npos) << settings;
  EXPECT_EQ(platform::GetProfileString(root_ + "/My.ini", "User", "Name", ""), "Fred");
}

TEST_F(WindowsScriptsTest, TheAutostartEntryValidatesAndStartsTheAssistant) {
  // Keeps the autostart entry inside the test's directory instead of the user's own configuration.
  setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
  RunScript("Scripts/startup.qls", "[Init]\r\nCommand=AddToStartupMenu\r\n");
  std::string entry = dir_ + "/config/autostart/Quillora for Microsoft Outlook.desktop";
  std::string check = "desktop-file-validate '" + entry + "' >'" + dir_ + "/valid.out' 2>&1";
  ASSERT_EQ(std::system(check.c_str()), 0) << Read("valid.out");

  // The desktop session starts what Exec names: the assistant in watch mode, whose start-up
  // script here ends it.
  std::string exec;
  for (const auto& line : Lines(Read("config/autostart/Quillora for Microsoft Outlook.desktop"))) {
    if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
  }
  ASSERT_FALSE(exec.empty());
  std::string unescaped;
  // Undoes the doubled backslashes of the desktop entry: two in a row become one, and a lone one
  // stays as it is.
  for (size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] == '\\' && i + 1 < exec.size() && exec[i + 1] == '\\') ++i;
    unescaped += exec[i];
  }
  Script("Outlook/StartUp.qls", "[Init]\r\nTitle=Started\r\nCommand=GoHome\r\n");
  // Starting from / shows that the command doesn't depend on the current directory. If the
  // assistant never ends, timeout stops it after 60 seconds and returns a nonzero status, which
  // fails the check below.
  std::string start = "cd / && timeout 60 sh -c '" + unescaped + "' >'" + dir_ + "/start.out' 2>&1";
  EXPECT_EQ(std::system(start.c_str()), 0) << Read("start.out");
  EXPECT_NE(ScriptsLog().find("StartUp.qls"), std::string::npos) << ScriptsLog();
}

TEST_F(WindowsScriptsTest, AScheduledCopyIsRunByTheWatchingAssistantAtItsMinute) {
  Script("Scripts/Hello.qls",
         "[Init]\r\nTitle=Hello\r\nMessage=Scheduled hello\r\nCommand=GoHome\r\n");
  Write("answers", "OK\nOK\n");  // the step's own window, then the time window as preselected
  RunScript("Scripts/plan.qls",
            "[Init]\r\nMessage=When shall I say hello?\r\nButtons=OkCancel\r\n"
            "Command=ScheduleScript Hello to 9:35 AM\r\n");
  // The time becomes four digits in the file name, 9:35 AM giving Dly0935, and the copy must match
  // the source exactly. Without it there is nothing to wait for, hence the ASSERT.
  ASSERT_EQ(Read("root/Schedule/Dly0935.qls"), Read("root/Scripts/Hello.qls"));

  // Watching from 09:33:30, sixty times faster: 09:35 comes about two seconds later.
  setenv("QUILLORA_CLOCK", "2026-12-21T09:33:30,60", 1);
  // The clock variable is set only after the planning run, so it affects just this process. The 90
  // clock seconds to 09:35 take 1.5 real ones, and GoHome in the copied script lets the wait
  // finish.
  int pid = StartQuilsa({});
  EXPECT_EQ(WaitFor(pid, 60), 0) << Read("output");
  EXPECT_NE(ScriptsLog().find("9:35 AM - Dly0935.qls"), std::string::npos) << ScriptsLog();
  bool said = false;
  for (const auto& line : Transcript()) said = said || Field(line, "title") == "Hello";
  EXPECT_TRUE(said);
}

}  // namespace
}  // namespace quillora::e2e
