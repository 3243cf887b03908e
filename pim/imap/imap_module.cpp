// The IMAP module: libetpan's IMAP client behind the table of imap_client.h, with the server's
// certificate checked by GnuTLS and every answer read through a guard that bounds it.
//
// libetpan makes the connection and TLS, speaks the commands and parses the answers; it checks
// no certificate. So before the login the chain the server showed is verified here against the
// system's trust store and the host name (or matched with the digest the user pinned). The guard
// sits between libetpan's parser and its connection: it counts what the server sends, and cuts
// the connection when a literal announces more than the session takes or a line goes on past the
// line limit, before libetpan makes room for it. Every read waits at most the session's timeout.
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <libetpan/libetpan.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "pim/imap_client.h"
#include "pim/sync_flags.h"
#include "platform/fd_wait.h"

namespace quillora::pim {

// One connection from Open to Close. It owns imap, and the Guard behind imap's stream holds a
// pointer to guard_error, so the session has to stay at its address and outlive the stream. Once
// guard_error is set, Failure reports it before other causes and Close does not say goodbye with
// its own logout.
struct ImapSession {
  mailimap* imap = nullptr;
  std::string host;
  std::string guard_error;  // why the guard cut the connection, or ""
  int timeout = 60;
};

namespace {

// The longest line outside literals the session takes: the lines asked for (folders, flags and
// sizes, one message each) are far shorter; a line that goes on past it is a server that never
// ends it (libetpan would take ever longer over it as it grew).
constexpr size_t kMaxLine = 1024 * 1024;

// ---- the guard ------------------------------------------------------------------------------

struct Guard {
  // The stream the guard replaced, which does the real socket or TLS work; the guard owns it and
  // frees it in GuardFree.
  mailstream_low* inner = nullptr;
  bool plain = false;  // no TLS: what the socket holds is all there is to read
  int timeout = 60;
  // The largest literal let through, in bytes; 0 sets no limit.
  std::uint64_t max_literal = 0;
  // Kept here and not in GuardRead because a literal may be spread over several reads: of 10
  // announced bytes, a read that brings 4 leaves 6 for the next.
  std::uint64_t literal_left = 0;  // bytes of a literal still to come
  // Bytes since the last line end or literal line, a carriage return included; the line feed that
  // ends the line sets it back to 0.
  size_t line_length = 0;
  // Cut to the last 32 characters, which is enough for the longest size that is parsed: 19 digits,
  // two braces, a plus sign and the carriage return make 23.
  std::string tail;  // the end of the line being read
  // Points at the session's guard_error, so that a reason found deep inside libetpan's parser
  // reaches Failure.
  std::string* error = nullptr;
};

// Holds only for streams made by PutGuard, whose data pointer is a Guard.
Guard* GuardOf(mailstream_low* s) { return static_cast<Guard*>(s->data); }

// At the end of a line: a literal it announces ("{123}" before the line end) is counted in.
bool LiteralAnnounced(Guard& g) {
  // The tail is edited in place: GuardRead clears it after a true result, and a false one ends the
  // read.
  std::string& t = g.tail;
  while (!t.empty() && t.back() == '\r') t.pop_back();
  if (t.empty() || t.back() != '}') return true;
  size_t open = t.rfind('{');
  if (open == std::string::npos) return true;
  // For a tail ending in "{123}" the open brace at position p leaves size - p - 2 = 3 characters,
  // the digits without both braces.
  std::string digits = t.substr(open + 1, t.size() - open - 2);
  // The non-synchronizing form "{123+}" announces the same 123 bytes, so the plus sign is dropped
  // before the digits are checked.
  if (!digits.empty() && digits.back() == '+') digits.pop_back();
  // Nineteen digits is the longest number certain to fit: 9999999999999999999 is below the 64-bit
  // limit of 18446744073709551615, while twenty digits may overflow. Empty braces are ordinary
  // text.
  if (digits.empty() || digits.size() > 19) {
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
      *g.error = "the server announced a literal of more than 19 digits";
      return false;
    }
    return true;
  }
  // Braces around anything but digits, such as "{abc}", are text that happens to end the line, not
  // a literal.
  if (digits.find_first_not_of("0123456789") != std::string::npos) return true;
  std::uint64_t size = std::strtoull(digits.c_str(), nullptr, 10);
  // A size equal to the limit is still taken; only a larger one is refused, and with a limit of 0
  // the test is skipped.
  if (g.max_literal > 0 && size > g.max_literal) {
    *g.error = "the server announced " + std::to_string(size) +
               " bytes at once, more than the largest message taken (" +
               std::to_string(g.max_literal) + " bytes)";
    return false;
  }
  // From the next byte on, GuardRead counts this many bytes down without looking for line ends in
  // them. A size of 0 leaves it in line mode at once.
  g.literal_left = size;
  return true;
}

// Reads from the inner stream and walks over the bytes before libetpan sees them, switching
// between line mode and literal mode. After "* 5 FETCH (BODY[] {10}" and its line end, the next 10
// bytes are skipped as literal, and the ")" behind them starts a new line count. When a limit is
// broken it returns -1, so libetpan gets a stream error in place of the bytes just read.
ssize_t GuardRead(mailstream_low* s, void* buffer, size_t count) {
  Guard& g = *GuardOf(s);
  ssize_t n = mailstream_low_read(g.inner, buffer, count);
  if (n <= 0) {
    // The first reason is kept: a read that fails after the guard has refused something must not
    // replace the refusal with a mere lost connection.
    if (g.error->empty())
      *g.error = n < 0 ? "the server did not answer in time, or went away"
                       : "the server went away (it closed the connection)";
    return n;
  }
  const char* p = static_cast<const char*>(buffer);
  size_t i = 0, size = static_cast<size_t>(n);
  while (i < size) {
    if (g.literal_left > 0) {
      // Takes whichever is smaller, the rest of the literal or the rest of this buffer, so the
      // count cannot go below 0 nor the index past the end.
      size_t take = static_cast<size_t>(std::min<std::uint64_t>(g.literal_left, size - i));
      g.literal_left -= take;
      i += take;
      continue;
    }
    char c = p[i++];
    if (c == '\n') {
      // Must run before the tail is cleared, since the announcement stands in the last characters
      // of the line.
      if (!LiteralAnnounced(g)) return -1;
      g.tail.clear();
      g.line_length = 0;
      continue;
    }
    // Counted before the test, so a line of exactly kMaxLine bytes passes and the next byte trips
    // it. Literal bytes do not count, so a large message body does not run into this limit.
    if (++g.line_length > kMaxLine) {
      *g.error = "the server sent a line of more than " + std::to_string(kMaxLine) +
                 " bytes without its end";
      return -1;
    }
    g.tail.push_back(c);
    if (g.tail.size() > 32) g.tail.erase(0, g.tail.size() - 32);
  }
  return n;
}

// Only what comes in is bounded; writes, and the calls below for closing, cancelling, certificates
// and idling, go to the inner stream unchanged.
ssize_t GuardWrite(mailstream_low* s, const void* buffer, size_t count) {
  return mailstream_low_write(GuardOf(s)->inner, buffer, count);
}
int GuardClose(mailstream_low* s) { return mailstream_low_close(GuardOf(s)->inner); }
int GuardFd(mailstream_low* s) { return mailstream_low_get_fd(GuardOf(s)->inner); }
// The driver's free callback has to release the stream object as well as its data. The inner
// stream goes first, while the Guard that holds its pointer still exists; the object itself was
// allocated by mailstream_low_new with malloc, hence free and not delete.
void GuardFree(mailstream_low* s) {
  Guard* g = GuardOf(s);
  mailstream_low_free(g->inner);
  delete g;
  s->data = nullptr;
  free(s);
}
void GuardCancel(mailstream_low* s) { mailstream_low_cancel(GuardOf(s)->inner); }
struct mailstream_cancel* GuardGetCancel(mailstream_low* s) {
  return mailstream_low_get_cancel(GuardOf(s)->inner);
}
carray* GuardChain(mailstream_low* s) {
  return mailstream_low_get_certificate_chain(GuardOf(s)->inner);
}
int GuardSetupIdle(mailstream_low* s) { return mailstream_low_setup_idle(GuardOf(s)->inner); }
int GuardUnsetupIdle(mailstream_low* s) { return mailstream_low_unsetup_idle(GuardOf(s)->inner); }
int GuardInterruptIdle(mailstream_low* s) {
  return mailstream_low_interrupt_idle(GuardOf(s)->inner);
}

// Filled by position, so the order must be that of libetpan's mailstream_low_driver.
mailstream_low_driver guard_driver = {
    GuardRead,      GuardWrite, GuardClose,     GuardFd,          GuardFree,          GuardCancel,
    GuardGetCancel, GuardChain, GuardSetupIdle, GuardUnsetupIdle, GuardInterruptIdle,
};

// Wraps the session's present low-level stream in a Guard and puts the wrapper in its place. Open
// calls it after TLS and the certificate check and before the login, so the guard sees decrypted
// text and the answer to the login is already bounded. A stream exchanged later would take the
// guard off again.
void PutGuard(ImapSession& s, std::uint64_t max_literal, bool plain) {
  mailstream_low* inner = mailstream_get_low(s.imap->imap_stream);
  // GuardRead leaves the waiting to the inner stream, so the timeout has to be set there; the
  // wrapper gets the same value below.
  mailstream_low_set_timeout(inner, static_cast<time_t>(s.timeout));
  auto* g = new Guard;
  g->inner = inner;
  g->max_literal = max_literal;
  g->error = &s.guard_error;
  g->plain = plain;
  g->timeout = s.timeout;
  mailstream_low* outer = mailstream_low_new(g, &guard_driver);
  mailstream_low_set_timeout(outer, static_cast<time_t>(s.timeout));
  mailstream_set_low(s.imap->imap_stream, outer);
}

// ---- messages -------------------------------------------------------------------------------

// What went wrong in a step, for one line: the guard's reason, else libetpan's and the server's.
std::string Failure(ImapSession& s, const char* what, int r) {
  // When the guard cuts a read, libetpan reports only a stream error; the reason in guard_error
  // says more, so it wins over the code.
  if (!s.guard_error.empty()) return std::string(what) + ": " + s.guard_error;
  std::string why;
  switch (r) {
    case MAILIMAP_ERROR_STREAM:
      why = "the connection failed, or the server did not answer within " +
            std::to_string(s.timeout) + " s";
      break;
    case MAILIMAP_ERROR_PARSE:
      why = "the server's answer could not be read";
      break;
    case MAILIMAP_ERROR_CONNECTION_REFUSED:
      why = "the connection was refused";
      break;
    case MAILIMAP_ERROR_MEMORY:
      why = "out of memory";
      break;
    case MAILIMAP_ERROR_SSL:
      why = "TLS could not be set up";
      break;
    case MAILIMAP_ERROR_DONT_ACCEPT_CONNECTION:
      why = "the server does not take connections";
      break;
    default:
      why = "the server refused it";
      break;
  }
  // After a stream or parse error the stored response need not belong to this command, so it is
  // quoted only for other failures, such as a refused login.
  if (s.imap && s.imap->imap_response && *s.imap->imap_response && r != MAILIMAP_ERROR_STREAM &&
      r != MAILIMAP_ERROR_PARSE) {
    std::string said = s.imap->imap_response;
    // The server's words end up in a one-line message, so line breaks, escapes and other control
    // characters below 0x20 become blanks. The unsigned cast keeps bytes from 0x80 up out of that
    // test where char is signed.
    for (char& c : said) {
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    if (said.size() > 200) said = said.substr(0, 200) + "...";
    why += " (" + said + ")";
  }
  return std::string(what) + ": " + why;
}

// libetpan has three success codes: the plain one, and two that a connect gives depending on
// whether the greeting already counts the session as logged in. Comparing with MAILIMAP_NO_ERROR
// alone would take a good connect for a failure.
bool Ok(int r) {
  return r == MAILIMAP_NO_ERROR || r == MAILIMAP_NO_ERROR_AUTHENTICATED ||
         r == MAILIMAP_NO_ERROR_NON_AUTHENTICATED;
}

// ---- certificates ---------------------------------------------------------------------------

std::string Hex(const unsigned char* bytes, size_t size) {
  // The high half of the byte comes first: 0xa7 gives "a7". Lowercase matters, since CheckChain
  // compares the result with the pin as text.
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// "" when the chain the server showed may be trusted for host (or its first certificate is the
// pinned one); else why not.
std::string CheckChain(carray* chain, const std::string& host, const std::string& pin) {
  // An empty chain is refused before the first element is read below, also when a pin is set.
  if (!chain || carray_count(chain) == 0) return "the server showed no certificate";
  auto* leaf = static_cast<MMAPString*>(carray_get(chain, 0));
  unsigned char digest[32];
  // The digest is taken over the raw DER bytes of the first certificate, the server's own, so a
  // renewed certificate has another fingerprint even for the same key.
  gnutls_hash_fast(GNUTLS_DIG_SHA256, leaf->str, leaf->len, digest);
  std::string fingerprint = "sha256:" + Hex(digest, sizeof digest);
  // A pin replaces the other checks in both directions: a match accepts the certificate without
  // looking at issuer, name or dates, and a mismatch refuses it even if the system's store would
  // trust it. The pin has to be "sha256:" and 64 lowercase hex digits, as the strings are compared
  // whole; substr(7) drops that prefix for the message.
  if (!pin.empty()) {
    if (pin == fingerprint) return "";
    return "the certificate of " + host + " (SHA256:" + fingerprint.substr(7) +
           ") is not the one pinned for the account";
  }
  unsigned count = carray_count(chain);
  std::unique_ptr<gnutls_x509_crt_t[]> certs(new gnutls_x509_crt_t[count]);
  unsigned made = 0;
  std::string problem;
  // made counts the certificates ready for use, and the loop further down releases exactly that
  // many. One that fails to import is therefore released here, before made grows.
  for (; made < count; ++made) {
    auto* der = static_cast<MMAPString*>(carray_get(chain, made));
    gnutls_datum_t datum{reinterpret_cast<unsigned char*>(der->str),
                         static_cast<unsigned>(der->len)};
    if (gnutls_x509_crt_init(&certs[made]) < 0) break;
    if (gnutls_x509_crt_import(certs[made], &datum, GNUTLS_X509_FMT_DER) < 0) {
      gnutls_x509_crt_deinit(certs[made]);
      problem = "a certificate the server showed cannot be read";
      break;
    }
  }
  unsigned status = 0;
  if (problem.empty()) {
    gnutls_x509_trust_list_t trust;
    if (gnutls_x509_trust_list_init(&trust, 0) < 0) {
      problem = "the system's trust store cannot be read";
    } else {
      // The call returns how many certificates it added, or a negative error; 0 is a failure too,
      // because nothing could be verified against an empty store.
      if (gnutls_x509_trust_list_add_system_trust(trust, 0, 0) <= 0)
        problem = "the system's trust store holds no certificate";
      // Asks for more than a valid chain: the certificate must name this host and be meant for TLS
      // servers. The size 0 tells GnuTLS that the values end at their null byte.
      gnutls_typed_vdata_st checks[2] = {
          {GNUTLS_DT_DNS_HOSTNAME,
           reinterpret_cast<unsigned char*>(const_cast<char*>(host.c_str())), 0},
          {GNUTLS_DT_KEY_PURPOSE_OID,
           reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER)), 0}};
      // A negative result means that the check could not be carried out. A chain that was checked
      // and rejected gives a result of 0 or more with bits set in status, so both have to be
      // looked at.
      if (problem.empty() && gnutls_x509_trust_list_verify_crt2(trust, certs.get(), made, checks, 2,
                                                                0, &status, nullptr) < 0)
        problem = "the certificate could not be verified";
      // The 1 releases the system certificates loaded into the list too; the server's own
      // certificates are not part of it and are released below.
      gnutls_x509_trust_list_deinit(trust, 1);
    }
  }
  for (unsigned i = 0; i < made; ++i) gnutls_x509_crt_deinit(certs[i]);
  if (problem.empty() && status != 0) {
    gnutls_datum_t text{nullptr, 0};
    // GnuTLS allocates the text, so it is copied into problem and then released with gnutls_free.
    if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) >= 0 &&
        text.data) {
      problem = reinterpret_cast<char*>(text.data);
      gnutls_free(text.data);
    } else {
      problem = "the certificate is not trusted";
    }
  }
  if (problem.empty()) return "";
  return "the certificate of " + host + " is not trusted (" + problem +
         "); if it is the server's own, pin it: --pin SHA256:" + fingerprint.substr(7);
}

