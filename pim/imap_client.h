// The IMAP module's function table: a client session on one server, over plain data.
//
// The module is built from pim/imap/ over libetpan and GnuTLS and loaded by imap_loader on first
// use, so that a run that never talks to an IMAP server never maps those libraries. Its functions
// never throw: a failure comes back as false with one line in *error, which never holds the
// password. Every answer the server gives is read within the session's timeout and within its
// limits (a literal larger than max_literal, a line longer than the line limit), or the session
// fails with a line saying which, and is closed by the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace quillora::pim {

/// Raised whenever the table or the data it takes changes, so that a stale module is refused.
constexpr int kImapModuleVersion = 1;

/// How to reach and log in to a server.
struct ImapEndpoint {
  std::string host;
  int port = 993;
  /// true: TLS from the first byte (imaps); false: STARTTLS, which must be offered, except on a
  /// loopback address, where a server that offers none is spoken to in plain text.
  bool implicit_tls = true;
  /// "sha256:<hex>" of the one certificate taken though the system does not trust it; "".
  std::string pin;
  std::string user;
  std::string password;
  int timeout_seconds = 60;       // for connecting and for every answer
  std::uint64_t max_literal = 0;  // the largest literal taken (0: no limit)
};

/// One folder the server lists.
struct ImapFolderInfo {
  std::string name;                // as the server spells it (modified UTF-7)
  std::string delimiter;           // "" when the server has no hierarchy
  std::vector<std::string> flags;  // "\Sent", "\Noselect", ... as given
};

/// What selecting a folder told.
struct ImapSelected {
  std::uint32_t uidvalidity = 0;
  std::uint32_t uidnext = 0;
  std::uint32_t exists = 0;
  std::uint64_t highestmodseq = 0;  // 0 when the server keeps none for it
};

/// Flags as bits (see SyncFlag in sync_state.h).
struct ImapMessageInfo {
  std::uint32_t uid = 0;
  int flags = 0;
  std::uint64_t size = 0;
  std::uint64_t modseq = 0;
  std::string message_id;  // the Message-ID header's value, when asked for
};

/// Takes one fetched message; false stops the fetching (the session stays usable only if it ends
/// cleanly).
using ImapMessageSink = bool (*)(void* context, std::uint32_t uid, int flags, const char* bytes,
                                 std::size_t size);

struct ImapSession;

struct ImapApi {
  int version;
  /// Connects, makes TLS (verifying the server's certificate against the system's trust store and
  /// the host name, or against the pin) and logs in. Null with *error when any step fails; a
  /// certificate that is not trusted gives its SHA-256 digest in the line, for --pin.
  ImapSession* (*open)(const ImapEndpoint& endpoint, std::string* error) noexcept;
  /// Logs out (briefly) and frees the session.
  void (*close)(ImapSession* session) noexcept;
  /// Whether the server offers a capability ("IDLE", "CONDSTORE", "MOVE", "UIDPLUS", ...).
  bool (*has)(ImapSession* session, const char* capability) noexcept;
  /// Every folder the server lists, with its special-use flags.
  bool (*list)(ImapSession* session, std::vector<ImapFolderInfo>* folders,
               std::string* error) noexcept;
  /// Selects a folder (with CONDSTORE where offered).
  bool (*select)(ImapSession* session, const std::string& name, ImapSelected* selected,
                 std::string* error) noexcept;
  /// The UID, flags and size of every message of the selected folder with a UID of at least
  /// from_uid; with changed_since, only those whose mod-sequence is higher (CONDSTORE); with
  /// message_ids, the Message-ID of each too.
  bool (*messages)(ImapSession* session, std::uint32_t from_uid, std::uint64_t changed_since,
                   bool message_ids, std::vector<ImapMessageInfo>* messages,
                   std::string* error) noexcept;
  /// Fetches the messages of those UIDs whole, without marking them read, in the server's order.
  bool (*fetch)(ImapSession* session, const std::vector<std::uint32_t>& uids, ImapMessageSink sink,
                void* context, std::string* error) noexcept;
  /// Adds and removes flags of one message.
  bool (*store)(ImapSession* session, std::uint32_t uid, int add, int remove,
                std::string* error) noexcept;
  /// Moves a message to another folder (MOVE, else COPY, \Deleted and an expunge of that UID);
  /// *new_uid is its UID there when the server says (else 0).
  bool (*move)(ImapSession* session, std::uint32_t uid, const std::string& to,
               std::uint32_t* new_uid, std::string* error) noexcept;
  /// Removes a message: \Deleted and an expunge of that UID only (UIDPLUS), else of the folder.
  bool (*expunge)(ImapSession* session, std::uint32_t uid, std::string* error) noexcept;
  /// Adds a message to a folder with flags; *uidvalidity and *uid are its key when the server
  /// says (UIDPLUS), else 0.
  bool (*append)(ImapSession* session, const std::string& folder, const std::string& bytes,
                 int flags, std::uint32_t* uidvalidity, std::uint32_t* uid,
                 std::string* error) noexcept;
  /// Makes, renames and removes folders.
  bool (*create)(ImapSession* session, const std::string& name, std::string* error) noexcept;
  bool (*rename)(ImapSession* session, const std::string& from, const std::string& to,
                 std::string* error) noexcept;
  bool (*remove)(ImapSession* session, const std::string& name, std::string* error) noexcept;
  /// Waits in IDLE on the selected folder up to seconds, or until *stop turns true: 1 when the
  /// server told of a change, 0 when the time passed (or stop came) without one, -1 (with *error)
  /// when the connection failed.
  int (*idle)(ImapSession* session, int seconds, const std::atomic<bool>* stop,
              std::string* error) noexcept;
  /// A NOOP: false when the server no longer answers.
  bool (*noop)(ImapSession* session, std::string* error) noexcept;
};

}  // namespace quillora::pim
