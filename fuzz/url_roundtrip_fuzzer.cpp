// Whatever the parser accepts must print as a URL that parses back to itself, and form pairs must
// survive serialization. The first byte picks what the rest is: a URL alone, a URL and a base
// separated by a line feed, or a form-urlencoded query.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/url.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void check_roundtrip(const velarto::url::Url& url) {
  const auto again = velarto::url::parse(url.href());
  check(again.has_value());
  check(again->href() == url.href());
  check(velarto::url::same_origin(url.origin(), again->origin()) == !url.origin().opaque);
  check(velarto::url::same_origin(url, *again) == !url.origin().opaque);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      if (auto url = velarto::url::parse(text)) check_roundtrip(*url);
      break;
    case 1: {
      const std::size_t split = text.find('\n');
      if (split == std::string_view::npos) break;
      if (auto url = velarto::url::parse(text.substr(0, split), text.substr(split + 1))) {
        check_roundtrip(*url);
      }
      break;
    }
    case 2: {
      const auto pairs = velarto::url::parse_form_urlencoded(text);
      const auto again =
          velarto::url::parse_form_urlencoded(velarto::url::serialize_form_urlencoded(pairs));
      check(again == pairs);
      break;
    }
  }
  return 0;
}
