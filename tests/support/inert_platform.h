// A platform that does nothing: windows that exist by label and only remember where they were
// sent, and no desktop at all (every request outside the process is refused). For fuzzers and
// benchmarks of core code that needs an application handle, where the recording test platform
// would cost more than the code under test; behaviour tests use that one.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "url/url.h"

namespace velarto::testing {

// This Result carries no value, so the methods that return one take only its error and wrap it
// again with std::unexpected.
inline platform::Result<> refuse() {
  return platform::fail("not on the inert platform");
}

// Setters report success without storing anything, so getters do not follow them: after show(),
// is_visible() is still false. The navigation list belongs to the InertApp and is held by
// reference, so a window must not be navigated once its application is gone, even though a
// WindowRef can keep the window itself alive.
class InertWindow final : public platform::Window {
 public:
  InertWindow(std::string label, std::vector<url::Url>& navigations)
      : label_(std::move(label)), navigations_(navigations) {}

  const std::string& label() const override { return label_; }
  platform::Result<bool> is_visible() override { return false; }
  platform::Result<bool> is_minimized() override { return false; }
  platform::Result<> show() override { return {}; }
  platform::Result<> hide() override { return {}; }
  platform::Result<> unminimize() override { return {}; }
  platform::Result<> set_focus() override { return {}; }
  platform::Result<> set_title(std::string_view) override { return {}; }
  platform::Result<> set_inner_size(platform::LogicalSize) override { return {}; }
  platform::Result<> set_position(platform::LogicalPosition) override { return {}; }
  platform::Result<platform::PhysicalSize> outer_size() override {
    return platform::PhysicalSize{};
  }
  platform::Result<double> scale_factor() override { return 1.0; }
  platform::Result<> set_ignore_cursor_events(bool) override { return {}; }
  platform::Result<> set_backdrop(std::optional<platform::Backdrop>) override { return {}; }
  platform::Result<> apply_native_settings(const platform::NativeWindowSettings&) override {
    return {};
  }
  // Success with no URL, also after navigate(): the target can be read only from the application's
  // list.
  platform::Result<std::optional<url::Url>> url() override { return std::nullopt; }
  platform::Result<> navigate(const url::Url& url) override {
    // Windows of one application append to the same list, which keeps the order across them but
    // not which window was sent.
    navigations_.push_back(url);
    return {};
  }
  platform::Result<> eval(std::string_view) override { return {}; }
  // The window stays in the application's list, so find_window() still returns it afterwards.
  platform::Result<> destroy() override { return {}; }

 private:
  std::string label_;
  std::vector<url::Url>& navigations_;
};

class InertApp final : public platform::App {
 public:
  // The windows that exist, by label; none can be built.
  explicit InertApp(std::initializer_list<std::string_view> labels) {
    for (std::string_view label : labels) {
      // The window refers to this object's own list, so a copy of the application would share
      // windows that still write to the first one's list.
      windows_.push_back(std::make_shared<InertWindow>(std::string(label), navigations));
    }
  }

  // Every target a window of this application was sent to, in order.
  std::vector<url::Url> navigations;

  // The new-URL event as the desktop delivers it, to the handler the shell registered.
  void fire_deep_link_event(std::string_view payload) {
    // An event fired before a handler is registered is dropped without a failure.
    if (deep_link_handler_) deep_link_handler_(payload);
  }

  platform::Result<platform::WindowRef> build_window(platform::WindowAttributes) override {
    return std::unexpected(refuse().error());
  }
  platform::WindowRef find_window(std::string_view label) override {
    // The projection calls label() through the shared pointer, which std::invoke dereferences. If
    // a label was given twice the first window is found; an unknown label gives null.
    const auto found = std::ranges::find(windows_, label, &platform::Window::label);
    return found != windows_.end() ? *found : nullptr;
  }
  bool on_main_thread() const override { return true; }
  // Refused although on_main_thread() answers true: the task is dropped without being run, so a
  // caller must not wait for its effects.
  platform::Result<> run_on_main_thread(std::function<void()>) override { return refuse(); }
  platform::Result<> spawn_detached(std::string_view, std::function<void()>) override {
    return refuse();
  }
  void sleep_for(std::chrono::milliseconds) override {}
  // The clock stands at the epoch and sleep_for() returns at once, so a loop that waits for now()
  // to pass a later deadline would not end.
  std::chrono::system_clock::time_point now() override { return {}; }
  void exit(int) override {}
  void restart() override {}
  void activate() override {}
  platform::Result<std::filesystem::path> app_data_dir() override {
    return std::unexpected(refuse().error());
  }
  platform::Result<std::filesystem::path> executable_path() override {
    return std::unexpected(refuse().error());
  }
  std::vector<std::string> preferred_languages() override { return {}; }
  std::vector<std::string> arguments() override { return {}; }
  platform::Result<std::pair<double, double>> pointer_position() override {
    return std::unexpected(refuse().error());
  }
  platform::Result<platform::Display> primary_display() override {
    return std::unexpected(refuse().error());
  }
  platform::Result<std::optional<platform::Display>> display_at(
      platform::LogicalPosition) override {
    // An error and not an empty optional, which would mean that the question was answered and no
    // display covers the point.
    return std::unexpected(refuse().error());
  }
  platform::Result<> open_external(std::string_view) override { return refuse(); }
  platform::Result<std::vector<std::string>> launch_urls() override {
    // Being started without URLs is an ordinary case, so this succeeds with an empty list where
    // other desktop queries are refused.
    return std::vector<std::string>{};
  }
  void on_deep_link_event(std::function<void(std::string_view)> handler) override {
    // A later registration replaces the earlier handler.
    deep_link_handler_ = std::move(handler);
  }
  platform::Result<> register_shortcut(const platform::Shortcut&, platform::ShortcutHandler,
                                       platform::ShortcutLostHandler) override {
    return refuse();
  }
  platform::Result<platform::MenuItems> build_tray(platform::TraySettings) override {
    return std::unexpected(refuse().error());
  }
  platform::Result<platform::MenuItems> set_app_menu(std::vector<platform::MenuEntry>,
                                                     platform::AboutInfo,
                                                     std::string_view) override {
    return std::unexpected(refuse().error());
  }
  platform::Result<std::size_t> show_alert(const platform::AlertRequest&) override {
    return std::unexpected(refuse().error());
  }
  // Null stands for no facility, so callers have to test the pointer before they use it.
  std::shared_ptr<platform::LoginItemFacility> login_items() override { return nullptr; }

 private:
  std::vector<platform::WindowRef> windows_;
  std::function<void(std::string_view)> deep_link_handler_;
};

}  // namespace velarto::testing
