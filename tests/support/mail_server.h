// A real IMAP server for tests: Dovecot with LMTP for deliveries, run as an unprivileged user on
// free loopback ports with its configuration and mail in a folder of the test's own, ended with
// SIGKILL of its master.
#pragma once

#include <string>
#include <vector>

namespace quillora::support {

class MailServer {
 public:
  /// Why no server can be started here ("" when one can): a program that is missing.
  static std::string SkipReason();

  /// Starts the server with its state in a temporary folder of its own (removed when it ends),
  /// one user "ann" with the password "secret". With tls, IMAP speaks TLS from the start with a
  /// self-signed certificate for "localhost". Throws std::runtime_error when it does not answer
  /// within 10 s.
  explicit MailServer(bool tls = false);
  ~MailServer();
  MailServer(const MailServer&) = delete;
  MailServer& operator=(const MailServer&) = delete;

  int imap_port() const { return imap_port_; }
  int lmtp_port() const { return lmtp_port_; }
  /// "imap://127.0.0.1:PORT" (or "imaps://localhost:PORT").
  std::string ImapUrl() const;
  /// The SHA-256 digest of the server's certificate as hexadecimal digits (tls only).
  std::string CertificateDigest() const;
  const std::string& folder() const { return folder_; }
  /// The folder that holds ann's mail.
  std::string MailFolder() const { return folder_ + "/mail/ann"; }

  /// Delivers messages to ann's Inbox through LMTP in one session; false when it failed.
  bool Deliver(const std::vector<std::string>& messages) const;
  /// Runs a Python program with an imaplib connection as ann in `imap` (logged in); gives its
  /// standard output, or throws std::runtime_error with its errors when it fails.
  std::string Python(const std::string& program) const;

  /// Ends the server at once (SIGKILL of its master); Start brings it back on the same ports.
  void Kill();
  void Start();

 private:
  std::string folder_;
  bool tls_;
  int imap_port_ = 0;
  int lmtp_port_ = 0;
  int pid_ = -1;
};

}  // namespace quillora::support
