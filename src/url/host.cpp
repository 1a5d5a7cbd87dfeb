// Host parsing: domains (through IDNA), IPv4 in every number form, IPv6, and opaque hosts.
#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "url/encoding.h"
#include "url/url.h"

namespace velarto::url {
namespace {

using detail::ascii_lower;
using detail::is_ascii_digit;
using detail::is_ascii_hex_digit;

// The returned std::unexpected converts to each std::expected type used here, so one helper serves
// parsers with different results.
std::unexpected<UrlError> fail(std::string message) {
  return std::unexpected(UrlError{std::move(message)});
}

// Opaque hosts are held to this set alone. "%" is not in it, so their percent escapes pass.
constexpr bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Domains are checked after percent-decoding, so a "%" still there is refused and not decoded
// again: "a%2541" decodes to "a%41" and fails.
constexpr bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Numbers beyond this are all equally too large; saturating keeps the arithmetic bounded.
constexpr std::uint64_t IPV4_NUMBER_CAP = std::uint64_t{1} << 40;

// The standard's IPv4 number parser: decimal, "0x" hexadecimal or "0" octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // The size test keeps a lone "0" decimal. "017" is octal and gives 15, while "08" is no number
    // at all, as 8 is not an octal digit.
    input.remove_prefix(1);
    radix = 8;
  }
  // Nothing may be left after the prefix: "0x" alone is the number 0.
  std::uint64_t value = 0;
  for (char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
    int digit = 0;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = detail::hex_value(c);
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // The cap of 2^40 exceeds the highest limit parse_ipv4 compares with, 2^32, so a capped number
    // is still refused. It also leaves room for the next step: 2^40 * 16 + 15 fits easily in 64
    // bits.
    if (value > IPV4_NUMBER_CAP) value = IPV4_NUMBER_CAP;
  }
  return value;
}

// Only the last label decides, with one trailing dot ignored: "1.2.example" stays a domain, while
// "example.1" must be an IPv4 address and later fails as one.
bool ends_in_a_number(std::string_view input) {
  std::string_view rest = input;
  if (rest.ends_with('.')) {
    if (rest.size() == 1) return false;
    rest.remove_suffix(1);
  }
  const std::size_t dot = rest.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
  // Every IPv4 number, decimal, octal or "0x" hex, begins with a digit: most domains end here.
  if (last.empty() || !is_ascii_digit(static_cast<unsigned char>(last.front()))) return false;
  // All digits count even where the number parser would refuse them. "a.08" is thus sent to
  // parse_ipv4 and rejected there instead of passing as a domain.
  if (std::ranges::all_of(last,
                          [](char c) { return is_ascii_digit(static_cast<unsigned char>(c)); })) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

void append_ipv4(std::string& out, std::uint32_t address) {
  // The highest byte comes first: 0x7F000001 is written as 127.0.0.1.
  for (int shift = 24; shift >= 0; shift -= 8) {
    std::array<char, 4> digits{};
    const auto written =
        std::to_chars(digits.data(), digits.data() + digits.size(), (address >> shift) & 0xFF);
    out.append(digits.data(), written.ptr);
    if (shift != 0) out.push_back('.');
  }
}

std::expected<std::uint32_t, UrlError> parse_ipv4(std::string_view input) {
  if (input.ends_with('.')) input.remove_suffix(1);
  // At most three dots means at most four parts, which keeps the writes to `numbers` in bounds.
  if (std::ranges::count(input, '.') > 3) return fail("IPv4 address with too many parts");
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    const std::size_t dot = input.find('.', start);
    // With no further dot, `dot - start` is still larger than what remains, and substr stops at
    // the end of the input.
    const auto number = parse_ipv4_number(input.substr(start, dot - start));
    if (!number) return fail("IPv4 address with a non-numeric part");
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return fail("IPv4 address part out of range");
  }
  // The last part fills all the bytes the earlier ones leave. In "1.2.772" there are three parts,
  // so the last may go up to 65535; 772 is 3 * 256 + 4, and the address is 1.2.3.4.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return fail("IPv4 address out of range");
  std::uint64_t address = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(address);
}

