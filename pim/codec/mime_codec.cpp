// The mail codec's GMime part: a message's parts into item data and item data into a message.
#include <gmime/gmime.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "common/dates.h"
#include "common/text.h"
#include "pim/codec/codec.h"
#include "pim/mail_text.h"

namespace quillora::pim::codec {
namespace {

// Both ParseMessage and WriteMessage call this before they touch GMime. The options set here are
// the process-wide defaults, so they are set once, even when several threads arrive together.
void InitGMime() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_mime_init();
    // Headers and parts without a declared character set: UTF-8 when they are valid UTF-8,
    // else the Windows Western code page that 8-bit mail of this kind was written in.
    const char* fallback[] = {"utf-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(g_mime_parser_options_get_default(), fallback);
    // Loose mode takes addresses and encoded header words that bend the standards, instead of
    // leaving them unread.
    g_mime_parser_options_set_address_compliance_mode(g_mime_parser_options_get_default(),
                                                      GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_rfc2047_compliance_mode(g_mime_parser_options_get_default(),
                                                      GMIME_RFC_COMPLIANCE_LOOSE);
  });
}

// Drops the one reference the holder owns; an object that GMime also references lives on.
struct GObjectUnref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// Null gives an empty text, and bytes that are not valid UTF-8 become replacement characters, so
// what goes into an item field is valid UTF-8.
std::string Utf8(const char* text) {
  if (!text) return "";
  gchar* valid = g_utf8_make_valid(text, -1);
  std::string out(valid);
  g_free(valid);
  return out;
}

// The array still belongs to the stream, so its bytes are copied out before the stream is
// released.
std::string StreamBytes(GMimeStream* stream) {
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

// A stream over the caller's functions: an attachment's content read piece by piece through an
// AttachmentReader, or a message written piece by piece into a MessageSink. Nothing of either is
// held here beyond the piece GMime asks for or hands over.
struct PieceStream {
  // Must stay the first member: GMime sees the object as a GMimeStream and AsPieces casts the same
  // address back.
  GMimeStream parent;
  AttachmentReader read;
  void* read_context;
  // The attachment's place in the mail's list, handed to read so that it knows which content is
  // wanted.
  size_t index;
  MessageSink sink;
  void* sink_context;
  // Set when read gives 0 bytes; PieceReset clears it for another pass over the content.
  bool ended;
  // Set by the first failed read or refused write and not cleared by a reset, so the caller's
  // function is not called again afterwards.
  bool failed;
};
struct PieceStreamClass {
  GMimeStreamClass parent_class;
};

PieceStream* AsPieces(GMimeStream* stream) { return reinterpret_cast<PieceStream*>(stream); }

// Gives the bytes read, 0 at the end, or -1 on failure or when the stream has no reader. The
// position is the offset given to read: after a first piece of 4096 bytes, the next call asks from
// 4096.
ssize_t PieceRead(GMimeStream* stream, char* buffer, size_t size) {
  PieceStream* s = AsPieces(stream);
  if (!s->read || s->failed) return -1;
  if (s->ended) return 0;
  long long n = s->read(s->read_context, s->index, static_cast<std::uint64_t>(stream->position),
                        buffer, size);
  if (n < 0) {
    s->failed = true;
    return -1;
  }
  if (n == 0) s->ended = true;
  stream->position += n;
  return static_cast<ssize_t>(n);
}

// A piece is taken whole or not at all: the sink answers yes or no, so the result is size or -1,
// not a smaller count.
ssize_t PieceWrite(GMimeStream* stream, const char* data, size_t size) {
  PieceStream* s = AsPieces(stream);
  if (!s->sink || s->failed) return -1;
  if (!s->sink(s->sink_context, data, size)) {
    s->failed = true;
    return -1;
  }
  stream->position += static_cast<gint64>(size);
  return static_cast<ssize_t>(size);
}

// The next read starts at offset 0 again, which works because read is given an absolute offset and
// needs no cursor of its own.
int PieceReset(GMimeStream* stream) {
  AsPieces(stream)->ended = false;
  stream->position = 0;
  return 0;
}

// Only the start and the current place can be sought: the content is read once from its start,
// again from its start when GMime reads it a second time.
gint64 PieceSeek(GMimeStream* stream, gint64 offset, GMimeSeekWhence whence) {
  if (whence == GMIME_STREAM_SEEK_SET && offset == 0) return PieceReset(stream);
  if (whence == GMIME_STREAM_SEEK_CUR && offset == 0) return stream->position;
  return -1;
}

// Fills in the table of functions through which GMime drives the stream. Flush and close have
// nothing to do, as no bytes are buffered here.
void PieceStreamClassInit(gpointer klass, gpointer) {
  auto* c = static_cast<GMimeStreamClass*>(klass);
  c->read = PieceRead;
  c->write = PieceWrite;
  c->flush = [](GMimeStream*) { return 0; };
  c->close = [](GMimeStream*) { return 0; };
  c->eos = [](GMimeStream* stream) -> gboolean { return AsPieces(stream)->ended; };
  c->reset = PieceReset;
  c->seek = PieceSeek;
  c->tell = [](GMimeStream* stream) { return stream->position; };
  // The length is not known before the content has been read, so -1 is reported.
  c->length = [](GMimeStream*) -> gint64 { return -1; };
  c->substream = [](GMimeStream*, gint64, gint64) -> GMimeStream* { return nullptr; };
}

GType PieceStreamType() {
  // A type name can be registered only once in a process; the static makes the first call register
  // it and later calls reuse the result, across threads too.
  static const GType type = g_type_register_static_simple(
      GMIME_TYPE_STREAM, "QuilloraPieceStream", sizeof(PieceStreamClass), PieceStreamClassInit,
      sizeof(PieceStream), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

// Gives a stream with neither direction set: reads and writes both fail until the caller sets read
// or sink. The caller owns the one reference.
PieceStream* NewPieceStream() {
  auto* s = static_cast<PieceStream*>(g_object_new(PieceStreamType(), nullptr));
  // Starts at 0 with -1 for an open end, so no bound cuts the content short.
  g_mime_stream_construct(GMIME_STREAM(s), 0, -1);
  s->read = nullptr;
  s->read_context = nullptr;
  s->index = 0;
  s->sink = nullptr;
  s->sink_context = nullptr;
  s->ended = false;
  s->failed = false;
  return s;
}

// Turns a time with its own offset into the machine's local time: 12:00 +0000 becomes 14:00 where
// the local zone is two hours ahead. The caller keeps ownership of when.
Date LocalDate(GDateTime* when) {
  GDateTime* local = g_date_time_to_local(when);
  Date d = DateSerial(g_date_time_get_year(local), g_date_time_get_month(local),
                      g_date_time_get_day_of_month(local), g_date_time_get_hour(local),
                      g_date_time_get_minute(local), g_date_time_get_second(local));
  g_date_time_unref(local);
  return d;
}

void AddAddresses(ItemData& item, InternetAddressList* list, int type) {
  if (!list) return;
  int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      // A group is flattened: its members are added under the same type and its own name is
      // dropped, so a group of two mailboxes gives two recipients.
      AddAddresses(item, internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), type);
      continue;
    }
    RecipientData r;
    r.address = Utf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
    r.name = Utf8(internet_address_get_name(a));
    // A mailbox without a display name shows its address instead; WriteMessage undoes this when it
    // finds both equal.
    if (r.name.empty()) r.name = r.address;
    r.type = type;
    r.resolved = !r.address.empty();
    item.recipients.push_back(r);
  }
}

// Gives an empty text when the character set is unknown or the bytes do not fit it. Empty input
// gives the same result, so callers test the bytes themselves to tell the two apart.
std::string Convert(const std::string& bytes, const char* charset) {
  gsize written = 0;
  gchar* out = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", charset, nullptr,
                         &written, nullptr);
  if (!out) return "";
  std::string text(out, written);
  g_free(out);
  return text;
}

