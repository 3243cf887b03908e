// Fuzzes the minisign reader: public keys, signature files and verification of a message.
//
// The input is split at its first two NUL bytes into a public-key text, a signature text and the
// message; without them the whole input is tried as each kind of text against a fixed key.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/minisign.h"

namespace {

// A well-formed key, so that inputs that carry only a signature still reach the checks.
constexpr std::string_view kKey =
    "untrusted comment: minisign public key C56B54D1989A39AF\n"
    "RWSvOZqY0VRrxWgRLKOZtYfuaOc6Xx6eguZ9Z9hrPPH0kQyz5q1dR34q\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ms = quillora::host::minisign;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t first = input.find('\0');
  size_t second = first == std::string_view::npos ? first : input.find('\0', first + 1);
  if (second != std::string_view::npos) {
    std::string_view key = input.substr(0, first);
    std::string_view signature = input.substr(first + 1, second - first - 1);
    std::string_view message = input.substr(second + 1);
    ms::Verify(message, signature, key);
    return 0;
  }
  ms::ParsePublicKey(input);
  if (auto signature = ms::ParseSignature(input)) {
    (void)signature->trusted_comment.size();
  }
  ms::Verify(input, input, kKey);
  ms::Verify("message", input, kKey);
  return 0;
}
