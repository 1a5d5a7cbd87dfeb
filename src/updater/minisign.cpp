/*
 * Decodes minisign public keys and signatures and checks an update package against them using
 * libsodium. verify_package runs the whole sequence: decode the key, decode the signature, verify
 * the package and the trusted comment, then compare the version named in that comment with the
 * offered and running ones. The order matters, because the comment's version carries weight only
 * once the global signature has been verified. Each step returns a Result, and the first failure
 * ends the sequence.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace velarto::updater {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
// These are decoded sizes, 42 and 74 bytes. The parsers below rely on the layout: the algorithm at
// offset 0, the key id at 2, the key or signature at 10.
constexpr std::size_t KEY_LINE_BYTES = 2 + 8 + 32;
constexpr std::size_t SIGNATURE_LINE_BYTES = 2 + 8 + 64;

bool sodium_ready() {
  // The static local runs sodium_init once, even with concurrent callers. It returns 1 when the
  // library was already initialised, so any non-negative result counts as ready.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim_ascii_space(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text made up entirely of spaces must leave here, because substr would throw with npos as its
  // start.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Standard base64 with padding, nothing else inside.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // An upper bound for the decoded size: 56 characters reserve 45 bytes for the 42 they hold. The
  // resize below cuts the buffer to the real length.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // No characters are given to ignore and no end pointer is passed, so a space or line break
  // inside the text makes decoding fail. That is why callers trim the outer text and LineReader
  // removes line ends.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The lines of a key or signature file, without their line ends ("\n" or "\r\n").
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}

  // Returns nothing once the text is used up. A final line end does not produce an extra empty
  // line, but an empty line in the middle is returned as an empty view.
  std::optional<std::string_view> next() {
    if (rest_.empty()) return std::nullopt;
    const std::size_t end = rest_.find('\n');
    std::string_view line = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view rest_;
};

// The base64 line of a key or signature file, which must decode to exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decode_line(std::optional<std::string_view> line,
                                                     std::size_t size) {
  if (!line) return std::nullopt;
  auto bytes = base64_decode(*line);
  // The exact size is what lets the parsers index and copy from fixed offsets without further
  // length checks.
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

// A missing line counts as lacking the prefix, so callers need no separate check for a file that
// ends early.
bool has_prefix(std::optional<std::string_view> line, std::string_view prefix) {
  return line && line->starts_with(prefix);
}

// Key ids are shown as minisign shows them: a little-endian 64-bit number in hexadecimal.
std::string key_id_text(const KeyId& id) {
  std::string text;
  char digits[3];
  // Walks from the last byte to the first, so the id bytes 01 02 03 04 05 06 07 08 print as
  // "0807060504030201".
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    std::snprintf(digits, sizeof digits, "%02X", *byte);
    text += digits;
  }
  return text;
}

std::vector<std::string_view> split_tabs(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\t', start);
    // At the last field `end` is npos and the huge length is clamped by substr to the rest of the
    // text. Empty text gives one empty field.
    fields.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

// Two semantic versions must match in build metadata too, so 1.2.0+a and 1.2.0+b differ here
// although their precedence is equal. If either fails to parse, the texts must be identical.
bool same_version(std::string_view signed_text, std::string_view offered_text) {
  const auto signed_version = parse_version(signed_text);
  const auto offered_version = parse_version(offered_text);
  if (signed_version && offered_version) return *signed_version == *offered_version;
  return signed_text == offered_text;
}

// The BLAKE2b-512 hash a prehashed signature covers, computed over the buffer in place.
std::array<std::uint8_t, crypto_generichash_BYTES_MAX> prehash(
    std::span<const std::uint8_t> message) {
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_state state;
  // The null key selects unkeyed hashing. The output length is itself an input to BLAKE2b, so it
  // must be the full 64 bytes here as well as in the final call.
  crypto_generichash_init(&state, nullptr, 0, hash.size());
  crypto_generichash_update(&state, message.data(), message.size());
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

}  // namespace

Result<PublicKey> parse_public_key_file(std::string_view text) {
  LineReader lines(text);
  if (!has_prefix(lines.next(), UNTRUSTED_PREFIX)) {
    return fail("the public key does not start with an untrusted comment line");
  }
  const auto bytes = decode_line(lines.next(), KEY_LINE_BYTES);
  if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return fail("the public key line is not an Ed25519 minisign key");
  }
  PublicKey key;
  std::copy_n(bytes->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

// There are two layers of base64: the outer one wraps the whole file text, and the key line inside
// it is decoded again by parse_public_key_file.
Result<PublicKey> decode_public_key(std::string_view base64_text) {
  const auto text = base64_decode(trim_ascii_space(base64_text));
  if (!text) return fail("the update public key cannot be decoded as base64");
  return parse_public_key_file(
      std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

// The calls to lines.next() consume the four lines in file order, so they cannot be rearranged.
// Lines after the fourth are not read.
Result<Signature> parse_signature_file(std::string_view text) {
  LineReader lines(text);
  if (!has_prefix(lines.next(), UNTRUSTED_PREFIX)) {
    return fail("the signature does not start with an untrusted comment line");
  }
  const auto bytes = decode_line(lines.next(), SIGNATURE_LINE_BYTES);
  // The second byte picks the algorithm: 'd' means the message itself was signed, 'D' its hash.
  if (!bytes || (*bytes)[0] != 'E' || ((*bytes)[1] != 'd' && (*bytes)[1] != 'D')) {
    return fail("the signature line is not an Ed25519 minisign signature");
  }
  const auto trusted = lines.next();
  if (!has_prefix(trusted, TRUSTED_PREFIX)) {
    return fail("the signature has no trusted comment line");
  }
  const auto global = decode_line(lines.next(), 64);
  if (!global) return fail("the signature has no valid global signature line");

  Signature signature;
  signature.algorithm =
      (*bytes)[1] == 'D' ? SignatureAlgorithm::Prehashed : SignatureAlgorithm::Legacy;
  std::copy_n(bytes->begin() + 2, signature.key_id.size(), signature.key_id.begin());
  std::copy_n(bytes->begin() + 10, signature.signature.size(), signature.signature.begin());
  // Copied into an owned string, since `trusted` points into the caller's text, which
  // decode_signature frees on return. The bytes must stay unchanged because the global signature
  // covers them.
  signature.trusted_comment = trusted->substr(TRUSTED_PREFIX.size());
  std::ranges::copy(*global, signature.global_signature.begin());
  return signature;
}

Result<Signature> decode_signature(std::string_view base64_text) {
  const auto text = base64_decode(trim_ascii_space(base64_text));
  if (!text) return fail("the signature cannot be decoded as base64");
  return parse_signature_file(
      std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

Result<> verify_signature(const PublicKey& key, const Signature& signature,
                          std::span<const std::uint8_t> message) {
  if (!sodium_ready()) return fail("the signature library could not be initialised");
  // Comparing ids first gives a message that names both keys instead of a bare verification
  // failure. The id proves nothing by itself; the checks below decide.
  if (signature.key_id != key.key_id) {
    return fail("the package was signed with the key " + key_id_text(signature.key_id) +
                ", not with the update key " + key_id_text(key.key_id));
  }

  int status = 0;
  if (signature.algorithm == SignatureAlgorithm::Prehashed) {
    const auto hash = prehash(message);
    status = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                         key.key.data());
  } else {
    status = crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                         key.key.data());
  }
  if (status != 0) return fail("the package signature is not valid");

  // The global signature covers the 64 signature bytes followed directly by the comment text, so
  // "version:1.2.0" makes a 77-byte message. This ties the comment to this one signature and keeps
  // it from being moved to another package.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return fail("the signature's trusted comment is not valid");
  }
  return {};
}

std::optional<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view FIELD = "version:";
  for (std::string_view field : split_tabs(trusted_comment)) {
    // The comment "timestamp:1\tversion:v1.2.0" gives "1.2.0". A field with nothing after the
    // colon gives an empty string, which counts as a named version and not as an absent one.
    if (field.starts_with(FIELD)) return std::string(strip_v_prefix(field.substr(FIELD.size())));
  }
  return std::nullopt;
}

// Expects a signature that verify_signature has already accepted, since nothing here checks that
// the comment is genuine.
Result<> check_signed_version(const Signature& signature, std::string_view offered_version,
                              const Version& current_version, const VersionBinding& rules) {
  const auto version = signed_version(signature.trusted_comment);
  if (!version) {
    if (rules.require_signed_version) return fail("The update's signature names no version");
    return {};
  }
  if (!same_version(*version, offered_version)) {
    return fail("The update was signed for version " + *version +
                ", but the announced version is " + std::string(offered_version));
  }
  // same_version also accepts identical texts that are not versions, such as "nightly" on both
  // sides. They stop here because they have no precedence to compare.
  const auto parsed = parse_version(*version);
  if (!parsed) {
    return fail("The update's signature names the version \"" + *version +
                "\", which is not a semantic version");
  }
  // Equal precedence is refused as well: signed 1.2.0+2 against running 1.2.0+1 compares equal.
  // Allowing downgrades skips this test but not the match with the offered version.
  if (!rules.allow_downgrades && compare_precedence(*parsed, current_version) <= 0) {
    return fail("The update was signed for version " + *version +
                ", which is not newer than the running " + to_string(current_version));
  }
  return {};
}

Result<> verify_package(std::string_view public_key_base64, std::string_view signature_base64,
                        std::span<const std::uint8_t> package, std::string_view offered_version,
                        const Version& current_version, const VersionBinding& rules) {
  const auto key = decode_public_key(public_key_base64);
  if (!key) return std::unexpected(key.error());
  const auto signature = decode_signature(signature_base64);
  if (!signature) return std::unexpected(signature.error());
  if (auto verified = verify_signature(*key, *signature, package); !verified) return verified;
  return check_signed_version(*signature, offered_version, current_version, rules);
}

}  // namespace velarto::updater
