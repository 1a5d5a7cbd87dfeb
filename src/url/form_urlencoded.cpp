// application/x-www-form-urlencoded parsing and serialization.
#include <string>
#include <string_view>

#include "url/encoding.h"
#include "url/url.h"

namespace velarto::url {

namespace {

std::string decode_form_component(std::string_view text) {
  std::string spaced(text);
  for (char& c : spaced) {
    if (c == '+') c = ' ';
  }
  return sanitize_utf8(percent_decode(spaced));
}

}  // namespace

FormPairs parse_form_urlencoded(std::string_view input) {
  FormPairs pairs;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view segment = input.substr(start, end - start);
    if (!segment.empty()) {
      const std::size_t equals = segment.find('=');
      const std::string_view name = segment.substr(0, equals);
      const std::string_view value =
          equals == std::string_view::npos ? std::string_view() : segment.substr(equals + 1);
      pairs.emplace_back(decode_form_component(name), decode_form_component(value));
    }
    start = end + 1;
  }
  return pairs;
}

std::string form_urlencode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ') {
      out.push_back('+');
    } else {
      detail::append_encoded(out, static_cast<unsigned char>(c), detail::EncodeSet::FormUrlencoded);
    }
  }
  return out;
}

std::string serialize_form_urlencoded(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += form_urlencode(name);
    out.push_back('=');
    out += form_urlencode(value);
  }
  return out;
}

}  // namespace velarto::url
