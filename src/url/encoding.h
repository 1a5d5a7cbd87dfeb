// Byte-level helpers shared by the URL parser: percent-encode sets, UTF-8 handling, and scans
// that look at sixteen bytes at a time.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

constexpr bool in_query_set(unsigned char c) {
  return c < 0x20 || c > 0x7E || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}

constexpr bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}

constexpr bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= ']') || c == '|';
}

constexpr bool in_component_set(unsigned char c) {
  return in_userinfo_set(c) || (c >= '$' && c <= '&') || c == '+' || c == ',';
}

constexpr bool in_set(unsigned char c, EncodeSet set) {
  switch (set) {
    case EncodeSet::C0Control:
      return c < 0x20 || c > 0x7E;
    case EncodeSet::Fragment:
      return c < 0x20 || c > 0x7E || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return in_query_set(c);
    case EncodeSet::SpecialQuery:
      return in_query_set(c) || c == '\'';
    case EncodeSet::Path:
      return in_path_set(c);
    case EncodeSet::Userinfo:
      return in_userinfo_set(c);
    case EncodeSet::Component:
      return in_component_set(c);
    case EncodeSet::FormUrlencoded:
      return in_component_set(c) || c == '!' || (c >= '\'' && c <= ')') || c == '~';
  }
  return true;
}

// Every byte's membership of every set, worked out at compile time: encoding is a table lookup,
// and tables built from it at compile time are ready before any static initialiser parses a URL.
inline constexpr std::size_t ENCODE_SET_COUNT =
    static_cast<std::size_t>(EncodeSet::FormUrlencoded) + 1;
inline constexpr auto ENCODE_SET_MEMBERSHIP = [] {
  std::array<std::array<bool, 256>, ENCODE_SET_COUNT> table{};
  for (std::size_t set = 0; set < ENCODE_SET_COUNT; ++set) {
    for (std::size_t c = 0; c < 256; ++c) {
      table[set][c] = in_set(static_cast<unsigned char>(c), static_cast<EncodeSet>(set));
    }
  }
  return table;
}();

constexpr bool in_encode_set(unsigned char byte, EncodeSet set) {
  return ENCODE_SET_MEMBERSHIP[static_cast<std::size_t>(set)][byte];
}
// Every byte's membership of `set`, for loops that look bytes up themselves.
constexpr const std::array<bool, 256>& encode_set_members(EncodeSet set) {
  return ENCODE_SET_MEMBERSHIP[static_cast<std::size_t>(set)];
}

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

// Where the run of bytes that `table` maps to zero (false, or PLAIN) ends, from `i` on: eight
// bytes a step while none of them ends it.
template <class Table>
constexpr std::size_t end_of_run(const Table& table, std::string_view input, std::size_t i) {
  const auto at = [&](std::size_t k) { return table[static_cast<unsigned char>(input[k])]; };
  for (; i + 8 <= input.size(); i += 8) {
    if ((at(i) | at(i + 1) | at(i + 2) | at(i + 3) | at(i + 4) | at(i + 5) | at(i + 6) |
         at(i + 7)) != 0) {
      break;
    }
  }
  while (i < input.size() && !at(i)) ++i;
  return i;
}

// Sixteen bytes as one value, through GCC's vector extension: SSE2 or NEON code where the
// machine has vectors, plain code where it has none. Comparing a chunk gives -1 in each byte
// where the comparison holds and 0 elsewhere: the bytes it marks.
using Chunk = signed char __attribute__((vector_size(16)));
inline constexpr std::size_t CHUNK_SIZE = sizeof(Chunk);

inline Chunk load_chunk(const char* bytes) {
  Chunk chunk;
  std::memcpy(&chunk, bytes, sizeof chunk);
  return chunk;
}

inline void store_chunk(char* bytes, Chunk chunk) {
  std::memcpy(bytes, &chunk, sizeof chunk);
}

// The index of the first byte `marks` marks, or CHUNK_SIZE when it marks none.
inline std::size_t first_marked(Chunk marks) {
  constexpr bool little = std::endian::native == std::endian::little;
  std::array<std::uint64_t, 2> halves{};
  std::memcpy(halves.data(), &marks, sizeof marks);
  const auto first_in = [](std::uint64_t half) {
    return static_cast<std::size_t>((little ? std::countr_zero(half) : std::countl_zero(half)) / 8);
  };
  if (halves[0] != 0) return first_in(halves[0]);
  if (halves[1] != 0) return 8 + first_in(halves[1]);
  return CHUNK_SIZE;
}

// first_marked past the first `skip` bytes of the chunk.
inline std::size_t first_marked_after(Chunk marks, std::size_t skip) {
  for (std::size_t k = 0; k < skip; ++k) marks[k] = 0;
  return first_marked(marks);
}

// Where the run of bytes that `mark` does not mark ends, from `i` on, sixteen bytes a step. The
// last bytes of an input of a chunk or more are read in the chunk that ends with it.
template <class Mark>
std::size_t end_of_unmarked(Mark mark, std::string_view input, std::size_t i) {
  for (; i + CHUNK_SIZE <= input.size(); i += CHUNK_SIZE) {
    const std::size_t first = first_marked(mark(load_chunk(input.data() + i)));
    if (first != CHUNK_SIZE) return i + first;
  }
  if (i >= input.size()) return input.size();
  if (input.size() >= CHUNK_SIZE) {
    const std::size_t start = input.size() - CHUNK_SIZE;
    return start + first_marked_after(mark(load_chunk(input.data() + start)), i - start);
  }
  std::array<char, CHUNK_SIZE> padded{};
  std::memcpy(padded.data(), input.data() + i, input.size() - i);
  return std::min(i + first_marked(mark(load_chunk(padded.data()))), input.size());
}

bool iequals_ascii(std::string_view a, std::string_view b);
bool is_valid_utf8(std::string_view text);

}  // namespace velarto::url::detail

namespace velarto::url {

// What "+" stands for: itself, or a space as in form-urlencoded text.
enum class PlusSign : std::uint8_t { Itself, Space };
// Percent-decodes bytes; "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text, PlusSign plus = PlusSign::Itself);
namespace detail {
// percent_decode that also tells whether what it gives is all ASCII, which needs no UTF-8 check.
std::string percent_decode_noting_ascii(std::string_view text, PlusSign plus, bool& all_ascii);
// Whether `text` holds anything form decoding may change: "%", "+", or a byte that is not ASCII
// (and may be ill-formed).
bool needs_form_decoding(std::string_view text);
}  // namespace detail
// Replaces every ill-formed UTF-8 sequence with U+FFFD (maximal subparts, as browsers decode).
std::string sanitize_utf8(std::string_view text);

}  // namespace velarto::url
