// minisign key and signature files as the real minisign tool writes them (fixed vectors made
// with minisign 0.11), checked against a small message.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "updater/minisign.h"

namespace {

using namespace velarto::updater;

// Checks the minisign side of the updater against fixed keys and signatures, from parsing the
// files up to the final decision on a package. The earlier tests go through the local verify
// helper, which parses the key text, then the signature text, then checks the message. The later
// ones start from the base64 texts and add the version rules: the version in the trusted comment
// must match the announced one and, by default, be newer than the running one. The fixtures depend
// on each other, so a key, the message and the signatures over it can only be changed together.
constexpr std::string_view PUBLIC_KEY_FILE =
    "untrusted comment: minisign public key 1EF2DD4A96CF247B\n"
    "RWR7JM+WSt3yHusFKkgf7JdjnjWUUn1s5pdsqTWaMv8u9uirVVFXo3Ut\n";
// The key id in this comment line also appears in the error text expected for a signature by
// another key.
constexpr std::string_view OTHER_PUBLIC_KEY_FILE =
    "untrusted comment: minisign public key 7FBB453AB2700672\n"
    "RWRyBnCyOkW7f1AXEy9eq8rnhPQNtIsEf511Sl3wSqJXB1rBcha1H0HS\n";
// The final newline is one of the signed bytes. Changing anything here invalidates the signatures
// below; one refusal case does nothing more than drop that newline.
constexpr std::string_view MESSAGE = "velarto update package\n";

// Prehashed ("ED") by the first key.
constexpr std::string_view PREHASHED_SIGNATURE =
    "untrusted comment: signature from minisign secret key\n"
    "RUR7JM+WSt3yHhl50ocXlVVZuZm70xZIRtKAgU9qzBL6o/LATZ/"
    "7WIBHePByFIyHMBhrefTBcVuB6pUMbtRC0dai4wyBAX7ckwU=\n"
    "trusted comment: timestamp:1700000000\tfile:velarto.app.tar.gz\tversion:0.2.8\n"
    "R2dBtgFbJHEudq+34YNyNWzNs9gc2kNHnqgxE6atfbf0hK08KisDf5bC0Qvyhg3Mpyy1oQei5ek50QDeOhXACg==\n";
// Legacy ("Ed") by the first key.
constexpr std::string_view LEGACY_SIGNATURE =
    "untrusted comment: signature from minisign secret key\n"
    "RWR7JM+WSt3yHvLkt8ra0fFtth0/X1WTQ02kG0HXeWYTfFJj5hhSB0eY8/MAw/"
    "iBgX+4fFntqf23jz1M4Emuwt/plkLjImNWrQY=\n"
    "trusted comment: version:v0.2.8\n"
    "qgjx0EdkGGf+ktNcp2BwvU08zCpN2ibbQVVAy21UuqWoTuVsHUzRNI6RfLnxZMQx2xobns6BkYpavQRt1Q41CQ==\n";
// Prehashed by the second key.
constexpr std::string_view OTHER_KEY_SIGNATURE =
    "untrusted comment: signature from minisign secret key\n"
    "RURyBnCyOkW7fxO3vxOYu9KktdqUhWO3PCfw97acSyfuCKeYlO6Kk45T4gU05A13Xxowb5kK0HwO/"
    "kCq6YrWT2qiPGt9mUKkRQA=\n"
    "trusted comment: version:0.2.8\n"
    "SG3irjGm+FK874ZSFXaP+mhCP4fe1z9UaxZ9MJ2iRjUglSYixcUnuinppybNOIlHTfBPIDI/Z6jC6TlUhM4EBA==\n";

// The base64 texts of PUBLIC_KEY_FILE and PREHASHED_SIGNATURE, as configuration and manifest
// carry them.
constexpr std::string_view PUBLIC_KEY_BASE64 =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMUVGMkRENEE5NkNGMjQ3QgpSV1I3Sk0rV1N0M3lI"
    "dXNGS2tnZjdKZGpualdVVW4xczVwZHNxVFdhTXY4dTl1aXJWVkZYbzNVdAo=";
// The adjacent literals join into one string without line breaks. It is a separate copy, not
// computed from PREHASHED_SIGNATURE, so a change to one has to be made in the other too.
constexpr std::string_view PREHASHED_SIGNATURE_BASE64 =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUlVSN0pNK1dTdDN5SGhs"
    "NTBvY1hsVlZadVptNzB4WklSdEtBZ1U5cXpCTDZvL0xBVFovN1dJQkhlUEJ5Rkl5SE1CaHJlZlRCY1Z1QjZwVU1idFJD"
    "MGRhaTR3eUJBWDdja3dVPQp0cnVzdGVkIGNvbW1lbnQ6IHRpbWVzdGFtcDoxNzAwMDAwMDAwCWZpbGU6dmVsYXJ0by5h"
    "cHAudGFyLmd6CXZlcnNpb246MC4yLjgKUjJkQnRnRmJKSEV1ZHErMzRZTnlOV3pOczlnYzJrTkhucWd4RTZhdGZiZjBo"
    "SzA4S2lzRGY1YkMwUXZ5aGczTXB5eTFvUWVpNWVrNTBRRGVPaFhBQ2c9PQo=";

// The span points into the caller's text and copies nothing, so the text must outlive every use of
// the span.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Verifies `message` against a signature file text with a public key file text.
Result<> verify(std::string_view key_file, std::string_view signature_file,
                std::string_view message = MESSAGE) {
  // The steps stop at the first failure and pass its error on unchanged, so a case that expects a
  // certain message also shows which step refused it. The key is parsed before the signature, so a
  // bad key hides a bad signature.
  const auto key = parse_public_key_file(key_file);
  if (!key) return std::unexpected(key.error());
  const auto signature = parse_signature_file(signature_file);
  if (!signature) return std::unexpected(signature.error());
  return verify_signature(*key, *signature, bytes(message));
}

// Changes only the first match. If `from` does not occur, find returns npos and
// std::string::replace throws std::out_of_range, so a case whose pattern no longer fits its
// fixture fails loudly instead of testing unchanged text.
std::string replace(std::string_view text, std::string_view from, std::string_view to) {
  std::string changed(text);
  changed.replace(changed.find(from), from.size(), to);
  return changed;
}

TEST(Minisign, VerifiesPrehashedAndLegacySignatures) {
  const auto prehashed = parse_signature_file(PREHASHED_SIGNATURE);
  const auto legacy = parse_signature_file(LEGACY_SIGNATURE);
  // A failed ASSERT leaves the test here, so the reads through -> below never touch an empty
  // result.
  ASSERT_TRUE(prehashed && legacy);
  EXPECT_EQ(prehashed->algorithm, SignatureAlgorithm::Prehashed);
  EXPECT_EQ(legacy->algorithm, SignatureAlgorithm::Legacy);
  EXPECT_TRUE(verify(PUBLIC_KEY_FILE, PREHASHED_SIGNATURE));
  EXPECT_TRUE(verify(PUBLIC_KEY_FILE, LEGACY_SIGNATURE));
}

TEST(Minisign, RefusesWhatTheKeyDidNotSign) {
  struct Case {
    const char* name;
    std::string key;
    std::string signature;
    std::string message;
    std::string error;
  };
  // Each case spoils one thing and names the check that must catch it. A foreign key id is
  // reported with both ids rather than as a bad signature. The changed trusted comment leaves the
  // package signature intact, so it has an error of its own; without that check the signed version
  // could be edited from 0.2.8 to 0.2.9 unnoticed.
  const Case cases[] = {
      {"another key", std::string(PUBLIC_KEY_FILE), std::string(OTHER_KEY_SIGNATURE),
       std::string(MESSAGE),
       "the package was signed with the key 7FBB453AB2700672, not with the update key "
       "1EF2DD4A96CF247B"},
      {"changed bytes, prehashed", std::string(PUBLIC_KEY_FILE), std::string(PREHASHED_SIGNATURE),
       "velarto update packagE\n", "the package signature is not valid"},
      {"changed bytes, legacy", std::string(PUBLIC_KEY_FILE), std::string(LEGACY_SIGNATURE),
       "velarto update package", "the package signature is not valid"},
      {"changed trusted comment", std::string(PUBLIC_KEY_FILE),
       replace(PREHASHED_SIGNATURE, "version:0.2.8", "version:0.2.9"), std::string(MESSAGE),
       "the signature's trusted comment is not valid"},
      // Same key id, another key: the signature check itself must fail.
      {"key id copied onto another key",
       replace(OTHER_PUBLIC_KEY_FILE, "RWRyBnCyOkW7f1AX", "RWX5KQ+ZNc9fQqZN"),
       std::string(PREHASHED_SIGNATURE), std::string(MESSAGE),
       "the package signature is not valid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = verify(c.key, c.signature, c.message);
    // Has to come before error(), which may only be read from a failed result.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
  }
}

TEST(Minisign, RefusesMalformedFiles) {
  // The first three texts lack required lines, and the rest are a valid file with one edit each.
  // Only parsing is tried, so the refusal cannot come from a later signature check.
  const std::string lines[] = {
      "",
      "trusted comment: x\n",
      "untrusted comment: x\n",
      replace(PREHASHED_SIGNATURE, "trusted comment: ", "comment: "),
      replace(PREHASHED_SIGNATURE, "RUR7JM", "RXR7JM"),  // algorithm "E?"
      replace(PREHASHED_SIGNATURE, "ckwU=", "ckw=="),    // signature line one byte short
      replace(PREHASHED_SIGNATURE, "XACg==", "XACg"),    // global signature without padding
  };
  for (const auto& text : lines) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_signature_file(text));
  }
  // Applies to the key line the marker that the prehashed signature starts with, which a public
  // key must not carry.
  EXPECT_FALSE(parse_public_key_file(replace(PUBLIC_KEY_FILE, "RWR7", "RUR7")));
  // Cuts the 19 characters of "untrusted comment: " and one more, so the first line no longer
  // starts with the required prefix while the key line stays whole.
  EXPECT_FALSE(parse_public_key_file(PUBLIC_KEY_FILE.substr(20)));
  // Windows line ends are read as well.
  std::string crlf = replace(PREHASHED_SIGNATURE, "key\n", "key\r\n");
  // Only the first line end became \r\n and the other lines still end in \n, so the reader has to
  // accept a mix within one file.
  EXPECT_TRUE(verify(PUBLIC_KEY_FILE, crlf));
}

