// Packing and unpacking a received message for the store (zstd, attachments cut out).
#include "pim/stored_message.h"

#include <zstd.h>

#include <algorithm>
#include <charconv>

#include "common/text.h"
#include "pim/outlook_model.h"

namespace quillora::pim {
namespace {

// Fast enough to keep import bound by parsing; mail text shrinks about fourfold even so.
constexpr int kLevel = 3;
// Attachments shorter than this stay in the message: a cut would save less than it records.
constexpr size_t kMinCut = 256;
// The packing's first field names the form; cuts follow as ";row,offset,line length,eol".
constexpr std::string_view kZstd = "zstd";

struct Cut {
  std::int64_t rowid = 0;
  size_t offset = 0;  // in the message with the cuts taken out
  size_t line_length = 0;
  bool crlf = false;
};

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Contexts are made once a thread: making one costs more than packing a short text.
struct Contexts {
  ZSTD_CCtx* compress = ZSTD_createCCtx();
  ZSTD_DCtx* decompress = ZSTD_createDCtx();
  ~Contexts() {
    ZSTD_freeCCtx(compress);
    ZSTD_freeDCtx(decompress);
  }
};
Contexts& ThreadContexts() {
  thread_local Contexts contexts;
  if (!contexts.compress || !contexts.decompress) throw Error("out of memory");
  return contexts;
}

std::string Compress(std::string_view text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  size_t n = ZSTD_compressCCtx(ThreadContexts().compress, out.data(), out.size(), text.data(),
                               text.size(), kLevel);
  if (ZSTD_isError(n))
    throw Error(std::string("cannot compress a message: ") + ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

std::string Decompress(std::string_view blob) {
  unsigned long long size = ZSTD_getFrameContentSize(blob.data(), blob.size());
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN)
    throw Error("the stored message is damaged");
  std::string out(size, '\0');
  size_t n = ZSTD_decompressDCtx(ThreadContexts().decompress, out.data(), out.size(), blob.data(),
                                 blob.size());
  if (ZSTD_isError(n) || n != size) throw Error("the stored message is damaged");
  return out;
}

bool ParseNumber(std::string_view text, std::uint64_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::vector<Cut> ParseCuts(std::string_view packing) {
  auto fields = Split(std::string(packing), ";");
  if (fields.empty() || fields[0] != kZstd) throw Error("the stored message has an unknown form");
  std::vector<Cut> cuts;
  for (size_t i = 1; i < fields.size(); ++i) {
    auto parts = Split(fields[i], ",");
    std::uint64_t n[4];
    if (parts.size() != 4) throw Error("the stored message is damaged");
    for (int k = 0; k < 4; ++k) {
      if (!ParseNumber(parts[k], n[k])) throw Error("the stored message is damaged");
    }
    cuts.push_back({static_cast<std::int64_t>(n[0]), static_cast<size_t>(n[1]),
                    static_cast<size_t>(n[2]), n[3] != 0});
  }
  return cuts;
}

}  // namespace

std::string PackText(std::string_view text) { return Compress(text); }

std::string UnpackText(std::string_view blob) { return Decompress(blob); }

size_t PackedTextSize(std::string_view blob) {
  unsigned long long size = ZSTD_getFrameContentSize(blob.data(), blob.size());
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN)
    throw Error("the stored message is damaged");
  return static_cast<size_t>(size);
}

namespace {

// The two characters of every 12 bits: a group of three bytes is two look-ups instead of four
// (every attachment stored is encoded once to check it, every one read once to give it back).
struct CharPairs {
  char pairs[4096][2];
};
const CharPairs& Pairs() {
  static const CharPairs table = [] {
    CharPairs t{};
    for (unsigned i = 0; i < 4096; ++i) {
      t.pairs[i][0] = kAlphabet[i >> 6];
      t.pairs[i][1] = kAlphabet[i & 63];
    }
    return t;
  }();
  return table;
}

// Encodes groups of three bytes (the last one possibly short, then padded) as four characters
// each, from group first to group last (exclusive); gives the end of what was written.
char* EncodeGroups(std::string_view data, size_t first, size_t last, char* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const CharPairs& table = Pairs();
  size_t full = data.size() / 3;
  size_t i = first;
  for (; i < last && i < full; ++i) {
    const unsigned char* b = bytes + 3 * i;
    unsigned v = b[0] << 16 | b[1] << 8 | b[2];
    const char* high = table.pairs[v >> 12];
    const char* low = table.pairs[v & 4095];
    out[0] = high[0];
    out[1] = high[1];
    out[2] = low[0];
    out[3] = low[1];
    out += 4;
  }
  if (i < last) {  // the short group at the end
    size_t at = 3 * i;
    unsigned v = bytes[at] << 16 | (at + 1 < data.size() ? bytes[at + 1] << 8 : 0);
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = at + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out[3] = '=';
    out += 4;
  }
  return out;
}

// Whether text begins with data in base64 lines as EncodeBase64Lines gives them, line_length a
// multiple of 4; length is then the characters they take. Compared a piece at a time, so that
// the check made for every attachment stored costs no copy of it.
bool BeginsWithBase64Lines(std::string_view text, std::string_view data, size_t line_length,
                           std::string_view eol, size_t& length) {
  if (line_length == 0 || line_length % 4 != 0) return false;
  size_t groups = (data.size() + 2) / 3;
  size_t encoded = groups * 4;
  size_t breaks = encoded ? (encoded - 1) / line_length : 0;
  length = encoded + breaks * eol.size();
  if (text.size() < length) return false;
  constexpr size_t kPiece = 256;  // groups encoded at once
  char buffer[4 * kPiece];
  const char* at = text.data();
  size_t per_line = line_length / 4;
  for (size_t g = 0; g < groups; g += per_line) {
    if (g) {
      if (std::string_view(at, eol.size()) != eol) return false;
      at += eol.size();
    }
    size_t line_end = std::min(groups, g + per_line);
    for (size_t piece = g; piece < line_end; piece += kPiece) {
      size_t n = static_cast<size_t>(
          EncodeGroups(data, piece, std::min(line_end, piece + kPiece), buffer) - buffer);
      if (std::string_view(at, n) != std::string_view(buffer, n)) return false;
      at += n;
    }
  }
  return true;
}

}  // namespace

std::string EncodeBase64Lines(std::string_view data, size_t line_length, std::string_view eol) {
  // Written straight into a text of its final size: attachments are encoded for every message
  // stored and read, so this runs over every byte of them.
  size_t groups = (data.size() + 2) / 3;
  size_t encoded = groups * 4;
  size_t breaks = line_length && encoded ? (encoded - 1) / line_length : 0;
  std::string out(encoded + breaks * eol.size(), '\0');
  char* p = out.data();
  if (line_length && line_length % 4 == 0) {
    size_t per_line = line_length / 4;
    for (size_t g = 0; g < groups; g += per_line) {
      if (g) p = std::copy(eol.begin(), eol.end(), p);
      p = EncodeGroups(data, g, std::min(groups, g + per_line), p);
    }
    return out;
  }
  std::string flat(encoded, '\0');
  EncodeGroups(data, 0, groups, flat.data());
  if (!line_length) return flat;
  for (size_t at = 0; at < encoded; at += line_length) {
    if (at) p = std::copy(eol.begin(), eol.end(), p);
    size_t n = std::min(line_length, encoded - at);
    p = std::copy(flat.data() + at, flat.data() + at + n, p);
  }
  return out;
}

PackedMessage PackMessage(std::string_view message, const std::vector<AttachmentRef>& attachments) {
  std::string skeleton;
  std::string packing(kZstd);
  size_t from = 0;  // attachments come in the message's order; each is looked for after the last
  for (const auto& a : attachments) {
    if (a.data.size() < kMinCut) continue;
    // The first 48 characters do not depend on the line length; the line they start tells it.
    std::string head = EncodeBase64Lines(a.data.substr(0, 36), 0, "");
    size_t at = message.find(head, from);
    if (at == std::string_view::npos) continue;
    size_t end_of_line = message.find_first_of("\r\n", at);
    if (end_of_line == std::string_view::npos) end_of_line = message.size();
    size_t line_length = end_of_line - at;
    if (line_length % 4 != 0) continue;
    bool crlf = message.substr(end_of_line, 2) == "\r\n";
    size_t length = 0;
    if (!BeginsWithBase64Lines(message.substr(at), a.data, line_length, crlf ? "\r\n" : "\n",
                               length))
      continue;
    skeleton.append(message.substr(from, at - from));
    packing += ";" + std::to_string(a.rowid) + "," + std::to_string(skeleton.size()) + "," +
               std::to_string(line_length) + "," + (crlf ? "1" : "0");
    from = at + length;
  }
  skeleton.append(message.substr(from));
  return {Compress(skeleton), packing};
}

std::string UnpackMessage(std::string_view blob, std::string_view packing,
                          const std::function<std::string(std::int64_t rowid)>& attachment) {
  if (packing.empty()) return std::string(blob);
  std::vector<Cut> cuts = ParseCuts(packing);
  std::string skeleton = Decompress(blob);
  if (cuts.empty()) return skeleton;
  std::string out;
  size_t from = 0;
  for (const auto& cut : cuts) {
    if (cut.offset < from || cut.offset > skeleton.size() || cut.line_length % 4 != 0)
      throw Error("the stored message is damaged");
    out.append(skeleton, from, cut.offset - from);
    out += EncodeBase64Lines(attachment(cut.rowid), cut.line_length, cut.crlf ? "\r\n" : "\n");
    from = cut.offset;
  }
  out.append(skeleton, from);
  return out;
}

PackedMessage PackByPosition(std::string_view message, const std::vector<std::string_view>& data) {
  std::vector<AttachmentRef> refs;
  for (size_t i = 0; i < data.size(); ++i) refs.push_back({static_cast<std::int64_t>(i), data[i]});
  return PackMessage(message, refs);
}

std::string NumberPackingRows(std::string_view packing,
                              const std::vector<std::int64_t>& row_of_position) {
  std::string out(kZstd);
  for (const auto& cut : ParseCuts(packing)) {
    if (cut.rowid < 0 || static_cast<size_t>(cut.rowid) >= row_of_position.size())
      throw Error("the packed message names an attachment it does not have");
    out += ";" + std::to_string(row_of_position[cut.rowid]) + "," + std::to_string(cut.offset) +
           "," + std::to_string(cut.line_length) + "," + (cut.crlf ? "1" : "0");
  }
  return out;
}

std::vector<std::int64_t> PackedAttachmentRows(std::string_view packing) {
  std::vector<std::int64_t> rows;
  if (packing.empty()) return rows;
  for (const auto& cut : ParseCuts(packing)) rows.push_back(cut.rowid);
  return rows;
}

}  // namespace quillora::pim
