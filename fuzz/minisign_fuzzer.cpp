// Signatures arrive in the update service's answer, so their text is outside input. Reading a
// key or a signature must never crash, and no signature but the one minisign made may verify
// the message with the real key (the prehashed and the legacy one below): Ed25519 in libsodium
// accepts one encoding per signature.
//
// Input: a signature file's text; or, with a NUL byte in it, a public key file's text before the
// NUL and a signature file's text after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "updater/minisign.h"

namespace {

using namespace velarto::updater;

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr std::string_view PUBLIC_KEY_FILE =
    "untrusted comment: minisign public key 1EF2DD4A96CF247B\n"
    "RWR7JM+WSt3yHusFKkgf7JdjnjWUUn1s5pdsqTWaMv8u9uirVVFXo3Ut\n";
constexpr std::string_view MESSAGE = "velarto update package\n";
constexpr std::string_view PREHASHED_SIGNATURE_FILE =
    "untrusted comment: signature from minisign secret key\n"
    "RUR7JM+WSt3yHhl50ocXlVVZuZm70xZIRtKAgU9qzBL6o/LATZ/"
    "7WIBHePByFIyHMBhrefTBcVuB6pUMbtRC0dai4wyBAX7ckwU=\n"
    "trusted comment: timestamp:1700000000\tfile:velarto.app.tar.gz\tversion:0.2.8\n"
    "R2dBtgFbJHEudq+34YNyNWzNs9gc2kNHnqgxE6atfbf0hK08KisDf5bC0Qvyhg3Mpyy1oQei5ek50QDeOhXACg==\n";
constexpr std::string_view LEGACY_SIGNATURE_FILE =
    "untrusted comment: signature from minisign secret key\n"
    "RWR7JM+WSt3yHvLkt8ra0fFtth0/X1WTQ02kG0HXeWYTfFJj5hhSB0eY8/MAw/"
    "iBgX+4fFntqf23jz1M4Emuwt/plkLjImNWrQY=\n"
    "trusted comment: version:v0.2.8\n"
    "qgjx0EdkGGf+ktNcp2BwvU08zCpN2ibbQVVAy21UuqWoTuVsHUzRNI6RfLnxZMQx2xobns6BkYpavQRt1Q41CQ==\n";

bool same(const Signature& a, const Signature& b) {
  return a.algorithm == b.algorithm && a.key_id == b.key_id && a.signature == b.signature &&
         a.trusted_comment == b.trusted_comment && a.global_signature == b.global_signature;
}

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PublicKey real_key = *parse_public_key_file(PUBLIC_KEY_FILE);
  static const Signature prehashed = *parse_signature_file(PREHASHED_SIGNATURE_FILE);
  static const Signature legacy = *parse_signature_file(LEGACY_SIGNATURE_FILE);

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view signature_text = nul == input.npos ? input : input.substr(nul + 1);
  if (nul != input.npos) {
    const auto key = parse_public_key_file(input.substr(0, nul));
    const auto signature = parse_signature_file(signature_text);
    if (key && signature) (void)verify_signature(*key, *signature, bytes(MESSAGE));
  }
  (void)decode_public_key(input);
  (void)decode_signature(input);

  const auto signature = parse_signature_file(signature_text);
  if (!signature) return 0;
  static const Version running = *parse_version("0.2.7");
  (void)check_signed_version(*signature, "0.2.8", running, {});
  if (verify_signature(real_key, *signature, bytes(MESSAGE))) {
    check(same(*signature, prehashed) || same(*signature, legacy));
  }
  return 0;
}
