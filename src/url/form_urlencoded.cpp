// application/x-www-form-urlencoded parsing and serialization.
#include <string>
#include <string_view>

#include "url/encoding.h"
#include "url/url.h"

namespace velarto::url {

std::string decode_form_component(std::string_view text) {
  bool all_ascii = false;
  std::string decoded = detail::percent_decode_noting_ascii(text, PlusSign::Space, all_ascii);
  // Decoding can turn plain ASCII into ill-formed UTF-8: "%FF" becomes the single byte FF, which
  // is then replaced with U+FFFD. An all-ASCII result skips the scan.
  if (all_ascii || detail::is_valid_utf8(decoded)) return decoded;
  return sanitize_utf8(decoded);
}

// Splits at the first "=" only, so "a=b=c" gives "a" and "b=c", and a segment without one is a
// name with an empty value. Both views point into `segment`.
std::pair<std::string_view, std::string_view> split_form_pair(std::string_view segment) {
  const std::size_t equals = segment.find('=');
  if (equals == std::string_view::npos) return {segment, {}};
  return {segment.substr(0, equals), segment.substr(equals + 1)};
}

FormPair parse_form_pair(std::string_view segment) {
  const auto [name, value] = split_form_pair(segment);
  // Splitting before decoding keeps an encoded "=" in its part: "a%3Db=c" gives "a=b" and "c".
  return {decode_form_component(name), decode_form_component(value)};
}

FormPairs parse_form_urlencoded(std::string_view input) {
  FormPairs pairs;
  for_each_form_segment(input, [&pairs](std::string_view segment) {
    pairs.push_back(parse_form_pair(segment));
    return true;
  });
  return pairs;
}

namespace {

// Byte by byte, as the serializer is specified; the bytes that stay as they are go out in runs.
void append_form_component(std::string& out, std::string_view text) {
  const auto& member = detail::encode_set_members(detail::EncodeSet::FormUrlencoded);
  std::size_t plain = 0;  // where the bytes not yet appended begin
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!member[c]) continue;
    out.append(text.data() + plain, i - plain);
    // A space is in the encode set, so it must be caught here or it would come out as "%20". A
    // real "+" is encoded as "%2B", which keeps the two apart: "a b+c" becomes "a+b%2Bc".
    if (c == ' ') {
      out.push_back('+');
    } else {
      detail::append_encoded(out, c, detail::EncodeSet::FormUrlencoded);
    }
    plain = i + 1;
  }
  out.append(text.data() + plain, text.size() - plain);
}

}  // namespace

std::string form_urlencode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_form_component(out, text);
  return out;
}

void append_form_urlencoded(std::string& out, const FormPairs& pairs) {
  bool first = true;
  for (const auto& [name, value] : pairs) {
    // The separator goes only between these pairs; nothing is put between them and text already in
    // `out`.
    if (!first) out.push_back('&');
    first = false;
    append_form_component(out, name);
    out.push_back('=');
    append_form_component(out, value);
  }
}

std::string serialize_form_urlencoded(const FormPairs& pairs) {
  std::string out;
  append_form_urlencoded(out, pairs);
  return out;
}

}  // namespace velarto::url
