// Dovecot started for a test.
#include "support/mail_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/files.h"
#include "support/programs.h"

namespace quillora::support {
namespace {

// The shell's own look-up decides, so a program counts as found when the PATH of the shell that
// later runs it holds it.
bool Found(const std::string& program) {
  return RunShell("command -v " + ShellQuote(program) + " >/dev/null 2>&1") == 0;
}

// A loopback port nothing listens on now.
int FreePort() {
  // Binding with port 0 lets the kernel pick an unused port, and getsockname reads back which one.
  // The socket is closed again so that the server can take the port; when binding fails the result
  // is 0.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

bool Answers(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  // The kernel completes a connection as soon as some process listens, so true means the port is
  // open, not that a greeting was sent.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Drops whatever is no hexadecimal digit and lowers the rest: "AB:0C\n" becomes "ab0c".
std::string Hex(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(c));
  }
  return out;
}

}  // namespace

std::string MailServer::SkipReason() {
  for (const char* program : {"dovecot", "setpriv", "python3", "openssl"}) {
    if (!Found(program)) return std::string("no ") + program + " here (scripts/install-deps.sh)";
  }
  // The dovecot program can be installed without its IMAP or LMTP parts, so both are looked for by
  // themselves.
  if (::access("/usr/lib/dovecot/imap", X_OK) != 0) return "no dovecot-imapd here";
  if (::access("/usr/lib/dovecot/lmtp", X_OK) != 0) return "no dovecot-lmtpd here";
  if (!getpwnam("nobody")) return "no user nobody to run the server as";
  return "";
}

MailServer::MailServer(bool tls) : folder_(MakeTempFolder("dovecot-")), tls_(tls) {
  passwd* nobody = getpwnam("nobody");
  if (!nobody) throw std::runtime_error("no user nobody");
  RunShell("mkdir -p " + ShellQuote(folder_) + "/run " + ShellQuote(folder_) + "/state " +
           ShellQuote(folder_) + "/mail " + ShellQuote(folder_) + "/home");
  // The server's user reaches its folder through the test's own.
  for (std::string up = folder_; up.size() > 1 && up != "/tmp"; up = up.substr(0, up.rfind('/'))) {
    struct stat st {};
    // Search permission for everyone is added and no bit is taken away: 0700 becomes 0711. Without
    // it nobody could not reach the files below, whatever their own modes. The walk stops before
    // /tmp.
    if (::stat(up.c_str(), &st) == 0) ::chmod(up.c_str(), (st.st_mode & 07777) | 0711);
  }
  WriteFile(folder_ + "/passwd", "ann:{PLAIN}secret\n");
  if (tls_) {
    RunShell(
        "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -addext "
        "subjectAltName=DNS:localhost -days 2 -keyout " +
        ShellQuote(folder_ + "/key.pem") + " -out " + ShellQuote(folder_ + "/cert.pem") +
        " >/dev/null 2>&1");
  }
  // The ports are chosen once and written into the configuration, so a Start after Kill comes back
  // on the same ones.
  imap_port_ = FreePort();
  lmtp_port_ = FreePort();
  std::string d = folder_;
  // A listener with port 0 is switched off in Dovecot. Exactly one of imap and imaps therefore
  // gets imap_port_: with tls the plain listener has 0, without it the imaps one has.
  std::string conf =
      "base_dir = " + d + "/run\nstate_dir = " + d + "/state\nlog_path = " + d +
      "/log\ninfo_log_path = " + d +
      "/log\n"
      "protocols = imap lmtp\nlisten = 127.0.0.1\n"
      "disable_plaintext_auth = no\nauth_mechanisms = plain login\n"
      "mail_location = maildir:" +
      d +
      "/mail/%u\n"
      "default_internal_user = nobody\ndefault_login_user = nobody\n"
      "default_internal_group = nogroup\n"
      "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " +
      d +
      "/passwd\n}\n"
      "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" +
      d +
      "/home/%u\n}\n"
      "service imap-login {\n  chroot =\n  inet_listener imap {\n    port = " +
      std::to_string(tls_ ? 0 : imap_port_) +
      "\n  }\n  inet_listener imaps {\n    port = " + std::to_string(tls_ ? imap_port_ : 0) + "\n" +
      (tls_ ? "    ssl = yes\n" : "") +
      "  }\n}\n"
      "service anvil {\n  chroot =\n}\n"
      "service lmtp {\n  inet_listener lmtp {\n    address = 127.0.0.1\n    port = " +
      std::to_string(lmtp_port_) +
      "\n  }\n}\n"
      "namespace inbox {\n  inbox = yes\n  separator = /\n"
      "  mailbox Sent {\n    special_use = \\Sent\n    auto = subscribe\n  }\n"
      "  mailbox Drafts {\n    special_use = \\Drafts\n    auto = subscribe\n  }\n"
      "  mailbox Trash {\n    special_use = \\Trash\n    auto = subscribe\n  }\n"
      "  mailbox Junk {\n    special_use = \\Junk\n    auto = subscribe\n  }\n}\n";
  // The "<" before a path makes Dovecot take the setting's value from that file.
  conf += tls_ ? "ssl = yes\nssl_cert = <" + d + "/cert.pem\nssl_key = <" + d + "/key.pem\n"
               : "ssl = no\n";
  WriteFile(folder_ + "/dovecot.conf", conf);
  // This comes after the last file is written, since the server runs as nobody and must read these
  // files and write its mail, state and log here.
  RunShell("chown -R nobody:nogroup " + ShellQuote(folder_));
  Start();
}

MailServer::~MailServer() {
  // The server goes first, so that it no longer writes into the folder while it is being removed.
  Kill();
  RemoveFolder(folder_);
}

std::string MailServer::ImapUrl() const {
  // The TLS address uses the name localhost because the certificate is made out to it, not to
  // 127.0.0.1.
  return tls_ ? "imaps://localhost:" + std::to_string(imap_port_)
              : "imap://127.0.0.1:" + std::to_string(imap_port_);
}

std::string MailServer::CertificateDigest() const {
  // openssl prints a label, "=" and the digest in pairs parted by colons; cut keeps what follows
  // the "=" and Hex removes the colons and the line end.
  return Hex(RunForOutput("openssl x509 -in " + ShellQuote(folder_ + "/cert.pem") +
                          " -noout -fingerprint -sha256 | cut -d= -f2")
                 .text);
}

void MailServer::Start() {
  // A server already started is left as it is, so a second call does nothing.
  if (pid_ > 0) return;
  std::string conf = folder_ + "/dovecot.conf";
  pid_t pid = ::fork();
  // The child starts a session and so leads a process group whose number is its pid; Kill relies
  // on that to reach the whole group.
  if (pid == 0) {
    ::setsid();
    // setpriv replaces itself with dovecot, and -F keeps dovecot in the foreground, so the forked
    // pid stays that of the master.
    execlp("setpriv", "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "dovecot",
           "-F", "-c", conf.c_str(), static_cast<char*>(nullptr));
    // Reached only when setpriv could not be run. _exit leaves out the exit handlers and buffered
    // output copied from the test process.
    _exit(127);
  }
  pid_ = pid;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    // Both listeners must be up, as a test may deliver and read right after this returns.
    if (Answers(imap_port_) && Answers(lmtp_port_)) return;
    int status = 0;
    // WNOHANG gives 0 while the server still runs. Once it has ended it is reaped here, and pid_
    // is reset so that Kill does not signal a number that may belong to another process.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("dovecot ended at its start: " + ReadFile(folder_ + "/log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A constructor that throws gets no destructor call, so the process has to be ended here.
  Kill();
  throw std::runtime_error("dovecot did not answer within 10 s: " + ReadFile(folder_ + "/log"));
}

void MailServer::Kill() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  // Its children leave with it; the ports are free once they have gone.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Waiting also keeps a following Start from taking an old listener's answer for the new
  // server's. After 5 s it gives up silently.
  while (std::chrono::steady_clock::now() < end && (Answers(imap_port_) || Answers(lmtp_port_)))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Each message goes into a file of its own and a generated Python script sends them, so no message
// text has to be quoted. With no messages the script just connects and quits, which counts as
// success.
bool MailServer::Deliver(const std::vector<std::string>& messages) const {
  std::string dir = MakeTempFolder("lmtp-");
  std::string list;
  for (size_t i = 0; i < messages.size(); ++i) {
    std::string path = dir + "/" + std::to_string(i) + ".eml";
    WriteFile(path, messages[i]);
    // Builds the inside of a Python list, such as '/tmp/x/0.eml','/tmp/x/1.eml', in the order of
    // messages.
    list += (list.empty() ? "" : ",") + std::string("'") + path + "'";
  }
  std::string program =
      "import smtplib,sys\n"
      "c = smtplib.LMTP('127.0.0.1', " +
      std::to_string(lmtp_port_) +
      ")\n"
      "for p in [" +
      list +
      "]:\n"
      "    c.sendmail('sender@example.com', ['ann'], open(p,'rb').read())\n"
      "c.quit()\n";
  WriteFile(dir + "/deliver.py", program);
  // A refused message or connection raises an exception in the script, which gives a status other
  // than 0.
  int status = RunShell("python3 " + ShellQuote(dir + "/deliver.py") + " 2>/dev/null");
  RemoveFolder(dir);
  if (status != 0)
    fprintf(stderr, "LMTP delivery failed; the server's log:\n%s\n",
            ReadFile(folder_ + "/log").c_str());
  return status == 0;
}

// The program is pasted in at the top level between login and logout, so its lines must start
// unindented. With tls the certificate is not checked, since it is self-signed and the address is
// 127.0.0.1.
std::string MailServer::Python(const std::string& program) const {
  std::string dir = MakeTempFolder("imaplib-");
  WriteFile(dir + "/run.py",
            "import imaplib, ssl, sys\n" +
                (tls_ ? "imap = imaplib.IMAP4_SSL('127.0.0.1', " + std::to_string(imap_port_) +
                            ", ssl_context=ssl._create_unverified_context())\n"
                      : "imap = imaplib.IMAP4('127.0.0.1', " + std::to_string(imap_port_) + ")\n") +
                "imap.login('ann', 'secret')\n" + program + "\nimap.logout()\n");
  Output out =
      RunForOutput("python3 " + ShellQuote(dir + "/run.py") + " 2>" + ShellQuote(dir + "/err"));
  // The errors are read before their folder is removed, for the exception below.
  std::string err = ReadFile(dir + "/err");
  RemoveFolder(dir);
  if (out.status != 0) throw std::runtime_error("imaplib: " + err);
  return out.text;
}

}  // namespace quillora::support
