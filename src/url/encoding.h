// Byte-level helpers shared by the URL parser: percent-encode sets and UTF-8 handling.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velarto::url::detail {

// The standard's percent-encode sets, each a superset of the one before it (except the
// special-query set, which adds only "'" to the query set).
enum class EncodeSet : std::uint8_t {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,
};

bool in_encode_set(unsigned char byte, EncodeSet set);
// Every byte's membership of `set`, for loops that look bytes up themselves.
const std::array<bool, 256>& encode_set_members(EncodeSet set);

// Appends `byte`, percent-encoded when it is in `set`. Input is UTF-8, so encoding every byte of
// a multi-byte sequence is the same as encoding the code point.
void append_encoded(std::string& out, unsigned char byte, EncodeSet set);
// Appends `bytes` percent-encoded, reading each ill-formed UTF-8 sequence in them as U+FFFD.
void append_encoded(std::string& out, std::string_view bytes, EncodeSet set);

constexpr bool is_ascii_alpha(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_ascii_hex_digit(unsigned char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_ascii_alphanumeric(unsigned char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr unsigned char ascii_lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}
constexpr int hex_value(unsigned char c) {
  if (is_ascii_digit(c)) return c - '0';
  return ascii_lower(c) - 'a' + 10;
}

bool iequals_ascii(std::string_view a, std::string_view b);
bool is_valid_utf8(std::string_view text);

}  // namespace velarto::url::detail

namespace velarto::url {

// Percent-decodes bytes; "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);
// Replaces every ill-formed UTF-8 sequence with U+FFFD (maximal subparts, as browsers decode).
std::string sanitize_utf8(std::string_view text);

}  // namespace velarto::url
