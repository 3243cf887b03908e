// minisign signature verification over libsodium's Ed25519 and BLAKE2b.
#include "host/minisign.h"

#include <sodium.h>

#include <mutex>
#include <vector>

namespace quillora::host::minisign {
namespace {

// Matched without a blank at its end, so a line with an empty comment still counts; kTrusted
// includes its blank, which keeps that blank out of the comment text that gets verified.
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
// minisign's own limit on a comment line; longer lines are not its files.
constexpr size_t kMaxLine = 8192;

// sodium_init gives 0 the first time, 1 when the library is already set up and -1 on failure,
// hence the test for >= 0. The result is kept, so a failure is not retried.
bool InitSodium() {
  static int status = -1;
  static std::once_flag once;
  std::call_once(once, [] { status = sodium_init(); });
  return status >= 0;
}

// The lines of a text: split at LF, a CR before it dropped; a final line break ends the last line.
std::vector<std::string_view> Lines(std::string_view text) {
  // These views point into text, so its bytes must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // Without another LF, end is npos and substr takes all that is left; "a\r\nb\n" gives "a" and
    // "b", with no empty third line.
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Exactly size bytes of standard base64 (padding required, nothing else on the line).
bool DecodeBase64(std::string_view text, std::uint8_t* out, size_t size) {
  if (text.size() > kMaxLine) return false;
  size_t length = 0;
  const char* end = nullptr;
  // The three spare bytes let a slightly overlong text decode, so that the length check below
  // turns it down; a longer one makes the decoder itself fail.
  std::vector<std::uint8_t> buffer(size + 3);
  if (sodium_base642bin(buffer.data(), buffer.size(), text.data(), text.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  // Because end is passed, libsodium reports success even when it stops at a foreign character, so
  // only this comparison catches trailing text.
  if (end != text.data() + text.size() || length != size) return false;
  std::copy(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size), out);
  return true;
}

}  // namespace

std::optional<PublicKey> ParsePublicKey(std::string_view text) {
  if (!InitSodium()) return std::nullopt;
  std::string_view key_line;
  for (std::string_view line : Lines(text)) {
    line = TrimBlanks(line);
    // Comment lines are skipped wherever they stand, and their text is not looked at further.
    if (line.empty() || line.substr(0, kUntrusted.size()) == kUntrusted) continue;
    if (!key_line.empty()) return std::nullopt;  // one key only
    key_line = line;
  }
  // 2 bytes of algorithm + 8 of key id + 32 of key = 42, written as 56 base64 characters.
  std::uint8_t raw[42];
  if (key_line.empty() || !DecodeBase64(key_line, raw, sizeof raw)) return std::nullopt;
  // A key is marked "Ed" even when its signatures are prehashed; "ED" occurs only in signatures.
  if (raw[0] != 'E' || raw[1] != 'd') return std::nullopt;
  PublicKey key;
  std::copy(raw + 2, raw + 10, key.key_id.begin());
  std::copy(raw + 10, raw + 42, key.key.begin());
  return key;
}

std::optional<Signature> ParseSignature(std::string_view text) {
  if (!InitSodium()) return std::nullopt;
  std::vector<std::string_view> lines = Lines(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Only empty lines at the end were dropped; one between the four parts still makes the count
  // wrong.
  if (lines.size() != 4) return std::nullopt;
  if (lines[0].substr(0, kUntrusted.size()) != kUntrusted) return std::nullopt;
  if (lines[2].substr(0, kTrusted.size()) != kTrusted) return std::nullopt;
  if (lines[0].size() > kMaxLine || lines[2].size() > kMaxLine) return std::nullopt;
  // 2 bytes of algorithm + 8 of key id + 64 of signature = 74.
  std::uint8_t raw[74];
  if (!DecodeBase64(lines[1], raw, sizeof raw)) return std::nullopt;
  Signature signature;
  if (raw[0] == 'E' && raw[1] == 'd') {
    signature.prehashed = false;
  } else if (raw[0] == 'E' && raw[1] == 'D') {
    signature.prehashed = true;
  } else {
    return std::nullopt;
  }
  std::copy(raw + 2, raw + 10, signature.key_id.begin());
  std::copy(raw + 10, raw + 74, signature.signature.begin());
  // Stored without its prefix, exactly as Verify appends it to the signature bytes.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  if (!DecodeBase64(lines[3], signature.global_signature.data(), 64)) return std::nullopt;
  return signature;
}

// The checks run from cheapest to most telling and the first failure names the verdict. If
// libsodium cannot start, that shows as kBadPublicKey, since the key is parsed first.
Verdict Verify(std::string_view message, std::string_view signature_text,
               std::string_view public_key_text) {
  std::optional<PublicKey> key = ParsePublicKey(public_key_text);
  if (!key) return Verdict::kBadPublicKey;
  std::optional<Signature> signature = ParseSignature(signature_text);
  if (!signature) return Verdict::kBadSignatureFile;
  // Equal ids prove nothing by themselves; they only separate a wrong key from changed data.
  if (signature->key_id != key->key_id) return Verdict::kOtherKey;

  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  int status;
  if (signature->prehashed) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    static_assert(sizeof hash == 64);
    // Hashed without a key, at the full 64 bytes; another output length would give a different
    // BLAKE2b hash, not a shortened one.
    crypto_generichash(hash, sizeof hash, bytes, message.size(), nullptr, 0);
    status = crypto_sign_verify_detached(signature->signature.data(), hash, sizeof hash,
                                         key->key.data());
  } else {
    status = crypto_sign_verify_detached(signature->signature.data(), bytes, message.size(),
                                         key->key.data());
  }
  if (status != 0) return Verdict::kBadSignature;

  // The trusted comment is covered by the global signature over signature || comment.
  std::vector<unsigned char> global(signature->signature.begin(), signature->signature.end());
  // A comment "v1" makes 64 + 2 = 66 signed bytes; algorithm and key id are not among them.
  global.insert(global.end(), signature->trusted_comment.begin(), signature->trusted_comment.end());
  if (crypto_sign_verify_detached(signature->global_signature.data(), global.data(), global.size(),
                                  key->key.data()) != 0) {
    return Verdict::kBadTrustedComment;
  }
  return Verdict::kValid;
}

std::string_view VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kValid:
      return "valid";
    case Verdict::kBadPublicKey:
      return "no usable public key";
    case Verdict::kBadSignatureFile:
      return "no signature in minisign's format";
    case Verdict::kOtherKey:
      return "signed by another key";
    case Verdict::kBadSignature:
      return "signature does not match the file";
    case Verdict::kBadTrustedComment:
      return "trusted comment does not match its signature";
  }
  // Reached only by a value outside the enumerators; with no default case, compilers can warn when
  // a new verdict lacks its text.
  return "unknown";
}

}  // namespace quillora::host::minisign
