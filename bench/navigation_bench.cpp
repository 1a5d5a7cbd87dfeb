// Cost of the navigation hook a web view waits on: the decision on a parsed URL, and the whole
// hook (parse the text, then decide) as the main window runs it.
#include <benchmark/benchmark.h>

#include "navigation/navigation.h"
#include "service/service.h"

namespace {

std::string service_text(const char* path) { return velarto::service_url(path).href(); }

const std::string SERVICE_PAGE = service_text("/me/tasks?d=4f9c2d1e-77aa-4b3e-9d0c-1a2b3c4d5e6f");
const std::string OUTSIDE_PAGE = "https://docs.example.org/guide/getting-started#install";
const std::string MAIL = "mailto:support@velarto.example?subject=Hello";
const std::string GITHUB_HAND_OFF = service_text(
    "/auth/desktop-oauth?url=https%3A%2F%2Fgithub.com%2Flogin%2Foauth%2Fauthorize%3Fclient_id%3D"
    "Iv1.8a61f9b3a7aba766%26redirect_uri%3Dhttps%253A%252F%252Fabcdefghijklmnop.supabase.co%252F"
    "auth%252Fv1%252Fcallback%26state%3Dc2lnbmVkLXN0YXRl");
const std::string SUPABASE_START =
    "https://abcdefghijklmnop.supabase.co/auth/v1/authorize?provider=github&redirect_to=velarto%3A"
    "%2F%2Fauth-callback%3Fnext%3D%252Fme%252Ftasks%26window%3Dquick";

void decide(benchmark::State& state, const std::string* text) {
  const auto url = velarto::url::parse(*text);
  for (auto _ : state) {
    auto decision = velarto::decide_navigation(*url);
    benchmark::DoNotOptimize(decision);
  }
}

void parse_and_decide(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    auto url = velarto::url::parse(*text);
    auto decision = velarto::decide_navigation(*url);
    benchmark::DoNotOptimize(decision);
  }
}

BENCHMARK_CAPTURE(decide, service_page, &SERVICE_PAGE);
BENCHMARK_CAPTURE(decide, outside_page, &OUTSIDE_PAGE);
BENCHMARK_CAPTURE(decide, mailto, &MAIL);
BENCHMARK_CAPTURE(decide, github_hand_off, &GITHUB_HAND_OFF);
BENCHMARK_CAPTURE(decide, supabase_start, &SUPABASE_START);
BENCHMARK_CAPTURE(parse_and_decide, service_page, &SERVICE_PAGE);
BENCHMARK_CAPTURE(parse_and_decide, github_hand_off, &GITHUB_HAND_OFF);

}  // namespace
