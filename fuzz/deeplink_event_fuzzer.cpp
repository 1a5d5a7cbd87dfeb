// The new-URL event carries text that any program or web page can shape. Whatever it holds, the
// router must end in bounded time, navigate at most once, and only ever to one of the three
// callback pages of the service, with nothing but checked pairs in the query.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deeplink/deeplink.h"
#include "inert_platform.h"
#include "navigation/navigation.h"
#include "service/service.h"
#include "url/url.h"

namespace {

using namespace velarto;

void check(bool condition) {
  if (!condition) std::abort();
}

bool is_integration_value(std::string_view value) {
  return !value.empty() && value.size() <= INTEGRATION_VALUE_MAX &&
         std::ranges::all_of(value, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == '_';
         });
}

void check_target(const url::Url& target) {
  check(is_service_origin(target));
  check(!target.has_credentials() && !target.fragment());
  // What reaches the service reads back as itself: nothing was copied through unencoded.
  const auto again = url::parse(target.href());
  check(again && again->href() == target.href());

  const url::FormPairs pairs = target.query_pairs();
  const std::string_view path = target.path();
  if (path == AUTH_CALLBACK_PATH) {
    int forms = 0;
    for (const auto& [name, value] : pairs) {
      const bool known = name == "code" || name == "error" || name == "error_code" ||
                         name == "error_description" || name == "sb_flow_id" || name == "next";
      check(known);
      check(std::ranges::count(pairs, name, &url::FormPairs::value_type::first) == 1);
      if (name == "code" || name == "error") ++forms;
      if (name == "next") check(is_safe_relative_path(value));
    }
    check(forms == 1);
  } else {
    check(path == SLACK_CALLBACK_PATH || path == SLACK_ORG_CALLBACK_PATH);
    check(pairs.size() >= 3 && pairs.size() <= 4);
    check(pairs[0] == url::FormPairs::value_type{"desktop", "1"} && pairs[1].first == "state");
    for (std::size_t i = 1; i < pairs.size(); ++i) check(is_integration_value(pairs[i].second));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The main window and the quick composer exist; nothing outside the process is touched. The
  // event reaches the router through the handler the shell registers at setup.
  static testing::InertApp app{"main", "quick"};
  [[maybe_unused]] static const bool registered = (register_deep_link_handler(app), true);
  app.navigations.clear();
  app.fire_deep_link_event(std::string_view(reinterpret_cast<const char*>(data), size));
  check(app.navigations.size() <= 1);
  for (const auto& target : app.navigations) check_target(target);
  return 0;
}
