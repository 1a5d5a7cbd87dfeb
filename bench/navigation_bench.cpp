// Cost of the hooks that judge outside input: the navigation decision a web view waits on (on a
// parsed URL, and the whole hook, parse then decide, as the main window runs it), the deep-link
// router on the links that come back from the browser, and the popups' desktop-action match.
#include <benchmark/benchmark.h>

#include "deeplink/deeplink.h"
#include "inert_platform.h"
#include "navigation/navigation.h"
#include "service/service.h"
#include "windows/capture_window.h"
#include "windows/popup.h"
#include "windows/preview_window.h"

namespace {

std::string service_text(const char* path) {
  return velarto::service_url(path).href();
}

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

const std::string SIGN_IN_CALLBACK =
    "velarto://auth-callback?code=4f9c2d1e-77aa-4b3e-9d0c-1a2b3c4d5e6f&next=%2Fme%2Ftasks";
const std::string SLACK_CALLBACK =
    "velarto://integration-callback?provider=slack&state=c2lnbmVkLXN0YXRl&code=8a61f9b3a7aba766";
const std::string FOREIGN_LINK = "velarto://settings/open?tab=account";

const std::string CAPTURE_CREATED = service_text("/desktop/quick-capture?desktop-capture=created");
const std::string PREVIEW_OPEN_TASK = service_text(
    "/desktop/task-preview?desktop-preview=open-task&task=3f2b8c1e-9a4d-4c6b-8e21-5d7f0a9b1c34");
const std::string PREVIEW_PAGE_ITSELF = service_text("/desktop/task-preview");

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

// The router with the main window and the quick composer open; a link it acts on sends one of
// them to a service page, which costs building that page's URL.
void route(benchmark::State& state, const std::string* text) {
  velarto::testing::InertApp app{"main", "quick"};
  const auto link = velarto::url::parse(*text);
  for (auto _ : state) {
    const bool handled = velarto::route_deep_link(app, *link);
    benchmark::DoNotOptimize(handled);
    app.navigations.clear();
  }
}

void match_action(benchmark::State& state, const std::string* text, std::string_view page) {
  const auto url = velarto::url::parse(*text);
  for (auto _ : state) {
    auto pairs = velarto::match_desktop_action(*url, page);
    benchmark::DoNotOptimize(pairs);
  }
}

BENCHMARK_CAPTURE(decide, service_page, &SERVICE_PAGE);
BENCHMARK_CAPTURE(decide, outside_page, &OUTSIDE_PAGE);
BENCHMARK_CAPTURE(decide, mailto, &MAIL);
BENCHMARK_CAPTURE(decide, github_hand_off, &GITHUB_HAND_OFF);
BENCHMARK_CAPTURE(decide, supabase_start, &SUPABASE_START);
BENCHMARK_CAPTURE(parse_and_decide, service_page, &SERVICE_PAGE);
BENCHMARK_CAPTURE(parse_and_decide, github_hand_off, &GITHUB_HAND_OFF);
BENCHMARK_CAPTURE(route, sign_in_callback, &SIGN_IN_CALLBACK);
BENCHMARK_CAPTURE(route, slack_callback, &SLACK_CALLBACK);
BENCHMARK_CAPTURE(route, foreign_link, &FOREIGN_LINK);
BENCHMARK_CAPTURE(match_action, capture_created, &CAPTURE_CREATED, velarto::CAPTURE_PAGE);
BENCHMARK_CAPTURE(match_action, preview_open_task, &PREVIEW_OPEN_TASK, velarto::PREVIEW_PAGE);
BENCHMARK_CAPTURE(match_action, preview_page_itself, &PREVIEW_PAGE_ITSELF, velarto::PREVIEW_PAGE);

}  // namespace