// Releases the certificates' buffers as well as the array, since carray_free frees only the array.
// Open calls it right after CheckChain, which keeps no pointer into the chain.
void FreeChain(carray* chain) {
  if (!chain) return;
  for (unsigned i = 0; i < carray_count(chain); ++i)
    mmap_string_free(static_cast<MMAPString*>(carray_get(chain, i)));
  carray_free(chain);
}

// Called by libetpan while it sets up TLS, with the host that Open passed along. The name goes out
// in the handshake, so a server with several names can show the certificate for this one, which
// CheckChain then compares with the same host.
void ServerName(struct mailstream_ssl_context* context, void* host) {
  mailstream_ssl_set_server_name(context, static_cast<char*>(host));
}

bool Loopback(const std::string& host) {
  return host == "localhost" || host.rfind("127.", 0) == 0 || host == "::1" || host == "[::1]";
}

// ---- flags and sets -------------------------------------------------------------------------

int FlagsOf(clist* list) {
  int flags = 0;
  if (!list) return flags;
  for (clistiter* it = clist_begin(list); it; it = clist_next(it)) {
    auto* fetch = static_cast<mailimap_flag_fetch*>(clist_content(it));
    // Skips \Recent, which has a type of its own and no fl_flag to look at. Keywords and unknown
    // flags fall to the default case, so the result holds just the five flags that FlagList can
    // write back.
    if (!fetch || fetch->fl_type != MAILIMAP_FLAG_FETCH_OTHER || !fetch->fl_flag) continue;
    switch (fetch->fl_flag->fl_type) {
      case MAILIMAP_FLAG_SEEN:
        flags |= kFlagSeen;
        break;
      case MAILIMAP_FLAG_FLAGGED:
        flags |= kFlagFlagged;
        break;
      case MAILIMAP_FLAG_ANSWERED:
        flags |= kFlagAnswered;
        break;
      case MAILIMAP_FLAG_DELETED:
        flags |= kFlagDeleted;
        break;
      case MAILIMAP_FLAG_DRAFT:
        flags |= kFlagDraft;
        break;
      default:
        break;
    }
  }
  return flags;
}