/// A text part's contents as UTF-8. Mail that declares Latin-1 or ASCII (or nothing) was, in
/// practice, written in the Windows Western code page, whose extra characters (curly quotes,
/// dashes) Latin-1 lacks; such parts are read with that code page unless they are valid UTF-8.
std::string DecodeText(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return "";
  GPtr<GMimeStream> mem(g_mime_stream_mem_new());
  // Writing through the wrapper undoes the transfer encoding, such as base64, so bytes holds the
  // text in its own character set.
  g_mime_data_wrapper_write_to_stream(content, mem.get());
  std::string bytes = StreamBytes(mem.get());
  const char* declared = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
  std::string charset = LCase(declared ? Trim(declared) : "");
  bool western = charset.empty() || charset == "us-ascii" || charset == "iso-8859-1" ||
                 charset == "latin1" || charset == "iso8859-1" || charset == "windows-1252";
  // Taken by the Western names and by bytes that are not valid UTF-8, whatever set was declared.
  if (western || !g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
    // Only a missing or ASCII label lets valid UTF-8 through unchanged here. A part declared
    // iso-8859-1 goes on to the code page even if its bytes happen to be valid UTF-8: C3 A9 then
    // reads as two characters.
    if ((charset.empty() || charset == "us-ascii" || charset == "utf-8") &&
        g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr))
      return bytes;
    // Another declared set is tried before the code page. For the Western names this step is left
    // out: byte 93 under iso-8859-1 must become a curly quote, not a control character.
    std::string text = western ? "" : Convert(bytes, charset.c_str());
    if (text.empty()) text = Convert(bytes, "WINDOWS-1252");
    if (!text.empty() || bytes.empty()) return text;
  } else if (charset != "utf-8") {
    // Passing the UTF-8 check does not make the text UTF-8: iso-2022-jp uses only 7-bit bytes and
    // so passes, yet still needs converting.
    std::string text = Convert(bytes, charset.c_str());
    if (!text.empty()) return text;
  }
  // Reached by valid text declared as UTF-8, which passes unchanged, and by bytes that no
  // conversion accepted, which get replacement characters.
  return Utf8(bytes.c_str());
}