void append_ipv6(std::string& out, const std::array<std::uint16_t, 8>& address) {
  // Compress the first longest run of two or more zero pieces.
  int compress = -1;
  // Starting at 1 and replacing only on a longer run leaves a lone zero written out and lets the
  // earlier of two equal runs win: 1:0:0:2:0:0:3:4 becomes 1::2:0:0:3:4.
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('[');
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // A piece before the run has already written its own ":", so one more completes the "::". A
      // run at the very start has to write both.
      out += i == 0 ? "::" : ":";
      // Stops on the last zero of the run, as the loop's own increment steps past it.
      i += best_length - 1;
      continue;
    }
    const std::uint16_t piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int nibble = (piece >> shift) & 0xF;
      // Leading zeros are dropped, but the last digit is written in any case, so a zero piece
      // gives "0".
      if (nibble != 0 || started || shift == 0) {
        out.push_back(HEX[nibble]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

// Pieces are stored from the left as they are read, and `compress` remembers the index just after
// a "::". Once the input is used up, the pieces behind that point are moved to the right end,
// leaving zeros in the gap.
std::expected<std::array<std::uint16_t, 8>, UrlError> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  std::optional<int> compress;
  std::size_t p = 0;
  // The end reads as -1, a value no byte can have, so a NUL inside the input is not taken for the
  // end.
  const auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };
  const auto invalid = [] { return fail("invalid IPv6 address"); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return invalid();
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != -1) {
    // Guards the writes to `address` below, and also refuses a ninth piece.
    if (piece_index == 8) return invalid();
    if (at(p) == ':') {
      // A second "::" is refused, because the zeros could not be divided between the two gaps.
      if (compress) return invalid();
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // Takes at most four digits. A fifth, as in "12345", is neither ":" nor the end, so it is
    // refused further down.
    while (length < 4 && at(p) != -1 && is_ascii_hex_digit(static_cast<unsigned char>(at(p)))) {
      value =
          value * 16 + static_cast<unsigned>(detail::hex_value(static_cast<unsigned char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return invalid();
      // The digits just read as hex were the first decimal number of an IPv4 tail, so they are
      // read again from their start.
      p -= static_cast<std::size_t>(length);
      // The IPv4 tail fills two pieces, so it can begin at index 6 at the latest.
      if (piece_index > 6) return invalid();
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return invalid();
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<unsigned char>(at(p)))) return invalid();
        while (at(p) != -1 && is_ascii_digit(static_cast<unsigned char>(at(p)))) {
          const unsigned number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return invalid();
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          // Testing after each digit also keeps a long row of digits from overflowing.
          if (*ipv4_piece > 255) return invalid();
          ++p;
        }
        // Two decimal numbers share one piece: for 192.168 it holds 192 first, then 192 * 256 +
        // 168, which is 0xC0A8. The index therefore moves on only after the second and fourth
        // number.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return invalid();
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end, as in "1:", is refused. In "1::" the second colon is still
      // there and is handled by the next round.
      if (at(p) == -1) return invalid();
    } else if (at(p) != -1) {
      return invalid();
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // For "1::2" the pieces are 1, 0, 2, `compress` is 2 and `piece_index` is 3. One swap
    // exchanges index 2 with index 7 and gives 1:0:0:0:0:0:0:2.
    int swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return invalid();
  }
  return address;
}

std::expected<HostKind, UrlError> append_opaque_host(std::string& out, std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return fail("forbidden code point in host");
    }
  }
  // Only control and non-ASCII bytes are encoded here, so letter case and existing percent escapes
  // stay as written.
  detail::append_encoded(out, input, detail::EncodeSet::C0Control);
  return input.empty() ? HostKind::Empty : HostKind::Opaque;
}

// An ASCII domain is only lower-cased: labels that look like Punycode ("xn--") are taken as they
// stand, without being decoded and checked, as browsers do.
bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

const UIDNA* uts46() {
  // Opened once, on the first non-ASCII domain, and shared from then on; initialising a
  // function-local static is thread-safe. If opening fails, the null result is kept, and later
  // calls get it too. The nontransitional options keep "ß" as a letter of its own instead of
  // mapping it to "ss".
  static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? idna : nullptr);
  }();
  return instance.get();
}