// The reverse of FlagsOf. For 0 it gives an empty list, not null. Who frees it depends on the use:
// in StoreFlags it passes to the store request, while Append frees it itself.
mailimap_flag_list* FlagList(int flags) {
  mailimap_flag_list* list = mailimap_flag_list_new_empty();
  if (flags & kFlagSeen) mailimap_flag_list_add(list, mailimap_flag_new_seen());
  if (flags & kFlagFlagged) mailimap_flag_list_add(list, mailimap_flag_new_flagged());
  if (flags & kFlagAnswered) mailimap_flag_list_add(list, mailimap_flag_new_answered());
  if (flags & kFlagDeleted) mailimap_flag_list_add(list, mailimap_flag_new_deleted());
  if (flags & kFlagDraft) mailimap_flag_list_add(list, mailimap_flag_new_draft());
  return list;
}

// The value of the one header a header-fields fetch gave ("" when none).
std::string HeaderValue(const char* text, size_t size) {
  // Copied with its size, as the section's text is taken by length and not up to a null byte.
  std::string s(text, size);
  size_t colon = s.find(':');
  if (colon == std::string::npos) return "";
  std::string value;
  for (size_t i = colon + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\r') continue;
    if (c == '\n') {
      // A line end followed by a blank or tab is a folded header: the break is dropped and the
      // value goes on. "Message-ID:", a line break and " <a@b>" give " <a@b>", which is trimmed to
      // "<a@b>" below. Any other line end finishes the value, so the empty line after the header
      // is not taken in.
      if (i + 1 < s.size() && (s[i + 1] == ' ' || s[i + 1] == '\t')) continue;
      break;
    }
    value += c;
  }
  size_t a = value.find_first_not_of(" \t");
  size_t b = value.find_last_not_of(" \t");
  return a == std::string::npos ? "" : value.substr(a, b - a + 1);
}