constexpr int kMaxDepth = 400;  // deeper nesting than this is not walked (it would only recurse)

// Sorts a message's parts into one item in document order: the first plain text becomes Body, the
// first HTML becomes HTMLBody, and other leaf parts become attachments. The item is held by
// reference and must outlive the walker.
class Walker {
 public:
  explicit Walker(ItemData& item) : item_(item) {}

  void Walk(GMimeObject* part, int depth) {
    if (!part || depth > kMaxDepth) return;
    if (GMIME_IS_MULTIPART(part)) {
      GMimeMultipart* multi = GMIME_MULTIPART(part);
      int n = g_mime_multipart_get_count(multi);
      // Alternatives and mixed parts are treated alike, and the order of the children decides
      // which text comes first and wins.
      for (int i = 0; i < n; ++i) Walk(g_mime_multipart_get_part(multi, i), depth + 1);
      if (n == 0) {
        // A multipart without its boundary: keep what it holds as the text.
        const char* prologue = g_mime_multipart_get_prologue(multi);
        if (prologue && Text().empty()) item_.fields["Body"] = Value(Utf8(prologue));
      }
      return;
    }
    if (GMIME_IS_MESSAGE_PART(part)) {
      // An enclosed message is kept whole as one .eml attachment and is not walked, so its texts
      // do not mix with those of the outer mail.
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
      if (!inner) return;
      GPtr<GMimeStream> mem(g_mime_stream_mem_new());
      g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, mem.get());
      const char* subject = g_mime_message_get_subject(inner);
      std::string name = subject && *subject ? Utf8(subject) : "message";
      Attach(SafeFileName(name) + ".eml", StreamBytes(mem.get()));
      return;
    }
    if (!GMIME_IS_PART(part)) return;
    GMimePart* leaf = GMIME_PART(part);
    GMimeContentType* type = g_mime_object_get_content_type(part);
    bool attachment = g_mime_part_is_attachment(leaf);
    const char* filename = g_mime_part_get_filename(leaf);
    bool text = type && g_mime_content_type_is_type(type, "text", "plain");
    bool html = type && g_mime_content_type_is_type(type, "text", "html");
    // A named text, or one marked as an attachment, stays a file. A second unnamed text also falls
    // through to the attachments, unless the first was empty, in which case it takes its place.
    if (!attachment && !filename && text && Text().empty()) {
      item_.fields["Body"] = Value(DecodeText(leaf));
      return;
    }
    if (!attachment && !filename && html && Html().empty()) {
      item_.fields["HTMLBody"] = Value(DecodeText(leaf));
      return;
    }
    std::string name = filename ? Utf8(filename) : "";
    if (name.empty()) {
      // A nameless part is called after its subtype: a second plain text becomes
      // "attachment.plain", and a nameless PNG image "attachment.png".
      const char* sub = type ? g_mime_content_type_get_media_subtype(type) : nullptr;
      name = "attachment" + std::string(sub ? "." + std::string(sub) : "");
    }
    GMimeDataWrapper* content = g_mime_part_get_content(leaf);
    std::string bytes;
    if (content) {
      GPtr<GMimeStream> mem(g_mime_stream_mem_new());
      // The content is stored decoded, so the attachment's size is that of the file and not of its
      // base64 form.
      g_mime_data_wrapper_write_to_stream(content, mem.get());
      bytes = StreamBytes(mem.get());
    }
    Attach(SafeFileName(name), std::move(bytes));
  }

 private:
  // Asks count first because indexing a missing field would add it to the item.
  std::string Text() { return item_.fields.count("Body") ? item_.fields["Body"].ToText() : ""; }
  std::string Html() {
    return item_.fields.count("HTMLBody") ? item_.fields["HTMLBody"].ToText() : "";
  }
  void Attach(std::string name, std::string bytes) {
    AttachmentData a;
    a.file_name = name;
    a.display_name = name;
    a.type = olByValue;
    // Measured before the move below, which may leave bytes empty.
    a.size = static_cast<std::int64_t>(bytes.size());
    a.data = std::move(bytes);
    item_.attachments.push_back(std::move(a));
    item_.attachments_changed = true;
  }
  ItemData& item_;
};

