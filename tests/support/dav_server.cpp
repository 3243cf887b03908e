// Radicale started, asked for its port and ended for the tests.
#include "support/dav_server.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/programs.h"

namespace quillora::support {
namespace {

// Runs a Radicale server on the loopback address as a child process and talks to it through curl.
// The constructor writes the configuration, forks, and reads the log until the port appears there;
// the request methods build their addresses from that port, and the destructor kills the server.
// Commands pass through a shell, so paths and bodies are quoted first. Curl gives only the HTTP
// status, Get only the body.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

// Empty text means that nothing is missing. setpriv matters only for root, because the constructor
// uses it only then.
std::string DavServer::SkipReason() {
  // The full path matters: it is the same interpreter the constructor starts.
  if (RunShell("/usr/bin/python3 -c 'import radicale' >/dev/null 2>&1") != 0)
    return "Radicale is not installed for /usr/bin/python3 (scripts/install-deps.sh installs it)";
  if (RunShell("command -v curl >/dev/null 2>&1") != 0) return "curl is not installed";
  if (geteuid() == 0 && RunShell("command -v setpriv >/dev/null 2>&1") != 0)
    return "setpriv is not installed (to run the server as an unprivileged user)";
  return "";
}

DavServer::DavServer(const std::string& folder) : folder_(folder) {
  RunShell("mkdir -p " + ShellQuote(folder_ + "/collections"));
  // The kernel picks the port (0); the server names it in its log.
  Spit(folder_ + "/radicale.conf",
       "[server]\nhosts = 127.0.0.1:0\n[auth]\ntype = none\n[storage]\nfilesystem_folder = " +
           folder_ + "/collections\n[logging]\nlevel = info\nmask_passwords = True\n");
  // The log serves twice, as the source of the port and as the text of the error when the start
  // fails.
  const std::string log = folder_ + "/radicale.log";
  bool root = geteuid() == 0;
  if (root) {
    // The server runs as nobody; its folder is made its own.
    RunShell("chown -R nobody:nogroup " + ShellQuote(folder_ + "/collections") + " && chmod 755 " +
             ShellQuote(folder_));
    RunShell("touch " + ShellQuote(log) + " && chown nobody:nogroup " + ShellQuote(log));
  }
  pid_t pid = ::fork();
  // The child leads a process group of its own, so a kill of -pid_ reaches its helpers but not the
  // tests.
  if (pid == 0) {
    ::setpgid(0, 0);
    // Both streams append to one file, so neither overwrites what the other wrote.
    std::freopen(log.c_str(), "a", stderr);
    std::freopen(log.c_str(), "a", stdout);
    std::string conf = folder_ + "/radicale.conf";
    // setpriv replaces itself with Python, so the process number stays the one fork gave.
    if (root) {
      execl("/usr/bin/setpriv", "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
            "/usr/bin/python3", "-m", "radicale", "--config", conf.c_str(), nullptr);
    } else {
      execl("/usr/bin/python3", "python3", "-m", "radicale", "--config", conf.c_str(), nullptr);
    }
    // Reached only when exec failed; _exit leaves the exit handlers and buffers copied from the
    // test program alone.
    _exit(127);
  }
  pid_ = pid;
  std::regex listening("Listening on '?\\[?127\\.0\\.0\\.1\\]?:([0-9]+)");
  // At most 200 rounds of 100 ms, about 20 seconds.
  for (int waited = 0; waited < 200 && port_ == 0; ++waited) {
    std::smatch m;
    std::string text = Slurp(log);
    if (std::regex_search(text, m, listening)) port_ = std::atoi(m[1].str().c_str());
    if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (port_ == 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // A constructor that throws gets no destructor call, so the child is ended and collected
    // before this.
    throw std::runtime_error("Radicale did not start: " + Slurp(log));
  }
}

DavServer::~DavServer() {
  // A number of 0 would turn the kill on the tests' own process group.
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string DavServer::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

int DavServer::Curl(const std::string& args) const {
  // The body is thrown away, so the output is just the status; with no reply curl prints 000,
  // which reads as 0.
  Output out =
      RunForOutput("curl -s --max-time 60 -o /dev/null -w '%{http_code}' -u ann:secret " + args);
  return std::atoi(out.text.c_str());
}

bool DavServer::MakeCalendar(const std::string& name, const std::string& display_name) const {
  std::string body =
      "<?xml version=\"1.0\"?><C:mkcalendar xmlns:D=\"DAV:\" "
      "xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:set><D:prop><D:displayname>" +
      (display_name.empty() ? name : display_name) +
      "</D:displayname></D:prop></D:set></C:mkcalendar>";
  // 201 means created; any other status, such as that for a name already taken, gives false.
  return Curl("-X MKCALENDAR -H 'Content-Type: application/xml' --data " + ShellQuote(body) + " " +
              ShellQuote(Url() + "/ann/" + name + "/")) == 201;
}

bool DavServer::MakeAddressBook(const std::string& name, const std::string& display_name) const {
  std::string body =
      "<?xml version=\"1.0\"?><D:mkcol xmlns:D=\"DAV:\" "
      "xmlns:A=\"urn:ietf:params:xml:ns:carddav\"><D:set><D:prop><D:resourcetype><D:collection/>"
      "<A:addressbook/></D:resourcetype><D:displayname>" +
      (display_name.empty() ? name : display_name) + "</D:displayname></D:prop></D:set></D:mkcol>";
  // CardDAV has no counterpart to MKCALENDAR, so the resource type in the body is what makes this
  // collection an address book.
  return Curl("-X MKCOL -H 'Content-Type: application/xml' --data " + ShellQuote(body) + " " +
              ShellQuote(Url() + "/ann/" + name + "/")) == 201;
}

int DavServer::Put(const std::string& path, const std::string& text) const {
  std::string file = folder_ + "/put.tmp";
  Spit(file, text);
  bool card = path.size() > 4 && path.substr(path.size() - 4) == ".vcf";
  // --data-binary sends the file unchanged, whereas --data would strip the line breaks that
  // calendar and card texts need.
  return Curl(std::string("-X PUT -H 'Content-Type: ") + (card ? "text/vcard" : "text/calendar") +
              "' --data-binary @" + ShellQuote(file) + " " + ShellQuote(Url() + path));
}

int DavServer::Delete(const std::string& path) const {
  return Curl("-X DELETE " + ShellQuote(Url() + path));
}

std::string DavServer::Get(const std::string& path) const {
  // The status is not looked at, so an error page comes back as text too.
  return RunForOutput("curl -s --max-time 60 -u ann:secret " + ShellQuote(Url() + path)).text;
}

}  // namespace quillora::support
