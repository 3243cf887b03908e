// Helpers for the menu, quote and update tests: the transcript read back window by window, a
// local web server, and recorders that stand in for the desktop's opener and for programs.
#pragma once

#include <string>
#include <vector>

#include "support/programs.h"

namespace quillora::host::testing {

/// One line of the scripted engine's transcript.
struct Window {
  std::string kind, title, message, icon, sound, buttons, choice, input_text;
  int expression = 0, reply = 0, input_style = 0;
  std::vector<std::string> choices;
};

/// The windows of a transcript file, in order (none when it does not exist).
std::vector<Window> ReadTranscript(const std::string& path);

/// A web server on 127.0.0.1 serving the files of a folder, started by the test and gone when
/// the object is. "/hang/..." is accepted but never answered. Every request path is recorded.
class WebServer {
 public:
  /// Serves folder; work is a folder for the server's own files.
  WebServer(const std::string& folder, const std::string& work);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  bool running() const { return port_ > 0; }
  /// "http://127.0.0.1:PORT" + path.
  std::string Url(const std::string& path) const;
  /// A port on 127.0.0.1 where nothing listens.
  int closed_port() const { return closed_port_; }
  /// The request paths (with their queries, as sent) so far.
  std::vector<std::string> Requests() const;

 private:
  std::string work_;
  int port_ = 0;
  int closed_port_ = 0;
};

/// Writes an executable script at path that appends its arguments to log, one line per call,
/// the arguments joined by " | ". Gives path.
std::string WriteRecorder(const std::string& path, const std::string& log);
/// The lines of a recorder's log once it has count of them (waits up to 10 s for a started
/// program to write); fewer when it times out.
std::vector<std::string> WaitForLines(const std::string& log, size_t count);
using support::RunProgram;

}  // namespace quillora::host::testing
