// minisign signatures, verified with libsodium.
//
// A public key file is an "untrusted comment: " line and a base64 line holding "Ed", an 8-byte
// key id and a 32-byte Ed25519 key. A signature file is an "untrusted comment: " line, a base64
// line holding the algorithm ("Ed": the signature covers the bytes themselves, "ED": it covers
// their BLAKE2b-512 hash), the key id and the 64-byte signature, a "trusted comment: " line, and
// the base64 global signature over the signature and the trusted comment's text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "updater/error.h"
#include "updater/semver.h"

namespace velarto::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class SignatureAlgorithm : std::uint8_t { Legacy, Prehashed };

struct Signature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// Reads the text of a public key file.
Result<PublicKey> parse_public_key_file(std::string_view text);
// Reads the base64 encoding of a public key file's text, the form the build settings hold.
Result<PublicKey> decode_public_key(std::string_view base64_text);

// Reads the text of a signature file.
Result<Signature> parse_signature_file(std::string_view text);
// Reads the base64 encoding of a signature file's text, the form the manifest holds.
Result<Signature> decode_signature(std::string_view base64_text);

// Checks the key id, the signature over `message` and the global signature.
Result<> verify_signature(const PublicKey& key, const Signature& signature,
                          std::span<const std::uint8_t> message);

// The version a trusted comment names: the first tab-separated field that begins with
// "version:", the text after the colon without leading "v" characters.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// What a package's signature must say about its version. The strictest rules are the default.
struct VersionBinding {
  // Off: a signature that names no version is accepted (for a publisher whose older signatures
  // lack it). A version that is named is checked all the same.
  bool require_signed_version = true;
  // On: the signed version need not be newer than the running one.
  bool allow_downgrades = false;
};

// Checks the version the signature names: it must be a semantic version, the offered one, and of
// higher precedence than `current_version`, so that an old package signed by the publisher cannot
// be offered again to roll the program back.
Result<> check_signed_version(const Signature& signature, std::string_view offered_version,
                              const Version& current_version, const VersionBinding& rules);

// Everything an update package goes through before it is trusted: both base64 texts decoded,
// the signature verified with the key, and the version binding checked against the running
// version. The one check to call wherever a package is about to be installed.
Result<> verify_package(std::string_view public_key_base64, std::string_view signature_base64,
                        std::span<const std::uint8_t> package, std::string_view offered_version,
                        const Version& current_version, const VersionBinding& rules = {});

}  // namespace velarto::updater