/// The message with a blank line put where its header ends without one: at the first line that
/// is neither a header field nor the continuation of one. Without it the parser would take the
/// body for broken header lines and drop it. nullopt when the header ends as it should (nearly
/// every message): the bytes are then parsed as they are, without a copy.
std::optional<std::string> WithHeaderEnd(std::string_view bytes) {
  // Walks the header line by line. In "Subject: hi\nHello there\n" the second line, at 12, has no
  // colon, so a newline is put in at 12 and "Hello there" becomes the body.
  size_t pos = 0;
  bool first = true;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    std::string_view line = bytes.substr(pos, end == std::string_view::npos ? end : end - pos);
    // The carriage return is taken off so that a blank CRLF line counts as empty and ends the
    // header.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return std::nullopt;
    // The first line cannot continue anything, so leading white space there does not make it a
    // header line.
    bool continuation = !first && (line[0] == ' ' || line[0] == '\t');
    // An mbox separator has no field name, and is accepted only as the very first line.
    bool mbox = first && line.substr(0, 5) == "From ";
    size_t colon = line.find(':');
    bool field = colon != std::string_view::npos && colon > 0;
    for (size_t i = 0; field && i < colon; ++i) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      // A field name is printable ASCII without spaces, so a body line such as "Please note: the
      // office is closed" is not mistaken for a field, although it has a colon.
      if (c <= 32 || c >= 127) field = false;
    }
    if (!continuation && !mbox && !field) {
      std::string fixed(bytes.substr(0, pos));
      // The added line end copies the style of the line before it. When the very first line is no
      // header, pos is 0 and the blank line goes in front of everything, which makes ParseMessage
      // refuse the bytes.
      fixed += (pos >= 2 && bytes[pos - 2] == '\r') ? "\r\n" : "\n";
      fixed += bytes.substr(pos);
      return fixed;
    }
    first = false;
    // The bytes ended inside the header: there is no body to set apart, so nothing is changed.
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return std::nullopt;
}

}  // namespace

