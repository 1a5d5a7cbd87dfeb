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
#include "navigation/navigation.h"
#include "service/service.h"
#include "url/url.h"

namespace {

using namespace velarto;
using platform::Result;

void check(bool condition) {
  if (!condition) std::abort();
}

Result<> refuse() {
  return platform::fail("not in the fuzzer");
}

// Every target the router navigated to during one event.
std::vector<url::Url>& navigations() {
  static std::vector<url::Url> targets;
  return targets;
}

class StubWindow final : public platform::Window {
 public:
  explicit StubWindow(std::string label) : label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  Result<bool> is_visible() override { return false; }
  Result<bool> is_minimized() override { return false; }
  Result<> show() override { return {}; }
  Result<> hide() override { return {}; }
  Result<> unminimize() override { return {}; }
  Result<> set_focus() override { return {}; }
  Result<> set_title(std::string_view) override { return {}; }
  Result<> set_inner_size(platform::LogicalSize) override { return {}; }
  Result<> set_position(platform::LogicalPosition) override { return {}; }
  Result<platform::PhysicalSize> outer_size() override { return platform::PhysicalSize{}; }
  Result<double> scale_factor() override { return 1.0; }
  Result<> set_ignore_cursor_events(bool) override { return {}; }
  Result<> set_backdrop(std::optional<platform::Backdrop>) override { return {}; }
  Result<> apply_native_settings(const platform::NativeWindowSettings&) override { return {}; }
  Result<std::string> url() override { return std::string(); }
  Result<> navigate(const url::Url& url) override {
    navigations().push_back(url);
    return {};
  }
  Result<> eval(std::string_view) override { return {}; }
  Result<> destroy() override { return {}; }

 private:
  std::string label_;
};

// The main window and the quick composer exist; nothing else does, and nothing outside the
// process is touched.
class StubApp final : public platform::App {
 public:
  Result<platform::WindowRef> build_window(platform::WindowAttributes) override {
    return std::unexpected(refuse().error());
  }
  platform::WindowRef find_window(std::string_view label) override {
    if (label == "main") return main_;
    if (label == "quick") return quick_;
    return nullptr;
  }
  bool on_main_thread() const override { return true; }
  Result<> run_on_main_thread(std::function<void()>) override { return refuse(); }
  Result<> spawn_detached(std::string_view, std::function<void()>) override { return refuse(); }
  void sleep_for(std::chrono::milliseconds) override {}
  std::chrono::system_clock::time_point now() override { return {}; }
  void exit(int) override {}
  void restart() override {}
  void activate() override {}
  Result<std::filesystem::path> app_data_dir() override {
    return std::unexpected(refuse().error());
  }
  Result<std::filesystem::path> executable_path() override {
    return std::unexpected(refuse().error());
  }
  std::vector<std::string> preferred_languages() override { return {}; }
  std::vector<std::string> arguments() override { return {}; }
  Result<std::pair<double, double>> pointer_position() override {
    return std::unexpected(refuse().error());
  }
  Result<platform::Display> primary_display() override { return std::unexpected(refuse().error()); }
  Result<std::optional<platform::Display>> display_at(platform::LogicalPosition) override {
    return std::unexpected(refuse().error());
  }
  Result<> open_external(std::string_view) override { return refuse(); }
  Result<std::vector<std::string>> launch_urls() override { return std::vector<std::string>{}; }
  void on_open_urls(std::function<void(std::vector<std::string>)>) override {}
  Result<> register_shortcut(const platform::Shortcut&, platform::ShortcutHandler) override {
    return refuse();
  }
  Result<platform::MenuItems> build_tray(platform::TraySettings) override {
    return std::unexpected(refuse().error());
  }
  Result<platform::MenuItems> set_app_menu(std::vector<platform::MenuEntry>,
                                           platform::AboutInfo) override {
    return std::unexpected(refuse().error());
  }
  Result<std::size_t> show_alert(const platform::AlertRequest&) override {
    return std::unexpected(refuse().error());
  }

 private:
  platform::WindowRef main_ = std::make_shared<StubWindow>("main");
  platform::WindowRef quick_ = std::make_shared<StubWindow>("quick");
};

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
  const std::string path = target.path();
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
  static StubApp app;
  navigations().clear();
  on_deep_link_event(app, std::string_view(reinterpret_cast<const char*>(data), size));
  check(navigations().size() <= 1);
  for (const auto& target : navigations()) check_target(target);
  return 0;
}