// Extension items share one type, so the extension and its kind are both compared before the cast;
// an item of another extension gives 0, which ParseAtt takes as no value.
std::uint64_t ModseqOf(mailimap_msg_att_item* item) {
  mailimap_extension_data* ext = item->att_data.att_extension_data;
  if (!ext || ext->ext_extension != &mailimap_extension_condstore ||
      ext->ext_type != MAILIMAP_CONDSTORE_TYPE_FETCH_DATA || !ext->ext_data)
    return 0;
  return static_cast<mailimap_condstore_fetch_mod_resp*>(ext->ext_data)->cs_modseq_value;
}

// One message's answer in flat form. body points into libetpan's fetch result and is valid only
// until that list is freed. has_body with a null body means that the server sent the section
// without content, which differs from not sending it.
struct Parsed {
  ImapMessageInfo info;
  const char* body = nullptr;
  size_t body_size = 0;
  bool has_body = false;
};

Parsed ParseAtt(mailimap_msg_att* att) {
  Parsed p;
  // The server may send the items in whatever order it likes, so each is sorted by its type and
  // not its place. What is absent keeps its default; callers rely on a uid of 0 to see that none
  // came.
  for (clistiter* it = clist_begin(att->att_list); it; it = clist_next(it)) {
    auto* item = static_cast<mailimap_msg_att_item*>(clist_content(it));
    if (item->att_type == MAILIMAP_MSG_ATT_ITEM_DYNAMIC) {
      if (item->att_data.att_dyn) p.info.flags = FlagsOf(item->att_data.att_dyn->att_list);
    } else if (item->att_type == MAILIMAP_MSG_ATT_ITEM_STATIC) {
      mailimap_msg_att_static* st = item->att_data.att_static;
      if (!st) continue;
      if (st->att_type == MAILIMAP_MSG_ATT_UID) p.info.uid = st->att_data.att_uid;
      if (st->att_type == MAILIMAP_MSG_ATT_RFC822_SIZE) p.info.size = st->att_data.att_rfc822_size;
      if (st->att_type == MAILIMAP_MSG_ATT_BODY_SECTION && st->att_data.att_body_section) {
        mailimap_msg_att_body_section* sec = st->att_data.att_body_section;
        p.body = sec->sec_body_part;
        p.body_size = sec->sec_body_part ? sec->sec_length : 0;
        p.has_body = true;
      }
    } else if (item->att_type == MAILIMAP_MSG_ATT_ITEM_EXTENSION) {
      if (std::uint64_t m = ModseqOf(item)) p.info.modseq = m;
    }
  }
  return p;
}

