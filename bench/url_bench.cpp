// Parsing cost of the URLs the shell reads most: its own service pages, sign-in hand-offs to
// identity providers, and deep links coming back.
#include <benchmark/benchmark.h>

#include "url/url.h"

namespace {

void parse_url(benchmark::State& state, const char* text) {
  for (auto _ : state) {
    auto url = velarto::url::parse(text);
    benchmark::DoNotOptimize(url);
  }
}

void parse_query_pairs(benchmark::State& state, const char* text) {
  const auto url = velarto::url::parse(text);
  for (auto _ : state) {
    auto pairs = url->query_pairs();
    benchmark::DoNotOptimize(pairs);
  }
}

constexpr const char* SERVICE = "https://app.velarto.example/me/tasks?d=t_8f3a2c91";
constexpr const char* SIGN_IN =
    "https://app.velarto.example/auth/desktop-oauth?url=https%3A%2F%2Fgithub.com%2Flogin%2Foauth"
    "%2Fauthorize%3Fclient_id%3DIv1.8a61f9b3a7aba766%26redirect_uri%3Dhttps%253A%252F%252Fabcd"
    "efghijklmnop.supabase.co%252Fauth%252Fv1%252Fcallback%26state%3Dc2lnbmVkLXN0YXRl";
constexpr const char* PROVIDER =
    "https://accounts.google.com/o/oauth2/v2/auth?client_id=1234567890-abc.apps.googleusercontent"
    ".com&redirect_uri=https%3A%2F%2Fabcdefghijklmnop.supabase.co%2Fauth%2Fv1%2Fcallback&response"
    "_type=code&scope=email%20profile&state=c2lnbmVkLXN0YXRl";
constexpr const char* DEEP_LINK =
    "velarto://auth-callback?code=4f9c2d1e-77aa-4b3e-9d0c-1a2b3c4d5e6f&next=%2Fme%2Ftasks&window=main";
constexpr const char* IDN = "https://b\xC3\xBC\x63her.example/pfad";

BENCHMARK_CAPTURE(parse_url, service_page, SERVICE);
BENCHMARK_CAPTURE(parse_url, sign_in_hand_off, SIGN_IN);
BENCHMARK_CAPTURE(parse_url, identity_provider, PROVIDER);
BENCHMARK_CAPTURE(parse_url, deep_link, DEEP_LINK);
BENCHMARK_CAPTURE(parse_url, international_domain, IDN);
BENCHMARK_CAPTURE(parse_query_pairs, sign_in_hand_off, SIGN_IN);

}  // namespace