std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (is_ascii(domain)) {
    result.reserve(domain.size());
    for (char c : domain)
      result.push_back(static_cast<char>(ascii_lower(static_cast<unsigned char>(c))));
  } else {
    const UIDNA* idna = uts46();
    if (idna == nullptr) return fail("IDNA is unavailable");
    // Errors that CheckHyphens and VerifyDnsLength would report; both are off for URLs.
    constexpr std::uint32_t IGNORED =
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    std::string buffer(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      const int32_t length = uidna_nameToASCII_UTF8(
          idna, domain.data(), static_cast<int32_t>(domain.size()), buffer.data(),
          static_cast<int32_t>(buffer.size()), &info, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
        // On overflow ICU returns the length it needs, so the second attempt has room for it and a
        // terminator. If that overflows too, it ends as a failure below.
        buffer.assign(static_cast<std::size_t>(length) + 1, '\0');
        continue;
      }
      // ICU reports invalid names in `info.errors` while `status` may still be a success, so both
      // have to be tested.
      if (U_FAILURE(status) || (info.errors & ~IGNORED) != 0) {
        return fail("invalid international domain name");
      }
      // Cuts off the unused NUL bytes, which the check at the end would refuse as forbidden.
      buffer.resize(static_cast<std::size_t>(length));
      result = std::move(buffer);
      break;
    }
  }
  // A non-empty input can still end up here: a lone soft hyphen, "%C2%AD", is mapped to nothing.
  if (result.empty()) return fail("empty host");
  // The check has to follow decoding and mapping, since both can produce forbidden characters:
  // "a%2Fb" arrives here as "a/b".
  for (char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return fail("forbidden code point in host");
    }
  }
  return result;
}

// Each byte of an ASCII domain lower-cased, or 0 for one that is not written as it stands.
constexpr auto PLAIN_DOMAIN_BYTES = [] {
  std::array<char, 256> table{};
  for (unsigned c = 0; c < 0x80; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    // Zero is free to mean "not plain", because NUL is itself forbidden and no allowed byte
    // lower-cases to it. Bytes from 0x80 up keep their initial 0.
    if (!is_forbidden_domain_code_point(byte)) table[c] = static_cast<char>(ascii_lower(byte));
  }
  return table;
}();

// A domain already in ASCII (written at `start` in `out`) is a domain or, when it ends in a
// number, an IPv4 address, which replaces it.
std::expected<HostKind, UrlError> finish_domain(std::string& out, std::size_t start) {
  const std::string_view domain = std::string_view(out).substr(start);
  if (!ends_in_a_number(domain)) return HostKind::Domain;
  const auto address = parse_ipv4(domain);
  if (!address) return std::unexpected(address.error());
  out.resize(start);
  append_ipv4(out, *address);
  return HostKind::IPv4;
}

}  // namespace

namespace detail {

std::expected<HostKind, UrlError> append_host(std::string& out, std::string_view input,
                                              bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail("unclosed IPv6 address");
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    append_ipv6(out, *address);
    return HostKind::IPv6;
  }
  // An opaque host may be empty, so this has to come before the empty check, which holds for
  // domains only.
  if (is_opaque) return append_opaque_host(out, input);
  if (input.empty()) return fail("empty host");
  const std::size_t start = out.size();
  // A plain ASCII host is only lower-cased, straight into the URL. A byte the table does not
  // pass ("%", non-ASCII, forbidden) sends the host the long way, which decides what it is.
  out.resize(start + input.size());
  char* written = out.data() + start;
  bool plain = true;
  for (const char c : input) {
    const char lowered = PLAIN_DOMAIN_BYTES[static_cast<unsigned char>(c)];
    *written++ = lowered;
    // The loop does not stop at a refused byte; it writes a 0 for it and carries on. The resize
    // after the test removes that text before the long way starts.
    plain &= lowered != 0;
  }
  if (plain) return finish_domain(out, start);
  out.resize(start);
  // Ill-formed UTF-8 is U+FFFD before percent-decoding as well as after.
  std::string sanitized;
  if (!detail::is_valid_utf8(input)) {
    // `input` becomes a view of `sanitized`, which is why that string is declared outside this
    // block.
    sanitized = sanitize_utf8(input);
    input = sanitized;
  }
  const auto ascii = domain_to_ascii(sanitize_utf8(percent_decode(input)));
  if (!ascii) return std::unexpected(ascii.error());
  out += *ascii;
  return finish_domain(out, start);
}

}  // namespace detail

std::expected<Host, UrlError> parse_host(std::string_view input, bool is_opaque) {
  // Starting from an empty string makes the result the host alone, in the same form append_host
  // writes into a URL.
  std::string serialized;
  const auto kind = detail::append_host(serialized, input, is_opaque);
  if (!kind) return std::unexpected(kind.error());
  return Host{*kind, std::move(serialized)};
}

}  // namespace velarto::url