// Mends the header end, checks that the bytes begin like a mail, lets GMime build the part tree,
// then copies the headers and, through Walker, the contents into the item.
ItemData ParseMessage(std::string_view original, ClockFunction clock) {
  std::optional<std::string> fixed = WithHeaderEnd(original);
  // This view may point into fixed, which must therefore stay alive and unchanged while bytes is
  // used.
  std::string_view bytes = fixed ? std::string_view(*fixed) : original;
  InitGMime();
  if (bytes.find_first_not_of(" \t") == std::string_view::npos)
    throw Error("not a mail message: it is empty");
  // The first colon must stand on the first line, as in "Subject: x"; only an mbox separator line
  // is excused from this.
  size_t colon = bytes.find(':');
  size_t line_end = bytes.find('\n');
  if (colon == std::string_view::npos ||
      (line_end != std::string_view::npos && colon > line_end && !StartsWithNoCase(bytes, "From ")))
    throw Error("not a mail message: it does not begin with a header");
  GPtr<GMimeStream> stream(
      g_mime_stream_mem_new_with_buffer(bytes.data(), static_cast<size_t>(bytes.size())));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  // In mbox format the parser treats the leading "From " line as a separator; as a plain message
  // it would be read as part of the header.
  g_mime_parser_set_format(
      parser.get(), StartsWithNoCase(bytes, "From ") ? GMIME_FORMAT_MBOX : GMIME_FORMAT_MESSAGE);
  GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message) throw Error("not a mail message: its header cannot be read");

  ItemData item;
  item.item_type = olMailItem;
  item.fields["MessageClass"] = Value(std::string("IPM.Note"));
  item.fields["Subject"] = Value(Utf8(g_mime_message_get_subject(message.get())));
  InternetAddressList* from = g_mime_message_get_from(message.get());
  // Only the first sender is kept. If it is a group, there is no address and just its name is
  // stored.
  if (from && internet_address_list_length(from) > 0) {
    InternetAddress* a = internet_address_list_get_address(from, 0);
    std::string address;
    if (INTERNET_ADDRESS_IS_MAILBOX(a))
      address = Utf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
    std::string name = Utf8(internet_address_get_name(a));
    item.fields["SenderName"] = Value(name.empty() ? address : name);
    item.fields["SenderEmailAddress"] = Value(address);
  }
  // The three calls fix the order of the recipients: To, then Cc, then Bcc, each in the order of
  // its header.
  AddAddresses(item, g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_TO), olTo);
  AddAddresses(item, g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_CC), olCC);
  AddAddresses(item, g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_BCC), olBCC);
  // Read once, so a mail without a date gets exactly the same sent and received time.
  Date now = clock();
  GDateTime* sent = g_mime_message_get_date(message.get());
  item.fields["SentOn"] = Value(sent ? LocalDate(sent) : now);
  item.fields["ReceivedTime"] = Value(now);
  item.fields["Sent"] = Value(true);
  item.fields["UnRead"] = Value(true);
  const char* importance = g_mime_object_get_header(GMIME_OBJECT(message.get()), "Importance");
  const char* priority = g_mime_object_get_header(GMIME_OBJECT(message.get()), "X-Priority");
  int level = olImportanceNormal;
  // The Importance header decides when it is there, even with a value other than high or low,
  // which leaves the level normal. X-Priority counts only in its absence: 1 and 2 give high, 3
  // normal, 4 and above low.
  if (importance) {
    if (EqualsNoCase(Trim(importance), "high")) level = olImportanceHigh;
    if (EqualsNoCase(Trim(importance), "low")) level = olImportanceLow;
  } else if (priority) {
    double p = Val(priority);
    if (p >= 1 && p <= 2) level = olImportanceHigh;
    if (p >= 4) level = olImportanceLow;
  }
  item.fields["Importance"] = Value(level);

  Walker(item).Walk(g_mime_message_get_mime_part(message.get()), 0);
  // A mail with HTML only gets its plain text from that HTML. This has to follow the walk, which
  // is what fills both fields.
  if (item.fields["Body"].ToText().empty() && item.fields.count("HTMLBody"))
    item.fields["Body"] = Value(HtmlToText(item.fields["HTMLBody"].ToText()));
  if (!item.fields.count("Body")) item.fields["Body"] = Value(std::string());
  return item;
}