// ---- the table ------------------------------------------------------------------------------

ImapSession* Open(const ImapEndpoint& e, std::string* error) noexcept {
  try {
    auto s = std::make_unique<ImapSession>();
    s->host = e.host;
    s->timeout = e.timeout_seconds > 0 ? e.timeout_seconds : 60;
    s->imap = mailimap_new(0, nullptr);
    if (!s->imap) {
      *error = "out of memory";
      return nullptr;
    }
    mailimap_set_timeout(s->imap, s->timeout);
    const std::string where = e.host + ":" + std::to_string(e.port);
    // libetpan wants a char pointer. It is taken from the session's own copy of the host, which
    // lives as long as the connection.
    auto* host = const_cast<char*>(s->host.c_str());
    int r = e.implicit_tls ? mailimap_ssl_connect_with_callback(
                                 s->imap, host, static_cast<uint16_t>(e.port), ServerName, host)
                           : mailimap_socket_connect(s->imap, host, static_cast<uint16_t>(e.port));
    bool tls = e.implicit_tls;
    if (!Ok(r)) {
      *error = Failure(*s, ("cannot connect to " + where).c_str(), r);
      mailimap_free(s->imap);
      return nullptr;
    }
    // Failure's text is complete before this runs, which matters because Failure reads the
    // response kept in the imap object freed here.
    auto fail = [&](const std::string& line) {
      *error = line;
      mailimap_free(s->imap);
      s->imap = nullptr;
      return nullptr;
    };
    // A plain connection first asks what the server can do, since the STARTTLS test reads the
    // stored capabilities. Without STARTTLS only a loopback host may go on; for others the attempt
    // ends before the password is sent.
    if (!tls) {
      mailimap_capability_data* caps = nullptr;
      r = mailimap_capability(s->imap, &caps);
      if (caps) mailimap_capability_data_free(caps);
      if (!Ok(r)) return fail(Failure(*s, ("no capabilities from " + where).c_str(), r));
      if (mailimap_has_extension(s->imap, const_cast<char*>("STARTTLS"))) {
        r = mailimap_socket_starttls_with_callback(s->imap, ServerName, host);
        if (!Ok(r)) return fail(Failure(*s, ("STARTTLS with " + where + " failed").c_str(), r));
        tls = true;
      } else if (!Loopback(e.host)) {
        return fail(where +
                    " offers no STARTTLS: the password would go in plain text (use "
                    "imaps:// for a server that speaks TLS from the start)");
      }
    }
    if (tls) {
      // This must come before PutGuard and the login. It covers implicit TLS and STARTTLS alike,
      // as both set tls.
      carray* chain =
          mailstream_low_get_certificate_chain(mailstream_get_low(s->imap->imap_stream));
      std::string problem = CheckChain(chain, e.host, e.pin);
      FreeChain(chain);
      if (!problem.empty()) return fail(problem);
    }
    PutGuard(*s, e.max_literal, !tls);
    r = mailimap_login(s->imap, e.user.c_str(), e.password.c_str());
    if (!Ok(r))
      return fail(Failure(*s, ("the login of " + e.user + " at " + where + " failed").c_str(), r));
    // Servers often offer more after the login than before it. Has and the tests for MOVE,
    // UIDPLUS, CONDSTORE and IDLE use the list libetpan stores from this answer; the returned copy
    // is not needed and is freed.
    mailimap_capability_data* caps = nullptr;
    r = mailimap_capability(s->imap, &caps);
    if (caps) mailimap_capability_data_free(caps);
    if (!Ok(r)) return fail(Failure(*s, "no capabilities after the login", r));
    return s.release();
  } catch (const std::exception& ex) {
    *error = ex.what();
    return nullptr;
  }
}

void Close(ImapSession* s) noexcept {
  if (!s) return;
  if (s->imap) {
    // A short logout: a server that no longer answers is not waited for long.
    if (s->guard_error.empty() && s->imap->imap_stream) {
      mailimap_set_timeout(s->imap, 2);
      mailstream_low_set_timeout(mailstream_get_low(s->imap->imap_stream), 2);
      mailimap_logout(s->imap);
    }
    // Comes before the session is deleted, because ending the stream may still go through the
    // Guard, which writes into s->guard_error.
    mailimap_free(s->imap);
  }
  delete s;
}

// Looks in the capabilities stored by Open's last query and sends nothing to the server.
bool Has(ImapSession* s, const char* capability) noexcept {
  return mailimap_has_extension(s->imap, const_cast<char*>(capability)) != 0;
}

