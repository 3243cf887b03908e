// The mail codec's libgsf part: Outlook message files (.msg) written as OLE2 compound files.
//
// The layout is the one Outlook writes: a "__properties_version1.0" stream of 16-byte entries
// (fixed-size values in place, strings and binaries as the size of their "__substg1.0_TTTTYYYY"
// stream), one "__recip_version1.0_#NNNNNNNN" storage per recipient and one
// "__attach_version1.0_#NNNNNNNN" per attachment, and an empty named-property map. Texts are
// written as UTF-16LE (property type 001F).
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/dates.h"
#include "pim/codec/codec.h"

namespace quillora::pim::codec {
namespace {

constexpr std::uint16_t kUnicode = kMsgUnicode, kBinary = kMsgBinary;

struct Prop {
  std::uint16_t id;
  std::uint16_t type;
  std::string bytes;  // UTF-16LE text with its terminator, binary data, or 8 bytes of a value
};

std::string Utf16(std::string_view utf8) {
  glong n = 0;
  gunichar2* wide =
      g_utf8_to_utf16(utf8.data(), static_cast<glong>(utf8.size()), nullptr, &n, nullptr);
  std::string out;
  for (glong i = 0; wide && i < n; ++i) {
    out += static_cast<char>(wide[i] & 0xFF);
    out += static_cast<char>(wide[i] >> 8);
  }
  g_free(wide);
  out += std::string(2, '\0');
  return out;
}

std::string Le(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

/// A local date as a FILETIME: 100-ns steps since 1601-01-01 UTC.
std::uint64_t FileTime(Date local) {
  DateParts p = SplitDate(local);
  GDateTime* when = g_date_time_new_local(p.year, p.month, p.day, p.hour, p.minute, p.second);
  if (!when) return 0;
  gint64 unix_seconds = g_date_time_to_unix(when);
  g_date_time_unref(when);
  return static_cast<std::uint64_t>(unix_seconds + 11644473600LL) * 10000000ULL;
}

/// A property's bytes as the file holds them.
Prop Encode(const MsgProp& p) {
  switch (p.type) {
    case kMsgUnicode:
      return {p.id, p.type, Utf16(p.text)};
    case kMsgBinary:
      return {p.id, p.type, p.text};
    case kMsgTime:
      return {p.id, p.type, Le(FileTime(p.date), 8)};
    default:
      return {p.id, p.type, Le(p.number, 8)};
  }
}

std::vector<Prop> Encode(const std::vector<MsgProp>& props) {
  std::vector<Prop> out;
  out.reserve(props.size());
  for (const auto& p : props) out.push_back(Encode(p));
  return out;
}

class Writer {
 public:
  explicit Writer(const std::string& path) {
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
    GError* error = nullptr;
    sink_ = gsf_output_stdio_new(path.c_str(), &error);
    if (!sink_) {
      std::string what = error ? error->message : "unknown error";
      g_clear_error(&error);
      throw Error("cannot write " + path + ": " + what);
    }
    root_ = gsf_outfile_msole_new(sink_);
  }
  ~Writer() {
    if (root_) g_object_unref(root_);
    if (sink_) g_object_unref(sink_);
  }

  /// Writes a property stream and the value streams of a storage. header: the bytes before
  /// the entries (32 for the message, 8 for recipients and attachments).
  void Storage(GsfOutfile* dir, const std::vector<Prop>& props, const std::string& header) {
    std::string table = header;
    for (const auto& p : props) {
      std::uint32_t tag = (static_cast<std::uint32_t>(p.id) << 16) | p.type;
      table += Le(tag, 4) + Le(6, 4);  // readable and writable
      if (p.type == kUnicode || p.type == kBinary) {
        table += Le(p.bytes.size(), 4) + Le(0, 4);
        char name[32];
        std::snprintf(name, sizeof name, "__substg1.0_%04X%04X", p.id, p.type);
        Stream(dir, name, p.bytes);
      } else {
        table += p.bytes;
      }
    }
    Stream(dir, "__properties_version1.0", table);
  }
  void Stream(GsfOutfile* dir, const char* name, const std::string& bytes) {
    GsfOutput* child = gsf_outfile_new_child(dir, name, FALSE);
    if (!child) throw Error("cannot write the message file");
    gsf_output_write(child, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
    gsf_output_close(child);
    g_object_unref(child);
  }
  GsfOutfile* Dir(GsfOutfile* parent, const std::string& name) {
    GsfOutput* child = gsf_outfile_new_child(parent, name.c_str(), TRUE);
    if (!child) throw Error("cannot write the message file");
    return GSF_OUTFILE(child);
  }
  void Close(GsfOutfile* dir) {
    gsf_output_close(GSF_OUTPUT(dir));
    if (dir != root_) g_object_unref(dir);
  }
  GsfOutfile* root() { return root_; }
  void Finish() {
    bool ok = gsf_output_close(GSF_OUTPUT(root_));
    if (!gsf_output_is_closed(sink_)) ok = gsf_output_close(sink_) && ok;
    if (!ok || gsf_output_error(sink_)) throw Error("cannot finish the message file");
  }

 private:
  GsfOutput* sink_ = nullptr;
  GsfOutfile* root_ = nullptr;
};

}  // namespace

void WriteMsgFile(const MsgFileData& data, const std::string& host_path) {
  size_t recipients = data.recipients.size();
  size_t attachments = data.attachments.size();
  Writer w(host_path);
  std::string header = std::string(8, '\0') + Le(recipients, 4) + Le(attachments, 4) +
                       Le(recipients, 4) + Le(attachments, 4) + std::string(8, '\0');
  w.Storage(w.root(), Encode(data.message), header);

  GsfOutfile* names = w.Dir(w.root(), "__nameid_version1.0");
  for (const char* stream :
       {"__substg1.0_00020102", "__substg1.0_00030102", "__substg1.0_00040102"})
    w.Stream(names, stream, "");
  w.Close(names);

  for (size_t i = 0; i < recipients; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "__recip_version1.0_#%08zX", i);
    GsfOutfile* dir = w.Dir(w.root(), name);
    w.Storage(dir, Encode(data.recipients[i]), std::string(8, '\0'));
    w.Close(dir);
  }
  for (size_t i = 0; i < attachments; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "__attach_version1.0_#%08zX", i);
    GsfOutfile* dir = w.Dir(w.root(), name);
    w.Storage(dir, Encode(data.attachments[i]), std::string(8, '\0'));
    w.Close(dir);
  }
  w.Finish();
}

}  // namespace quillora::pim::codec