TEST(Minisign, VerifiesThePackageFromItsBase64Texts) {
  const Version running = *parse_version("0.2.7");
  // Everything agrees here: the trusted comment names 0.2.8, the announced version is 0.2.8, and
  // the running 0.2.7 is older.
  EXPECT_TRUE(verify_package(PUBLIC_KEY_BASE64, PREHASHED_SIGNATURE_BASE64, bytes(MESSAGE), "0.2.8",
                             running));
  // A valid signature of 0.2.8 does not take a shell that already runs it anywhere.
  const auto same = verify_package(PUBLIC_KEY_BASE64, PREHASHED_SIGNATURE_BASE64, bytes(MESSAGE),
                                   "0.2.8", *parse_version("0.2.8"));
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().message,
            "The update was signed for version 0.2.8, which is not newer than the running 0.2.8");
  // The key is good in this call and the signature is good in the next, so each message can only
  // be about the one broken argument.
  const auto not_base64 =
      verify_package(PUBLIC_KEY_BASE64, "not base64!", bytes(MESSAGE), "0.2.8", running);
  ASSERT_FALSE(not_base64);
  EXPECT_EQ(not_base64.error().message, "the signature cannot be decoded as base64");
  const auto bad_key =
      verify_package("%%", PREHASHED_SIGNATURE_BASE64, bytes(MESSAGE), "0.2.8", running);
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error().message, "the update public key cannot be decoded as base64");
}