bool List(ImapSession* s, std::vector<ImapFolderInfo>* folders, std::string* error) noexcept {
  try {
    clist* result = nullptr;
    // An empty reference with "*" asks for the folders at all levels; "%" would stop at the first.
    int r = mailimap_list(s->imap, "", "*", &result);
    if (!Ok(r)) {
      *error = Failure(*s, "listing the folders failed", r);
      return false;
    }
    for (clistiter* it = clist_begin(result); it; it = clist_next(it)) {
      auto* mb = static_cast<mailimap_mailbox_list*>(clist_content(it));
      if (!mb || !mb->mb_name) continue;
      ImapFolderInfo info;
      info.name = mb->mb_name;
      // A server without a folder hierarchy gives no delimiter, seen here as 0; the field then
      // keeps its default and does not become a string with a null character.
      if (mb->mb_delimiter) info.delimiter = std::string(1, mb->mb_delimiter);
      if (mb->mb_flag) {
        // libetpan keeps \Noselect apart from the other flags, so it is looked up on its own.
        // Flags it does not know come without their backslash, which is put back below.
        if (mb->mb_flag->mbf_type == MAILIMAP_MBX_LIST_FLAGS_SFLAG &&
            mb->mb_flag->mbf_sflag == MAILIMAP_MBX_LIST_SFLAG_NOSELECT)
          info.flags.push_back("\\Noselect");
        for (clistiter* f = clist_begin(mb->mb_flag->mbf_oflags); f; f = clist_next(f)) {
          auto* of = static_cast<mailimap_mbx_list_oflag*>(clist_content(f));
          if (of->of_type == MAILIMAP_MBX_LIST_OFLAG_FLAG_EXT && of->of_flag_ext)
            info.flags.push_back(std::string("\\") + of->of_flag_ext);
          if (of->of_type == MAILIMAP_MBX_LIST_OFLAG_NOINFERIORS)
            info.flags.push_back("\\Noinferiors");
        }
      }
      folders->push_back(std::move(info));
    }
    mailimap_list_result_free(result);
    return true;
  } catch (const std::exception& ex) {
    *error = ex.what();
    return false;
  }
}

bool Select(ImapSession* s, const std::string& name, ImapSelected* out,
            std::string* error) noexcept {
  std::uint64_t modseq = 0;
  // Only the CONDSTORE form reports the folder's highest mod-sequence. Without it modseq stays 0,
  // which Messages in turn takes as no starting point for changes.
  int r = mailimap_has_condstore(s->imap)
              ? mailimap_select_condstore(s->imap, name.c_str(), &modseq)
              : mailimap_select(s->imap, name.c_str());
  if (!Ok(r)) {
    *error = Failure(*s, "selecting a folder failed", r);
    return false;
  }
  // The selection info belongs to libetpan and changes with later answers, so its numbers are
  // copied out. On failure *out is left as it was.
  mailimap_selection_info* info = s->imap->imap_selection_info;
  *out = ImapSelected{};
  if (info) {
    out->uidvalidity = info->sel_uidvalidity;
    out->uidnext = info->sel_uidnext;
    out->exists = info->sel_exists;
  }
  out->highestmodseq = modseq;
  return true;
}

mailimap_fetch_type* InfoFetch(bool message_ids) {
  mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_flags());
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_rfc822_size());
  if (message_ids) {
    // The chain of new objects hands ownership on: names to the header list, that to the section,
    // the section to type. Freeing type releases them together, which is why the name is made with
    // strdup and is not a literal.
    clist* names = clist_new();
    clist_append(names, strdup("MESSAGE-ID"));
    mailimap_section* section = mailimap_section_new_header_fields(mailimap_header_list_new(names));
    // The peek form reads the header without setting \Seen; a plain body fetch would mark each
    // listed message as read.
    mailimap_fetch_type_new_fetch_att_list_add(type,
                                               mailimap_fetch_att_new_body_peek_section(section));
  }
  return type;
}

bool Messages(ImapSession* s, std::uint32_t from_uid, std::uint64_t changed_since, bool message_ids,
              std::vector<ImapMessageInfo>* out, std::string* error) noexcept {
  try {
    // The 0 as the upper end stands for "*", the last message. UIDs start at 1, so a from_uid of 0
    // is raised to 1.
    mailimap_set* set = mailimap_set_new_interval(from_uid == 0 ? 1 : from_uid, 0);
    mailimap_fetch_type* type = InfoFetch(message_ids);
    clist* result = nullptr;
    // With changed_since the server answers only for messages whose mod-sequence is above it, so a
    // missing message means unchanged, not gone.
    int r = changed_since > 0
                ? mailimap_uid_fetch_changedsince(s->imap, set, type, changed_since, &result)
                : mailimap_uid_fetch(s->imap, set, type, &result);
    mailimap_fetch_type_free(type);
    mailimap_set_free(set);
    if (!Ok(r)) {
      *error = Failure(*s, "listing the messages failed", r);
      return false;
    }
    for (clistiter* it = clist_begin(result); it; it = clist_next(it)) {
      Parsed p = ParseAtt(static_cast<mailimap_msg_att*>(clist_content(it)));
      // "n:*" gives the last message even when its UID is below n.
      if (p.info.uid == 0 || p.info.uid < from_uid) continue;
      if (p.has_body && p.body) p.info.message_id = HeaderValue(p.body, p.body_size);
      out->push_back(std::move(p.info));
    }
    mailimap_fetch_list_free(result);
    return true;
  } catch (const std::exception& ex) {
    *error = ex.what();
    return false;
  }
}

