// The engine's services and the shell beneath them: web pages from a local server and a closed
// port, addresses built for maps and searches, documents, printing, editing, games, and how
// programs are found and started.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine_fixture.h"
#include "platform/settings.h"
#include "platform/shell.h"

namespace quillora::engine {
namespace {

// Puts a recording shell script in place of the desktop's opener, so a test can read back what the
// engine wanted to open. Tests that need web pages also start a local server, whose process
// belongs to the fixture and ends with it.
class ServicesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    opened_ = root_ + "/opened.txt";
    // Writes each argument on a line of its own and then "---", which marks the call as complete.
    // The file is appended to, so tests that open several things remove it in between.
    std::string recorder =
        Write("record.sh", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + opened_ +
                               "'\necho --- >> '" + opened_ + "'\n");
    // Going through /bin/sh means that the recorder needs no executable bit.
    setenv("QUILLORA_OPENER", ("/bin/sh " + recorder).c_str(), 1);
  }
  void TearDown() override {
    // The server is a separate process and would outlive the test. An empty id means that none was
    // started.
    if (!server_pid_.empty()) std::system(("kill " + server_pid_).c_str());
    EngineTest::TearDown();
  }
  // The arguments the opener got, once it has run (one call expected).
  std::string Opened() {
    // The opener may still be running when the engine returns, so this looks up to 100 times, 50
    // ms apart, about five seconds. Waiting for the marker avoids reading half a record; after a
    // timeout the caller's comparison fails instead of hanging.
    for (int i = 0; i < 100 && Read(opened_).find("---") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Read(opened_);
  }
  // An executable file.
  std::string Program(const std::string& relative, const std::string& text) {
    std::string path = Write(relative, text);
    // Write alone leaves the file without the executable bit, which the tests of program search
    // tell apart.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }
  // Starts a small web server on a free port of 127.0.0.1; its address.
  std::string StartServer() {
    Write("site/page.txt", "Hello from the page\n");
    std::string script =
        Write("server.py",
              "import functools, http.server, os, sys\n"
              "class H(http.server.SimpleHTTPRequestHandler):\n"
              "    def do_GET(self):\n"
              "        if self.path == '/moved':\n"
              "            self.send_response(302)\n"
              "            self.send_header('Location', '/page.txt')\n"
              "            self.end_headers()\n"
              "            return\n"
              "        if self.path == '/fail':\n"
              "            self.send_response(500)\n"
              "            self.end_headers()\n"
              "            self.wfile.write(b'server trouble')\n"
              "            return\n"
              "        super().do_GET()\n"
              "    def log_message(self, *args):\n"
              "        pass\n"
              "handler = functools.partial(H, directory=sys.argv[1])\n"
              "server = http.server.HTTPServer(('127.0.0.1', 0), handler)\n"
              "open(sys.argv[2] + '.tmp', 'w').write(str(server.server_address[1]))\n"
              "os.rename(sys.argv[2] + '.tmp', sys.argv[2])\n"
              "server.serve_forever()\n");
    std::string port_file = root_ + "/port";
    // The shell starts the server in the background and stores its process id. The call returns
    // once the id is written, so it can be read right after, while the port needs the wait below.
    std::system(("python3 " + script + " " + root_ + "/site " + port_file + " & echo $! > " +
                 root_ + "/server.pid")
                    .c_str());
    server_pid_ = Read(root_ + "/server.pid");
    // The server writes the port under a temporary name and renames it when done, so once the file
    // exists the number in it is whole.
    for (int i = 0; i < 100 && !std::filesystem::exists(port_file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "http://127.0.0.1:" + Read(port_file);
  }
  std::string opened_, server_pid_;
};

TEST_F(ServicesTest, GetPage) {
  std::string site = StartServer();
  auto engine = Scripted();
  EXPECT_EQ(engine->GetPage(site + "/page.txt"), "Hello from the page\n");
  EXPECT_EQ(engine->GetPage(site + "/moved"), "Hello from the page\n") << "redirects followed";
  EXPECT_EQ(engine->GetPage(site + "/missing.txt"), "") << "404";
  EXPECT_EQ(engine->GetPage(site + "/fail"), "") << "500 with a body";
  // Nothing is expected to listen on this port, so the connection fails at once, with the same
  // empty result as an error status.
  EXPECT_EQ(engine->GetPage("http://127.0.0.1:1/page.txt"), "") << "closed port";
  // The file exists and was served over HTTP above, so the empty result comes from the kind of
  // address and not from a missing file.
  EXPECT_EQ(engine->GetPage("file://" + root_ + "/site/page.txt"), "")
      << "a script's address never reads local files";
  EXPECT_EQ(engine->GetPage(""), "");
}

TEST_F(ServicesTest, ShowMapEncodesEveryValue) {
  // Each starred letter marks the place of one value. The street contains "*C" itself, which must
  // arrive as %2AC and not be replaced by the city.
  platform::SaveSetting("Quillora", "General", "GetMap",
                        "https://maps.example/map?addr=*A&city=*C&st=*S&zip=*Z");
  auto engine = Scripted();
  engine->ShowMap("1 Main St & 2nd *C", "S\xc3\xa3o Paulo", "N/A", "12345");
  EXPECT_EQ(Opened(),
            "https://maps.example/map?addr=1%20Main%20St%20%26%202nd%20%2AC"
            "&city=S%C3%A3o%20Paulo&st=N%2FA&zip=12345\n---\n");
}

struct SearchCase {
  const char* id;
  const char* address;
  const char* expected;
};

TEST_F(ServicesTest, SearchInternetPlacesTheWords) {
  // The same words are used throughout: each plus becomes %2B, the blank %20 and the ampersand
  // %26. They replace *W or a lone star, and without either they go at the end.
  const SearchCase cases[] = {
      {"appended", "http://search.example/search/my?p=",
       "http://search.example/search/my?p=c%2B%2B%20%26%20more"},
      {"at *W", "http://search.example/?q=*W&lang=en",
       "http://search.example/?q=c%2B%2B%20%26%20more&lang=en"},
      {"at a lone *", "http://news.example/search/my?p=*&h=n&g=7",
       "http://news.example/search/my?p=c%2B%2B%20%26%20more&h=n&g=7"},
  };
  for (const auto& c : cases) {
    // The recorder appends, so without this the second case would read the first address as well.
    std::filesystem::remove(opened_);
    platform::SaveSetting("Quillora", "SearchInternet", "Yahoo", c.address);
    Scripted()->SearchInternet("Yahoo", "c++ & more");
    EXPECT_EQ(Opened(), std::string(c.expected) + "\n---\n") << c.id;
  }
}

TEST_F(ServicesTest, UnconfiguredServicesSaySo) {
  // Points the search path at a folder that this test never creates, so no print command installed
  // on the machine can be found.
  setenv("PATH", (root_ + "/empty").c_str(), 1);
  setenv("QUILLORA_CLOCK", "2026-12-21T09:30:00,1000", 1);  // notices stay a few seconds
  platform::ResetClock();
  auto engine = Scripted();
  // Sets up a window that is not shown yet. The notices below must not disturb it, which the check
  // of the message at the end confirms.
  engine->SetMessage("the step's own message");
  engine->OkCancel();
  engine->SearchInternet("Lycos", "words");
  engine->ShowMap("a", "b", "c", "d");
  engine->PlayGame("");
  engine->PrintFile(Write("letter.txt", "Dear Ann"));
  auto records = Transcript();
  // One notice for each of the four calls, in the order of the calls, which the indexes below rely
  // on.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_NE(records[0]["message"].text.find("\"Lycos\" is not configured"), std::string::npos);
  EXPECT_NE(records[1]["message"].text.find("no map service"), std::string::npos);
  EXPECT_NE(records[2]["message"].text.find("no game"), std::string::npos);
  EXPECT_NE(records[3]["message"].text.find("printing is not available"), std::string::npos);
  EXPECT_EQ(records[0]["buttons"].text, "") << "a notice does not wait for an answer";
  EXPECT_EQ(engine->Message(), "the step's own message") << "the window being built is kept";
  EXPECT_FALSE(std::filesystem::exists(opened_));
}

TEST_F(ServicesTest, DocumentsPrintingEditingAndGames) {
  Write("home/Letters/Note.doc", "x");
  auto engine = Scripted();
  // The quotes are taken off, the drive stands for the home folder, and the letter case is matched
  // against what is on disk: letters\note.doc finds Letters/Note.doc.
  engine->OpenDocument("\"C:\\letters\\note.doc\"");
  EXPECT_EQ(Opened(), root_ + "/home/Letters/Note.doc\n---\n") << "Windows path mapped";
  std::filesystem::remove(opened_);
  engine->HandleFile("http://example.com/a b?c=d");
  EXPECT_EQ(Opened(), "http://example.com/a b?c=d\n---\n") << "an address is left as it is";

  std::filesystem::remove(opened_);
  // vi needs a terminal, which an unattended run lacks, so the script must go to the opener
  // instead.
  setenv("EDITOR", "vi", 1);
  engine->EditScript(root_ + "/s.qls");
  EXPECT_EQ(Opened(), root_ + "/s.qls\n---\n") << "unattended: no terminal editor is waited for";

  std::string printed = root_ + "/printed.txt";
  // A fake print command that writes down its arguments. The search path then holds just its
  // folder, so the script gets by with what the shell has built in.
  Program("bin/lp", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + printed + "'\n");
  setenv("PATH", (root_ + "/bin").c_str(), 1);
  engine->PrintFile("C:\\Letters\\Note.doc");
  // Read at once, without polling: this passes only if PrintFile returns after the command has
  // finished.
  EXPECT_EQ(Read(printed), root_ + "/home/Letters/Note.doc\n") << "waited for the print command";

  std::string played = root_ + "/played.txt";
  platform::SaveSetting("Quillora", "General", "Game", Write("game.sh", "echo \"$1\" > " + played));
  engine->PlayGame("level 2");
  // Unlike printing, the game may still be running when PlayGame returns, so its output is polled
  // for up to about five seconds.
  for (int i = 0; i < 100 && Read(played).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(Read(played), "level 2\n");
  // No persona name has been saved yet, so this is the default; the saved name takes effect on the
  // same engine without a restart.
  EXPECT_EQ(engine->Name(), "Quill");
  platform::SaveSetting("Quillora", "General", "PersonaName", "Merlin");
  EXPECT_EQ(engine->Name(), "Merlin");
}

struct FindCase {
  const char* id;
  const char* name;
  const char* expected;  // below the test folder, "" for none
};

TEST_F(ServicesTest, FindProgramIgnoresCaseAndEndings) {
  Program("bin/Notepad", "#!/bin/sh\n");
  Program("bin/tool.exe", "#!/bin/sh\n");
  Write("bin/Setup.bat", "exit 0\n");
  Write("bin/data", "not a program");
  Program("home/Apps/Calc", "#!/bin/sh\n");
  // This one matches "notepad" letter for letter, while the one in bin differs in case. The first
  // row still expects bin, so the order of the folders outweighs an exact match.
  Program("path/notepad", "#!/bin/sh\n");
  setenv("PATH", (root_ + "/path").c_str(), 1);
  const FindCase cases[] = {
      {"extra folders before PATH", "notepad", "/bin/Notepad"},
      {"letter case", "NOTEPAD", "/bin/Notepad"},
      {".exe ending optional", "Notepad.EXE", "/bin/Notepad"},
      {".exe added", "tool", "/bin/tool.exe"},
      {".bat added, needs no exec bit", "setup", "/bin/Setup.bat"},
      {"not executable", "data", ""},
      {"missing", "nothing", ""},
      {"Windows path", "C:\\apps\\calc.exe", "/home/Apps/Calc"},
  };
  for (const auto& c : cases) {
    // An empty expectation must stay empty: with root_ put before it, it would name the test
    // folder instead of "not found".
    std::string expected = *c.expected ? root_ + c.expected : "";
    EXPECT_EQ(platform::FindProgram(c.name, {root_ + "/bin"}), expected) << c.id;
  }
  // Without extra folders the search goes straight to PATH and finds the other copy.
  EXPECT_EQ(platform::FindProgram("notepad"), root_ + "/path/notepad");
}

TEST_F(ServicesTest, StartProgramPassesArgumentsWhole) {
  std::string args_file = root_ + "/args.txt";
  // The brackets show where each argument begins and ends, so one split at a blank would give an
  // extra line. The exit status 3 can't be mistaken for plain success.
  Write("bin/Report.bat",
        "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + args_file + "'\nexit 3\n");
  // The arguments hold blanks, quotes and shell syntax, and must arrive letter for letter, so no
  // shell may interpret them on the way. Because the call waits, the value returned is the exit
  // status.
  auto status = platform::StartProgram("report", {"a b", "$(echo hi); rm -rf x", "'q'"},
                                       platform::kNormalWindow, true, {root_ + "/bin"});
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 3);
  EXPECT_EQ(Read(args_file), "[a b]\n[$(echo hi); rm -rf x]\n['q']\n");
  // A program that can't be found gives no value at all, which keeps it apart from one that ran
  // and failed.
  EXPECT_FALSE(platform::StartProgram("no-such-program", {}).has_value());
  // Not waited for, so it writes nothing: the test folder may be removed while it still runs.
  Write("bin/Quiet.bat", "exit 0\n");
  // Without waiting, the same return value carries the process id instead of the exit status,
  // hence the check for a positive number.
  auto pid =
      platform::StartProgram("quiet", {}, platform::kMinimizedWindow, false, {root_ + "/bin"});
  ASSERT_TRUE(pid.has_value());
  EXPECT_GT(*pid, 0);
}

}  // namespace
}  // namespace quillora::engine