// Builds the whole part tree first and sends nothing until the last step. Attachments are then
// pulled through read while the bytes go to sink, so both functions and their contexts must stay
// valid until this returns.
void WriteMessage(const ItemData& mail, AttachmentReader read, void* read_context,
                  std::string_view from_name, std::string_view from_address, ClockFunction clock,
                  MessageSink sink, void* sink_context) {
  InitGMime();
  // A missing field reads as an empty text, so absent and empty subjects or bodies are treated
  // alike.
  auto field = [&](const char* name) {
    auto it = mail.fields.find(name);
    return it == mail.fields.end() ? std::string() : it->second.ToText();
  };
  GPtr<GMimeMessage> message(g_mime_message_new(TRUE));
  // GMime takes C strings and a string_view need not end in a zero byte, hence the copies.
  std::string from_name_s(from_name), from_address_s(from_address);
  g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, from_name_s.c_str(),
                             from_address_s.c_str());
  for (const auto& r : mail.recipients) {
    // Bcc recipients are left out of the headers, where every reader of the message would see
    // them. A recipient without an address has nothing to write.
    if (r.type == olBCC || r.address.empty()) continue;
    // A name that merely repeats the address is dropped, so the header carries the address once.
    // Types other than Cc go to To.
    g_mime_message_add_mailbox(message.get(),
                               r.type == olCC ? GMIME_ADDRESS_TYPE_CC : GMIME_ADDRESS_TYPE_TO,
                               r.name == r.address ? "" : r.name.c_str(), r.address.c_str());
  }
  g_mime_message_set_subject(message.get(), field("Subject").c_str(), "utf-8");
  // The program clock, so that a mail sent under a test clock carries that clock's time.
  DateParts parts = SplitDate(clock());
  GDateTime* now = g_date_time_new_local(parts.year, parts.month, parts.day, parts.hour,
                                         parts.minute, parts.second);
  // A clock value that is no valid local time, such as one outside GLib's year range, falls back
  // to the machine's own clock.
  if (!now) now = g_date_time_new_now_local();
  g_mime_message_set_date(message.get(), now);
  g_date_time_unref(now);
  // Without an @, find gives npos and adding 1 wraps to 0, so the whole text is used as the
  // domain.
  std::string domain = from_address_s.substr(from_address_s.find('@') + 1);
  char* id = g_mime_utils_generate_message_id(domain.empty() ? "localhost" : domain.c_str());
  g_mime_message_set_message_id(message.get(), id);
  g_free(id);
  auto importance = mail.fields.find("Importance");
  // Normal importance, 1, is what readers assume without a header, so none is written; 2 gives
  // "high" and 0 gives "low".
  if (importance != mail.fields.end() && importance->second.ToNumber() != 1.0) {
    g_mime_object_set_header(GMIME_OBJECT(message.get()), "Importance",
                             importance->second.ToNumber() > 1 ? "high" : "low", nullptr);
  }

  // The part comes back with one reference that the caller must release or pass on.
  auto text_part = [](const std::string& text, const char* subtype) {
    GMimeTextPart* part = g_mime_text_part_new_with_subtype(subtype);
    g_mime_text_part_set_text(part, text.c_str());
    return GMIME_OBJECT(part);
  };
  std::string body = field("Body"), html = field("HTMLBody");
  GMimeObject* content = nullptr;
  if (!html.empty()) {
    // Plain text goes in before HTML because the parts of an alternative stand in rising order of
    // preference, and readers show the last one they can.
    GMimeMultipart* alt = g_mime_multipart_new_with_subtype("alternative");
    GMimeObject* t = text_part(body.empty() ? HtmlToText(html) : body, "plain");
    GMimeObject* h = text_part(html, "html");
    g_mime_multipart_add(alt, t);
    g_mime_multipart_add(alt, h);
    // The multipart took its own references when the parts were added, so these are given back.
    g_object_unref(t);
    g_object_unref(h);
    content = GMIME_OBJECT(alt);
  } else {
    content = text_part(body, "plain");
  }
  bool any_attachment = false;
  for (size_t i = 0; i < mail.attachments.size(); ++i) {
    // Attachments by reference are not sent. A mail with no other kind stays a bare text or
    // alternative, without a mixed wrapper.
    if (mail.attachments[i].type != olByReference) any_attachment = true;
  }
  if (any_attachment) {
    GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
    // The text goes first, ahead of the files. The wrapper then holds it, and content is later
    // pointed at the wrapper.
    g_mime_multipart_add(mixed, content);
    g_object_unref(content);
    for (size_t i = 0; i < mail.attachments.size(); ++i) {
      const AttachmentData& a = mail.attachments[i];
      // Skipped entries still count in i: of value, reference, value, the reader is asked for 0
      // and 2, matching the places in mail.attachments.
      if (a.type == olByReference) continue;
      GMimePart* part = g_mime_part_new_with_type("application", "octet-stream");
      g_mime_part_set_filename(part, a.file_name.c_str());
      // The content is read from its owner while the message is written, never held whole.
      PieceStream* pieces = NewPieceStream();
      pieces->read = read;
      pieces->read_context = read_context;
      pieces->index = i;
      // This reference ends with the loop turn; the wrapper and the part keep the stream alive
      // until the message is written.
      GPtr<GMimeStream> stream(GMIME_STREAM(pieces));
      // The default encoding says the stream holds raw content; base64, set on the part below, is
      // applied as it is written.
      GPtr<GMimeDataWrapper> wrapper(
          g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
      g_mime_part_set_content(part, wrapper.get());
      g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
      g_mime_multipart_add(mixed, GMIME_OBJECT(part));
      g_object_unref(part);
    }
    content = GMIME_OBJECT(mixed);
  }
  g_mime_message_set_mime_part(message.get(), content);
  g_object_unref(content);
  // Gives the text parts a transfer encoding that fits 7-bit transport. It works down from the
  // message, so the whole tree must be attached by now.
  g_mime_object_encode(GMIME_OBJECT(message.get()), GMIME_ENCODING_CONSTRAINT_7BIT);

  // The default options are shared by the process, so the line-end setting goes into a copy. Mail
  // on the wire needs CRLF.
  GMimeFormatOptions* options = g_mime_format_options_clone(g_mime_format_options_get_default());
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  PieceStream* out = NewPieceStream();
  // The same stream type as for attachments, here with only the writing side set.
  out->sink = sink;
  out->sink_context = sink_context;
  GPtr<GMimeStream> stream(GMIME_STREAM(out));
  ssize_t written =
      g_mime_object_write_to_stream(GMIME_OBJECT(message.get()), options, stream.get());
  // Released before the check below, so that the throw does not leak it.
  g_mime_format_options_free(options);
  if (written < 0) throw Error("the message could not be written");
}

}  // namespace quillora::pim::codec