bool Fetch(ImapSession* s, const std::vector<std::uint32_t>& uids, ImapMessageSink sink,
           void* context, std::string* error) noexcept {
  // An empty set is not a valid IMAP request, so nothing is sent and having nothing to do counts
  // as success.
  if (uids.empty()) return true;
  try {
    mailimap_set* set = mailimap_set_new_empty();
    for (std::uint32_t uid : uids) mailimap_set_add_single(set, uid);
    mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_flags());
    // A section of null means the whole message, headers included, and peek again leaves \Seen
    // alone.
    mailimap_fetch_type_new_fetch_att_list_add(
        type, mailimap_fetch_att_new_body_peek_section(mailimap_section_new(nullptr)));
    clist* result = nullptr;
    // The answers for the whole set are in memory before the first one reaches the sink, so the
    // number of UIDs in a call decides how much is held at once.
    int r = mailimap_uid_fetch(s->imap, set, type, &result);
    mailimap_fetch_type_free(type);
    mailimap_set_free(set);
    if (!Ok(r)) {
      *error = Failure(*s, "fetching messages failed", r);
      return false;
    }
    bool go_on = true;
    for (clistiter* it = clist_begin(result); it && go_on; it = clist_next(it)) {
      Parsed p = ParseAtt(static_cast<mailimap_msg_att*>(clist_content(it)));
      // UIDs the server no longer has are simply missing from the answer, and that is no error:
      // the caller learns of them by not seeing them in the sink.
      if (p.info.uid == 0 || !p.has_body) continue;
      // The bytes belong to the fetch result, so the sink has to copy what it wants to keep. A
      // false from it stops the delivery, yet Fetch still returns true.
      go_on = sink(context, p.info.uid, p.info.flags, p.body ? p.body : "", p.body_size);
    }
    mailimap_fetch_list_free(result);
    return true;
  } catch (const std::exception& ex) {
    *error = ex.what();
    return false;
  }
}

bool StoreFlags(ImapSession* s, std::uint32_t uid, int add, int remove,
                std::string* error) noexcept {
  // Adding and removing are separate commands, with additions first, so a flag in both masks ends
  // up removed. If the second command fails, the additions stay in place. A mask of 0 sends
  // nothing.
  for (int pass = 0; pass < 2; ++pass) {
    int flags = pass == 0 ? add : remove;
    if (!flags) continue;
    mailimap_set* set = mailimap_set_new_single(uid);
    // The silent form spares the server's answer with the new flags. The list from FlagList
    // belongs to att and goes with it.
    mailimap_store_att_flags* att =
        pass == 0 ? mailimap_store_att_flags_new_add_flags_silent(FlagList(flags))
                  : mailimap_store_att_flags_new_remove_flags_silent(FlagList(flags));
    int r = mailimap_uid_store(s->imap, set, att);
    mailimap_store_att_flags_free(att);
    mailimap_set_free(set);
    if (!Ok(r)) {
      *error = Failure(*s, "changing flags failed", r);
      return false;
    }
  }
  return true;
}

bool Expunge(ImapSession* s, std::uint32_t uid, std::string* error) noexcept {
  // IMAP removes only messages marked \Deleted, so the mark has to be set first. If the removal
  // then fails, the message stays in the folder with the mark on it.
  if (!StoreFlags(s, uid, kFlagDeleted, 0, error)) return false;
  int r;
  // With UIDPLUS the removal is limited to this UID. The plain EXPUNGE in the other branch works
  // on the whole selected folder and also takes messages marked \Deleted earlier.
  if (mailimap_has_uidplus(s->imap)) {
    mailimap_set* set = mailimap_set_new_single(uid);
    r = mailimap_uid_expunge(s->imap, set);
    mailimap_set_free(set);
  } else {
    r = mailimap_expunge(s->imap);
  }
  if (!Ok(r)) {
    *error = Failure(*s, "removing a message failed", r);
    return false;
  }
  return true;
}

// The one UID of a set the server gave back (0 when none, or several).
std::uint32_t SingleUid(mailimap_set* set) {
  // One item may still be a range, so its ends are compared: 7 to 7 gives 7, while 7 to 9 gives 0.
  // A null set, as when the server has no UIDPLUS, gives 0 as well.
  if (!set || !set->set_list || clist_count(set->set_list) != 1) return 0;
  auto* item = static_cast<mailimap_set_item*>(clist_content(clist_begin(set->set_list)));
  return item->set_first == item->set_last ? item->set_first : 0;
}

bool Move(ImapSession* s, std::uint32_t uid, const std::string& to, std::uint32_t* new_uid,
          std::string* error) noexcept {
  *new_uid = 0;
  mailimap_set* set = mailimap_set_new_single(uid);
  bool uidplus = mailimap_has_uidplus(s->imap);
  std::uint32_t validity = 0;
  mailimap_set* source = nullptr;
  mailimap_set* dest = nullptr;
  int r;
  // MOVE does it in one command. Without it the message is copied first and removed from the
  // selected folder only after the copy succeeded, so a failed copy leaves the original untouched;
  // a failed removal leaves the message in both folders.
  if (mailimap_has_extension(s->imap, const_cast<char*>("MOVE"))) {
    r = uidplus ? mailimap_uidplus_uid_move(s->imap, set, to.c_str(), &validity, &source, &dest)
                : mailimap_uid_move(s->imap, set, to.c_str());
    mailimap_set_free(set);
    if (!Ok(r)) {
      *error = Failure(*s, "moving a message failed", r);
      return false;
    }
  } else {
    r = uidplus ? mailimap_uidplus_uid_copy(s->imap, set, to.c_str(), &validity, &source, &dest)
                : mailimap_uid_copy(s->imap, set, to.c_str());
    mailimap_set_free(set);
    if (!Ok(r)) {
      *error = Failure(*s, "copying a message failed", r);
      return false;
    }
    if (!Expunge(s, uid, error)) return false;
  }
  *new_uid = SingleUid(dest);
  // Freed only after SingleUid has read dest. Both stay null where the server reported no UIDs.
  if (source) mailimap_set_free(source);
  if (dest) mailimap_set_free(dest);
  return true;
}

