#include "url/encoding.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velarto::url {
namespace detail {

void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  const char encoded[] = {'%', HEX[c >> 4], HEX[c & 0xF]};
  out.append(encoded, sizeof encoded);
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) !=
        ascii_lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

namespace {

// Length of the well-formed UTF-8 sequence at `i`, or 0 when the bytes there are ill-formed;
// `bad` then gets the length of the maximal subpart to replace with one U+FFFD.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= needed; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char c = byte(i + k);
    if (c < lower || c > upper) return 0;
    lower = 0x80;
    upper = 0xBF;
    bad = k + 1;
  }
  return needed + 1;
}

}  // namespace

void append_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
  const auto& member = encode_set_members(set);
  std::size_t plain = 0;  // where the bytes not yet appended begin
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (!member[c]) {
      ++i;
      continue;
    }
    // Bytes that need no encoding go out as one run.
    out.append(bytes.data() + plain, i - plain);
    std::size_t bad = 0;
    const std::size_t length = c < 0x80 ? 1 : utf8_sequence_length(bytes, i, bad);
    if (length == 0) {
      out += "%EF%BF%BD";  // U+FFFD for the ill-formed bytes
      i += bad;
    } else {
      for (std::size_t k = 0; k < length; ++k) {
        append_encoded(out, static_cast<unsigned char>(bytes[i + k]), set);
      }
      i += length;
    }
    plain = i;
  }
  out.append(bytes.data() + plain, bytes.size() - plain);
}

bool is_valid_utf8(std::string_view text) {
  std::size_t bad = 0;
  for (std::size_t i = 0; i < text.size();) {
    // ASCII, nearly all of what is checked, is skipped eight bytes at a time.
    if (std::uint64_t word = 0; i + sizeof word <= text.size()) {
      std::memcpy(&word, text.data() + i, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence_length(text, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace detail

std::string sanitize_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t bad = 0;
  std::size_t kept = 0;  // where the well-formed bytes not yet copied begin
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = detail::utf8_sequence_length(text, i, bad);
    if (n == 0) {
      out.append(text.substr(kept, i - kept));
      out += "\xEF\xBF\xBD";
      i += bad;
      kept = i;
    } else {
      i += n;
    }
  }
  out.append(text.substr(kept));
  return out;
}

namespace {

// The bytes a decoder stops at: "%" always, "+" where it stands for a space, and every byte of
// a multi-byte character, so that a decoder knows whether its result is all ASCII.
template <PlusSign plus>
detail::Chunk mark_decoder_stops(detail::Chunk c) {
  if constexpr (plus == PlusSign::Space) return (c == '%') | (c == '+') | (c < 0);
  return (c == '%') | (c < 0);
}

template <PlusSign plus>
constexpr bool is_decoder_stop(char c) {
  return c == '%' || (c == '+' && plus == PlusSign::Space) || static_cast<unsigned char>(c) >= 0x80;
}

template <PlusSign plus>
std::string decode(std::string_view text, bool& all_ascii) {
  std::size_t i = detail::end_of_unmarked(mark_decoder_stops<plus>, text, 0);
  all_ascii = true;
  // Most names and values hold nothing to decode.
  if (i == text.size()) return std::string(text);
  std::string out(text.size(), '\0');  // decoding never lengthens
  text.copy(out.data(), i);
  char* next = out.data() + i;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '+' && plus == PlusSign::Space) {
      *next++ = ' ';
      ++i;
    } else if (const int decoded = c == '%' ? detail::decode_hex_pair(text, i + 1) : -1;
               decoded >= 0) {
      *next++ = static_cast<char>(decoded);
      all_ascii &= decoded < 0x80;
      i += 3;
    } else {
      *next++ = c;
      all_ascii &= c == '%';  // any other stop is a byte of a multi-byte character
      ++i;
    }
    // The plain bytes up to the next stop, a chunk a step while a whole one is left. The whole
    // chunk is copied, and what lies past the stop is written over next.
    std::size_t plain = detail::CHUNK_SIZE;
    while (plain == detail::CHUNK_SIZE && i + detail::CHUNK_SIZE <= text.size()) {
      const detail::Chunk chunk = detail::load_chunk(text.data() + i);
      detail::store_chunk(next, chunk);
      plain = detail::first_marked(mark_decoder_stops<plus>(chunk));
      i += plain;
      next += plain;
    }
    while (i < text.size() && !is_decoder_stop<plus>(text[i])) *next++ = text[i++];
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
  return out;
}

}  // namespace

namespace detail {

bool needs_form_decoding(std::string_view text) {
  return end_of_unmarked(mark_decoder_stops<PlusSign::Space>, text, 0) != text.size();
}

std::string percent_decode_noting_ascii(std::string_view text, PlusSign plus, bool& all_ascii) {
  return plus == PlusSign::Space ? decode<PlusSign::Space>(text, all_ascii)
                                 : decode<PlusSign::Itself>(text, all_ascii);
}

}  // namespace detail

std::string percent_decode(std::string_view text, PlusSign plus) {
  bool all_ascii = false;
  return detail::percent_decode_noting_ascii(text, plus, all_ascii);
}

}  // namespace velarto::url
