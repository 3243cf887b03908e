// Verification of minisign signatures (Ed25519), the check that an update script comes from its
// maker unchanged.
//
// A public key is minisign's text form: an optional "untrusted comment:" line, then the base64 of
// "Ed", an 8-byte key id and the 32-byte key. A signature file has four lines: the untrusted
// comment, the base64 of the algorithm ("Ed": signed over the file itself; "ED": signed over the
// file's BLAKE2b-512 hash), the key id and the 64-byte signature; the trusted comment; and the
// base64 of the global signature over the signature and the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::host::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

/// The key in a public-key text (with or without its comment line); nullopt when the text is not
/// one minisign Ed25519 public key.
std::optional<PublicKey> ParsePublicKey(std::string_view text);
/// The parts of a signature file; nullopt when it is not in minisign's format (lines may end in
/// CR LF; a final line break is optional).
std::optional<Signature> ParseSignature(std::string_view text);

enum class Verdict {
  kValid,
  kBadPublicKey,       // no key, or not a minisign public key
  kBadSignatureFile,   // no signature, or not in minisign's format
  kOtherKey,           // signed by another key (the key ids differ)
  kBadSignature,       // the signature does not cover these bytes
  kBadTrustedComment,  // the trusted comment was changed or its signature is wrong
};

/// Checks that signature_text is a minisign signature of exactly the bytes of message by the key
/// in public_key_text, trusted comment included. Anything but kValid means "do not trust".
Verdict Verify(std::string_view message, std::string_view signature_text,
               std::string_view public_key_text);

/// A short English description of a verdict, for traces.
std::string_view VerdictText(Verdict verdict);

}  // namespace quillora::host::minisign