bool Append(ImapSession* s, const std::string& folder, const std::string& bytes, int flags,
            std::uint32_t* uidvalidity, std::uint32_t* uid, std::string* error) noexcept {
  *uidvalidity = 0;
  *uid = 0;
  mailimap_flag_list* list = FlagList(flags);
  // Only UIDPLUS tells the new message's UID and the folder's UIDVALIDITY; otherwise both outputs
  // keep the 0 set above. The null date leaves the message's internal date to the server.
  int r = mailimap_has_uidplus(s->imap)
              ? mailimap_uidplus_append(s->imap, folder.c_str(), list, nullptr, bytes.data(),
                                        bytes.size(), uidvalidity, uid)
              : mailimap_append(s->imap, folder.c_str(), list, nullptr, bytes.data(), bytes.size());
  mailimap_flag_list_free(list);
  if (!Ok(r)) {
    *error = Failure(*s, "adding a message failed", r);
    return false;
  }
  return true;
}

bool Create(ImapSession* s, const std::string& name, std::string* error) noexcept {
  // The name goes to the server as given, without conversion, here and in the other folder
  // commands.
  int r = mailimap_create(s->imap, name.c_str());
  if (!Ok(r)) *error = Failure(*s, "making a folder failed", r);
  return Ok(r);
}

bool Rename(ImapSession* s, const std::string& from, const std::string& to,
            std::string* error) noexcept {
  int r = mailimap_rename(s->imap, from.c_str(), to.c_str());
  if (!Ok(r)) *error = Failure(*s, "renaming a folder failed", r);
  return Ok(r);
}

bool Remove(ImapSession* s, const std::string& name, std::string* error) noexcept {
  int r = mailimap_delete(s->imap, name.c_str());
  if (!Ok(r)) *error = Failure(*s, "removing a folder failed", r);
  return Ok(r);
}

// Waits on the selected folder for at most about the given seconds and returns 1 when something
// happened, 0 when the time ran out or stop was set, and -1 with *error on failure. stop may be
// null; it is looked at between waits of a quarter second, so a request to stop takes effect soon.
int Idle(ImapSession* s, int seconds, const std::atomic<bool>* stop, std::string* error) noexcept {
  if (!mailimap_has_idle(s->imap)) {
    // Without IDLE the folder is looked at again after the time.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int fd = mailstream_low_get_fd(mailstream_get_low(s->imap->imap_stream));
    while (std::chrono::steady_clock::now() < end && !(stop && stop->load())) {
      // Both a readable socket and a failed wait end the loop: the NOOP below either reads the
      // news or reports the broken connection.
      if (platform::WaitReadable(fd, 0.25) != 0) break;
    }
    // The count is read before and after the NOOP, because the server's news arrives with that
    // answer and updates it: 12 before and 13 after returns 1. Without a selected folder both are
    // 0.
    std::uint32_t before =
        s->imap->imap_selection_info ? s->imap->imap_selection_info->sel_exists : 0;
    int r = mailimap_noop(s->imap);
    if (!Ok(r)) {
      *error = Failure(*s, "the server no longer answers", r);
      return -1;
    }
    std::uint32_t after =
        s->imap->imap_selection_info ? s->imap->imap_selection_info->sel_exists : 0;
    return after != before ? 1 : 0;
  }
  int r = mailimap_idle(s->imap);
  if (!Ok(r)) {
    *error = Failure(*s, "IDLE failed", r);
    return -1;
  }
  int fd = mailimap_idle_get_fd(s->imap);
  bool heard = false;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!heard && std::chrono::steady_clock::now() < end && !(stop && stop->load())) {
    // Bytes that came along with the server's go-ahead may already lie in libetpan's buffer. The
    // socket does not become readable for them, so waiting on it alone could sleep through that
    // news.
    if (s->imap->imap_stream->read_buffer_len > 0) {
      heard = true;
      break;
    }
    int w = platform::WaitReadable(fd, 0.25);
    if (w < 0) {
      *error = "IDLE failed: the connection cannot be waited on";
      return -1;
    }
    heard = w > 0;
  }
  // The server takes no other command until IDLE is ended, so this runs after news, timeout and
  // stop alike. It also reads what the server sent in the meantime, which the loop only noticed
  // and left unread.
  r = mailimap_idle_done(s->imap);
  if (!Ok(r)) {
    *error = Failure(*s, "the server went away while idle", r);
    return -1;
  }
  return heard ? 1 : 0;
}

bool Noop(ImapSession* s, std::string* error) noexcept {
  int r = mailimap_noop(s->imap);
  if (!Ok(r)) *error = Failure(*s, "the server no longer answers", r);
  return Ok(r);
}

// Filled by position, so the order must follow ImapApi's fields. The compiler does not catch every
// mix-up: Create and Remove have the same signature, and swapping them would delete folders where
// they should be made.
const ImapApi kApi = {
    kImapModuleVersion,
    Open,
    Close,
    Has,
    List,
    Select,
    Messages,
    Fetch,
    StoreFlags,
    Move,
    Expunge,
    Append,
    Create,
    Rename,
    Remove,
    Idle,
    Noop,
};

}  // namespace
}  // namespace quillora::pim

// C linkage and default visibility keep the name plain and exported, so that it can be looked up
// in the loaded module. The table is static, so the pointer is good for as long as the module
// stays loaded and is not to be freed.
extern "C" __attribute__((visibility("default"))) const quillora::pim::ImapApi* QuilloraImap() {
  return &quillora::pim::kApi;
}
