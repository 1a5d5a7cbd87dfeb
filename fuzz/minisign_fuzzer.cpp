// Signatures arrive in the update service's answer, so their text is outside input. Reading a
// key or a signature must never crash, and no signature but the one minisign made may verify
// the message with the real key: Ed25519 in libsodium accepts one encoding per signature.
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
constexpr std::string_view SIGNATURE_FILE =
    "untrusted comment: signature from minisign secret key\n"
    "RUR7JM+WSt3yHhl50ocXlVVZuZm70xZIRtKAgU9qzBL6o/LATZ/"
    "7WIBHePByFIyHMBhrefTBcVuB6pUMbtRC0dai4wyBAX7ckwU=\n"
    "trusted comment: timestamp:1700000000\tfile:velarto.app.tar.gz\tversion:0.2.8\n"
    "R2dBtgFbJHEudq+34YNyNWzNs9gc2kNHnqgxE6atfbf0hK08KisDf5bC0Qvyhg3Mpyy1oQei5ek50QDeOhXACg==\n";

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PublicKey real_key = *parse_public_key_file(PUBLIC_KEY_FILE);
  static const Signature real_signature = *parse_signature_file(SIGNATURE_FILE);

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
  (void)check_signed_version(*signature, "0.2.8", true);
  if (verify_signature(real_key, *signature, bytes(MESSAGE))) {
    check(signature->signature == real_signature.signature);
    check(signature->trusted_comment == real_signature.trusted_comment);
    check(signature->global_signature == real_signature.global_signature);
  }
  return 0;
}
