// The mail codec module's entry point: its function table, and the glib text helpers pim/ uses.
#include "pim/codec/codec.h"

#include <glib.h>

#include <exception>

namespace quillora::pim::codec {
namespace {

/// Runs an operation that may throw, turning a failure into false and one line in *error.
template <class F>
bool Guarded(std::string* error, F&& operation) noexcept {
  // The table's functions are noexcept, so an exception that got past this point would end the
  // process instead of reaching the caller.
  try {
    operation();
    return true;
  } catch (const std::exception& e) {
    // The pointer may be null: UtcStamp and Utf8ToUtf16 pass none and report by the result alone.
    if (error) *error = e.what();
  } catch (...) {
    if (error) *error = "the mail codec failed";
  }
  return false;
}

// *item is assigned only once ParseMessage has returned, so a failed parse leaves the caller's
// item as it was.
bool Parse(std::string_view bytes, ClockFunction now, ItemData* item, std::string* error) noexcept {
  return Guarded(error, [&] { *item = ParseMessage(bytes, now); });
}

// A false result can come after sink has already taken part of the message, since the bytes go out
// while they are made.
bool Write(const ItemData& mail, AttachmentReader read, void* read_context,
           std::string_view from_name, std::string_view from_address, ClockFunction now,
           MessageSink sink, void* sink_context, std::string* error) noexcept {
  return Guarded(error, [&] {
    WriteMessage(mail, read, read_context, from_name, from_address, now, sink, sink_context);
  });
}

bool WriteMsg(const MsgFileData& data, const std::string& host_path, std::string* error) noexcept {
  return Guarded(error, [&] { WriteMsgFile(data, host_path); });
}

// Compares the case-folded texts byte by byte and narrows the result to -1, 0 or 1. Folding can
// change the length: "Straße" and "STRASSE" both fold to "strasse" and give 0.
int CompareNoCase(const char* a, int length_a, const char* b, int length_b) noexcept {
  gchar* fa = g_utf8_casefold(a, length_a);
  gchar* fb = g_utf8_casefold(b, length_b);
  int result = g_strcmp0(fa, fb);
  g_free(fa);
  g_free(fb);
  return result < 0 ? -1 : result > 0 ? 1 : 0;
}

bool UtcStamp(const DateParts& p, std::string* stamp) noexcept {
  return Guarded(nullptr, [&] {
    stamp->clear();
    GDateTime* local = g_date_time_new_local(p.year, p.month, p.day, p.hour, p.minute, p.second);
    // A date that GLib cannot represent leaves the stamp empty, and the result is still true.
    if (!local) return;
    GDateTime* utc = g_date_time_to_utc(local);
    gchar* text = g_date_time_format(utc, "%Y%m%dT%H%M%SZ");
    *stamp = text ? text : "";
    g_free(text);
    g_date_time_unref(utc);
    g_date_time_unref(local);
  });
}

bool Utf8ToUtf16(std::string_view text, std::u16string* out) noexcept {
  return Guarded(nullptr, [&] {
    out->clear();
    // n counts UTF-16 units, not characters: one emoji outside the basic plane gives 2.
    glong n = 0;
    gunichar2* wide =
        g_utf8_to_utf16(text.data(), static_cast<glong>(text.size()), nullptr, &n, nullptr);
    if (!wide) throw Error("not UTF-8");
    out->assign(reinterpret_cast<const char16_t*>(wide), static_cast<size_t>(n));
    g_free(wide);
  });
}

// The entries are filled in by position, so their order must follow the fields of MailCodecApi.
constexpr MailCodecApi kApi = {kMailCodecVersion, Parse,    Write,      WriteMsg,
                               CompareNoCase,     UtcStamp, Utf8ToUtf16};

}  // namespace
}  // namespace quillora::pim::codec

// C linkage keeps the name unmangled and the visibility keeps it exported, so a loader can find it
// by name. The table is static, so the pointer holds while the module is loaded.
extern "C" __attribute__((visibility("default"))) const quillora::pim::MailCodecApi*
QuilloraMailCodec() {
  return &quillora::pim::codec::kApi;
}
