// Whatever the parser accepts must print as a URL that parses back to itself and read the same
// through the state machine alone, and form pairs must survive serialization. The first byte
// picks what the rest is: a URL alone, a URL and a base separated by a line feed, or a
// form-urlencoded query.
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

// The one-pass reader of URLs already written as they serialize must agree with the state
// machine, which reads every URL.
void check_same_as_state_machine(std::string_view input, const velarto::url::Url* base) {
  const auto url = velarto::url::parse(input, base);
  const auto reference = velarto::url::detail::parse_in_full(input, base);
  check(url.has_value() == reference.has_value());
  if (!url) return;
  check(url->href() == reference->href());
  check(url->host() == reference->host() && url->port() == reference->port());
  check(url->username() == reference->username() && url->password() == reference->password());
  check(url->path() == reference->path() && url->query() == reference->query() &&
        url->fragment() == reference->fragment());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      check_same_as_state_machine(text, nullptr);
      if (auto url = velarto::url::parse(text)) check_roundtrip(*url);
      break;
    case 1: {
      const std::size_t split = text.find('\n');
      if (split == std::string_view::npos) break;
      const auto base = velarto::url::parse(text.substr(split + 1));
      if (!base) break;
      check_same_as_state_machine(text.substr(0, split), &*base);
      if (auto url = velarto::url::parse(text.substr(0, split), &*base)) check_roundtrip(*url);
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
