// Byte-level helpers shared by the URL parser: percent-encode sets and UTF-8 handling.
#pragma once

#include <array>
#include <cstddef>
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

// Each byte's value as a hex digit, or -1: one look-up per digit for the decoders.
inline constexpr auto HEX_DIGIT_VALUES = [] {
  std::array<signed char, 256> values{};
  for (int c = 0; c < 256; ++c) {
    values[static_cast<std::size_t>(c)] =
        is_ascii_hex_digit(static_cast<unsigned char>(c))
            ? static_cast<signed char>(hex_value(static_cast<unsigned char>(c)))
            : static_cast<signed char>(-1);
  }
  return values;
}();
// The byte that the two hex digits at `text[i]` and `text[i + 1]` stand for; -1 when there are no
// two hex digits there.
constexpr int decode_hex_pair(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size()) return -1;
  const int high = HEX_DIGIT_VALUES[static_cast<unsigned char>(text[i])];
  const int low = HEX_DIGIT_VALUES[static_cast<unsigned char>(text[i + 1])];
  return (high | low) < 0 ? -1 : high * 16 + low;
}

bool iequals_ascii(std::string_view a, std::string_view b);
bool is_valid_utf8(std::string_view text);

}  // namespace velarto::url::detail

namespace velarto::url {

// What "+" stands for: itself, or a space as in form-urlencoded text.
enum class PlusSign : std::uint8_t { Itself, Space };
// Percent-decodes bytes; "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text, PlusSign plus = PlusSign::Itself);
// Replaces every ill-formed UTF-8 sequence with U+FFFD (maximal subparts, as browsers decode).
std::string sanitize_utf8(std::string_view text);

}  // namespace velarto::url
