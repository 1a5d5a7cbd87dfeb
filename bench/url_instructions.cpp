// Parses one of the benchmark's URLs (bench/url_cases.h) a given number of times, for callgrind
// to count instructions: the difference between two counts is the cost of the extra parses alone.
//
//   url_instructions NAME COUNT
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "url/url.h"
#include "url_cases.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: url_instructions NAME COUNT\n");
    return 2;
  }
  const std::string_view name = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  for (const auto& c : velarto::bench::URL_CASES) {
    if (c.name != name) continue;
    std::size_t length = 0;
    for (long i = 0; i < count; ++i) {
      const auto url = velarto::url::parse(c.text);
      if (!url) return 1;
      length += url->href().size();
    }
    std::printf("%zu\n", length);
    return 0;
  }
  std::fprintf(stderr, "no URL named %s\n", argv[1]);
  return 2;
}
