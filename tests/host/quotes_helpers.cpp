// The transcript reader, the local web server and the argument recorders of the menu, quote and
// update tests.
#include "host/quotes_helpers.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/files.h"
#include "platform/shell.h"
#include "support/files.h"
#include "support/transcript.h"

namespace quillora::host::testing {
namespace fs = std::filesystem;
namespace {

// Serves a folder until a stop file appears or two minutes have passed, whichever is first.
constexpr const char* kServer = R"(import http.server, os, socket, sys, threading, time
folder, port_file, stop_file, log_file = sys.argv[1:5]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=folder, **kwargs)
    def log_message(self, *args):
        pass
    def do_GET(self):
        with open(log_file, "a") as log:
            log.write(self.path + "\n")
        if self.path.startswith("/hang/"):
            time.sleep(60)
            return
        super().do_GET()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
probe = socket.socket()
probe.bind(("127.0.0.1", 0))
closed = probe.getsockname()[1]
probe.close()
threading.Thread(target=server.serve_forever, daemon=True).start()
with open(port_file + ".tmp", "w") as out:
    out.write("%d %d\n" % (server.server_address[1], closed))
os.rename(port_file + ".tmp", port_file)
deadline = time.time() + 120
while time.time() < deadline and not os.path.exists(stop_file):
    time.sleep(0.05)
os.remove(port_file)
os._exit(0)
)";

}  // namespace

// Turns each transcript line into a plain Window, so that tests compare fields without touching
// JSON. The other helpers here work through files as well: the web server reports its ports, takes
// its stop signal and logs its requests in the work folder, and recorders append to a log. Since
// those writers are separate processes, the readers poll with a time limit.
std::vector<Window> ReadTranscript(const std::string& path) {
  std::vector<Window> windows;
  for (const auto& json : support::ReadTranscript(path)) {
    Window w;
    w.kind = json["kind"].text;
    w.title = json["title"].text;
    w.message = json["message"].text;
    w.icon = json["icon"].text;
    w.sound = json["sound"].text;
    w.buttons = json["buttons"].text;
    w.choice = json["choice"].text;
    w.input_text = json["input_text"].text;
    w.expression = static_cast<int>(json["expression"].number);
    w.reply = static_cast<int>(json["reply"].number);
    w.input_style = static_cast<int>(json["input_style"].number);
    for (const auto& choice : json["choices"].items) w.choices.push_back(choice.text);
    windows.push_back(std::move(w));
  }
  return windows;
}

// Starts the server and waits up to 10 s for its port file. The work folder must be fresh for each
// server: a stop file left in it would end the new server at once, and an old port file would end
// the wait too early.
WebServer::WebServer(const std::string& folder, const std::string& work) : work_(work) {
  fs::create_directories(work_);
  // The unnamed stream closes at the end of this statement, so the script is complete before
  // python3 reads it.
  std::ofstream(work_ + "/server.py") << kServer;
  // The order of the arguments must match the line in the script that unpacks sys.argv.
  platform::StartProgram("python3", {work_ + "/server.py", folder, work_ + "/port", work_ + "/stop",
                                     work_ + "/requests.log"});
  for (int i = 0; i < 200 && !fs::exists(work_ + "/port"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The file holds the serving port and then the closed one. The server writes it under another
  // name and renames it, so it is never seen half written.
  std::istringstream(support::ReadFile(work_ + "/port")) >> port_ >> closed_port_;
}

WebServer::~WebServer() {
  // The server looks for this file every 50 ms and then ends itself, so no process id has to be
  // kept.
  std::ofstream(work_ + "/stop") << "stop\n";
  // The server removes its port file as it ends; the test's folder must outlive that.
  for (int i = 0; i < 100 && fs::exists(work_ + "/port"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The path is joined as given and has to bring its own leading slash.
std::string WebServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// The server logs a path before it serves it, so requests for missing files and for "/hang/" are
// listed too.
std::vector<std::string> WebServer::Requests() const {
  return support::Lines(support::ReadFile(work_ + "/requests.log"));
}

// Quoting "$@" keeps an argument with blanks whole: the arguments "a b" and "c" give the line "a b
// | c". The log path stands in single quotes in the script, so it must not contain one.
std::string WriteRecorder(const std::string& path, const std::string& log) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "#!/bin/sh\n"
                         "out=\"\"; sep=\"\"\n"
                         "for a in \"$@\"; do out=\"$out$sep$a\"; sep=\" | \"; done\n"
                         "printf '%s\\n' \"$out\" >> '"
                      << log << "'\n";
  // Without the execute bit the script could not be started as a program.
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// Can give more lines than count, so a test that wants an exact number checks the size itself.
std::vector<std::string> WaitForLines(const std::string& log, size_t count) {
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) {
    lines = support::Lines(support::ReadFile(log));
    if (lines.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return lines;
}

}  // namespace quillora::host::testing
