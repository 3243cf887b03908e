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

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A small reader for the flat JSON objects of the transcript.
class JsonLine {
 public:
  explicit JsonLine(const std::string& text) : text_(text) {}
  std::map<std::string, std::string> strings;
  std::map<std::string, long long> numbers;
  std::map<std::string, std::vector<std::string>> lists;

  void Parse() {
    Skip('{');
    while (pos_ < text_.size() && text_[pos_] != '}') {
      std::string key = String();
      Skip(':');
      if (text_[pos_] == '"') {
        strings[key] = String();
      } else if (text_[pos_] == '[') {
        ++pos_;
        std::vector<std::string>& list = lists[key];
        while (pos_ < text_.size() && text_[pos_] != ']') {
          list.push_back(String());
          if (text_[pos_] == ',') ++pos_;
        }
        ++pos_;
      } else {
        size_t end = text_.find_first_of(",}", pos_);
        numbers[key] = std::stoll(text_.substr(pos_, end - pos_));
        pos_ = end;
      }
      if (pos_ < text_.size() && text_[pos_] == ',') ++pos_;
    }
  }

 private:
  void Skip(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) ++pos_;
  }
  std::string String() {
    Skip('"');
    std::string out;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      char e = text_[pos_++];
      if (e == 'n') {
        out += '\n';
      } else if (e == 'r') {
        out += '\r';
      } else if (e == 't') {
        out += '\t';
      } else if (e == 'u') {
        out += static_cast<char>(std::stoi(text_.substr(pos_, 4), nullptr, 16));
        pos_ += 4;
      } else {
        out += e;
      }
    }
    ++pos_;
    return out;
  }
  const std::string& text_;
  size_t pos_ = 0;
};

}  // namespace

std::vector<Window> ReadTranscript(const std::string& path) {
  std::vector<Window> windows;
  std::istringstream in(ReadAll(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    JsonLine json(line);
    json.Parse();
    Window w;
    w.kind = json.strings["kind"];
    w.title = json.strings["title"];
    w.message = json.strings["message"];
    w.icon = json.strings["icon"];
    w.sound = json.strings["sound"];
    w.buttons = json.strings["buttons"];
    w.choice = json.strings["choice"];
    w.input_text = json.strings["input_text"];
    w.expression = static_cast<int>(json.numbers["expression"]);
    w.reply = static_cast<int>(json.numbers["reply"]);
    w.input_style = static_cast<int>(json.numbers["input_style"]);
    w.choices = json.lists["choices"];
    windows.push_back(std::move(w));
  }
  return windows;
}

WebServer::WebServer(const std::string& folder, const std::string& work) : work_(work) {
  fs::create_directories(work_);
  std::ofstream(work_ + "/server.py") << kServer;
  platform::StartProgram("python3", {work_ + "/server.py", folder, work_ + "/port", work_ + "/stop",
                                     work_ + "/requests.log"});
  for (int i = 0; i < 200 && !fs::exists(work_ + "/port"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::istringstream(ReadAll(work_ + "/port")) >> port_ >> closed_port_;
}

WebServer::~WebServer() {
  std::ofstream(work_ + "/stop") << "stop\n";
  // The server removes its port file as it ends; the test's folder must outlive that.
  for (int i = 0; i < 100 && fs::exists(work_ + "/port"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string WebServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> WebServer::Requests() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadAll(work_ + "/requests.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string WriteRecorder(const std::string& path, const std::string& log) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "#!/bin/sh\n"
                         "out=\"\"; sep=\"\"\n"
                         "for a in \"$@\"; do out=\"$out$sep$a\"; sep=\" | \"; done\n"
                         "printf '%s\\n' \"$out\" >> '"
                      << log << "'\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

std::vector<std::string> WaitForLines(const std::string& log, size_t count) {
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) {
    lines.clear();
    std::istringstream in(ReadAll(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return lines;
}

int RunProgram(const std::string& program, const std::vector<std::string>& args) {
  return platform::StartProgram(program, args, platform::kNormalWindow, true).value_or(-1);
}

}  // namespace quillora::host::testing