TEST(Minisign, SignedVersionIsTheFirstVersionField) {
  struct Case {
    const char* comment;
    // An absent field (nullopt) differs from an empty one (""). check_signed_version may accept
    // the first when unversioned signatures are allowed, but refuses the second as no semantic
    // version.
    std::optional<std::string> version;
  };
  // Fields are separated by tabs alone, so "timestamp:1 version:0.2.8" is a single timestamp
  // field. The name is case-sensitive, and the first version field wins: "vv0.2.8" loses both
  // leading v's and the later 0.2.9 is ignored.
  const Case cases[] = {
      {"timestamp:1\tfile:x\tversion:0.2.8", "0.2.8"},
      {"version:vv0.2.8\tversion:0.2.9", "0.2.8"},
      {"version:", ""},
      {"timestamp:1 version:0.2.8", std::nullopt},  // not a field of its own
      {"Version:0.2.8", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(signed_version(c.comment), c.version);
  }
}

// A shell running 0.2.7 is offered a package; the rules are the strict defaults unless a case
// accepts unversioned signatures ("unversioned") or downgrades ("downgrades").
TEST(Minisign, VersionBindingTable) {
  struct Case {
    const char* comment;
    const char* offered;
    // A string_view, so that the comparisons with the rule names below compare text and not
    // pointers.
    std::string_view rules;
    const char* error;  // nullptr: accepted
  };
  // The messages fix the order of the checks: a missing version, then a mismatch with the
  // announced text, then a text that is no semantic version, then one that is not newer. So
  // "latest" against 0.2.8 is a mismatch, and only "latest" against "latest" reaches the third
  // check. The match covers build metadata (+a is not +b), though precedence ignores it. Allowing
  // downgrades lifts only the last check.
  const Case cases[] = {
      {"version:0.2.8", "0.2.8", "", nullptr},
      {"version:v0.2.8", "0.2.8", "", nullptr},
      {"version:0.2.8", "0.2.8", "unversioned", nullptr},
      {"version:1.0.0-rc.1", "1.0.0-rc.1", "", nullptr},
      {"timestamp:1", "0.2.8", "unversioned", nullptr},
      {"timestamp:1", "0.2.8", "", "The update's signature names no version"},
      {"", "0.2.8", "", "The update's signature names no version"},
      {"version:0.2.9", "0.2.8", "",
       "The update was signed for version 0.2.9, but the announced version is 0.2.8"},
      {"version:0.2.9", "0.2.8", "unversioned",
       "The update was signed for version 0.2.9, but the announced version is 0.2.8"},
      {"version:0.2.8+a", "0.2.8+b", "",
       "The update was signed for version 0.2.8+a, but the announced version is 0.2.8+b"},
      {"version:latest", "0.2.8", "",
       "The update was signed for version latest, but the announced version is 0.2.8"},
      // A text that is no version is refused even where the manifest says the same.
      {"version:latest", "latest", "unversioned",
       "The update's signature names the version \"latest\", which is not a semantic version"},
      {"version:", "", "unversioned",
       "The update's signature names the version \"\", which is not a semantic version"},
      // An old package, properly signed for its own version, offered again: a rollback.
      {"version:0.2.6", "0.2.6", "",
       "The update was signed for version 0.2.6, which is not newer than the running 0.2.7"},
      {"version:0.2.6", "0.2.6", "unversioned",
       "The update was signed for version 0.2.6, which is not newer than the running 0.2.7"},
      {"version:0.2.7", "0.2.7", "",
       "The update was signed for version 0.2.7, which is not newer than the running 0.2.7"},
      // Build metadata does not count in precedence.
      {"version:0.2.7+other", "0.2.7+other", "",
       "The update was signed for version 0.2.7+other, which is not newer than the running 0.2.7"},
      {"version:0.2.7-rc.1", "0.2.7-rc.1", "",
       "The update was signed for version 0.2.7-rc.1, which is not newer than the running 0.2.7"},
      {"version:0.2.6", "0.2.6", "downgrades", nullptr},
      {"version:0.2.9", "0.2.6", "downgrades",
       "The update was signed for version 0.2.9, but the announced version is 0.2.6"},
  };
  const Version running = *parse_version("0.2.7");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.comment) + " / " + c.offered + " / " + std::string(c.rules));
    // Only the trusted comment is filled in, because the version rules are tried here apart from
    // the cryptography. That way no real signature is needed for every version in the table.
    Signature signature;
    signature.trusted_comment = c.comment;
    // Each word loosens one rule: "" gives required and no downgrades, "unversioned" gives not
    // required and no downgrades, "downgrades" gives required and downgrades allowed.
    const VersionBinding rules{.require_signed_version = c.rules != "unversioned",
                               .allow_downgrades = c.rules == "downgrades"};
    const auto result = check_signed_version(signature, c.offered, running, rules);
    if (c.error == nullptr) {
      EXPECT_TRUE(result);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.error);
    }
  }
}

}  // namespace
