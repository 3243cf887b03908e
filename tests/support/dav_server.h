// A real CalDAV/CardDAV server for tests and benchmarks: Radicale on a loopback port the kernel
// picks, with its configuration and collections in a folder of the caller's own, run as an
// unprivileged user when the caller is root, ended with SIGKILL.
#pragma once

#include <string>

namespace quillora::support {

class DavServer {
 public:
  /// Why no server can be started here ("" when one can): a program that is missing.
  static std::string SkipReason();

  /// Starts the server with its state in folder (made when missing); any user and password are
  /// taken. Throws std::runtime_error when it does not answer within 20 s.
  explicit DavServer(const std::string& folder);
  ~DavServer();
  DavServer(const DavServer&) = delete;
  DavServer& operator=(const DavServer&) = delete;

  int port() const { return port_; }
  /// "http://127.0.0.1:PORT".
  std::string Url() const;
  /// Runs curl against the server as user "ann" (password "secret") with these arguments
  /// (shell words, the address relative to Url()); gives the HTTP status it printed last.
  int Curl(const std::string& args) const;
  /// Makes the calendar or address book /ann/NAME/; false when the server refused it.
  bool MakeCalendar(const std::string& name, const std::string& display_name = "") const;
  bool MakeAddressBook(const std::string& name, const std::string& display_name = "") const;
  /// PUTs a member's text (text/calendar or text/vcard by the name's ending); the status.
  int Put(const std::string& path, const std::string& text) const;
  int Delete(const std::string& path) const;
  /// The member's text as the server gives it; "" when it has none.
  std::string Get(const std::string& path) const;

 private:
  std::string folder_;
  int port_ = 0;
  int pid_ = -1;
};

}  // namespace quillora::support
