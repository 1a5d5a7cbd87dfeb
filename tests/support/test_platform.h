// An in-memory platform for behaviour tests of the shell core.
//
// Every operation the core asks of the platform is written to one ordered log of short strings:
// "build main visible=0", "show main", "navigate main https://…", "eval splash …",
// "destroy splash", "open_external mailto:a@b", "activate", "exit 1", "spawn", "sleep 200ms",
// "post", "app_data_dir", "url main". Tests assert on that log and fire the events a real
// desktop would deliver (page navigations, loads, close requests, focus loss, reopen, second
// instance, menu clicks) into the hooks and handlers the core installed.
//
// Any operation can be made to fail by its log key: the entry itself ("show main") or its first
// words ("navigate main", "build", "open_external"). By default everything runs on the test's
// thread: `spawn_detached` runs its task inline and posted tasks wait for `drain()`, so a test
// decides exactly when the main thread gets to them. After `use_real_threads()` tasks get threads
// of their own, as in the product, and `run_main_loop_until` plays the main thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace velarto::testing {

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Who navigates: the top frame or a sub-frame, after the user acted in the page or not.
struct Navigator {
  platform::NavigationFrame frame = platform::NavigationFrame::Top;
  bool user_activated = true;
};

class TestApp;

class TestMenuItem : public platform::MenuItem {
 public:
  TestMenuItem(TestApp& app, const platform::MenuEntry& entry);

  void set_label(std::string label) override;
  void set_enabled(bool enabled) override;
  void set_checked(bool checked) override;

  const std::string& id() const { return id_; }
  std::string label() const;
  bool enabled() const;
  bool checked() const;

 private:
  TestApp& app_;
  std::string id_;
  mutable std::mutex mutex_;
  std::string label_;
  bool enabled_;
  bool checked_;
};

class TestWindow : public platform::Window {
 public:
  TestWindow(TestApp& app, platform::WindowAttributes attributes);

  const std::string& label() const override { return attributes_.label; }
  platform::Result<bool> is_visible() override;
  platform::Result<bool> is_minimized() override;
  platform::Result<> show() override;
  platform::Result<> hide() override;
  platform::Result<> unminimize() override;
  platform::Result<> set_focus() override;
  platform::Result<> set_title(std::string_view title) override;
  platform::Result<> set_inner_size(platform::LogicalSize size) override;
  platform::Result<> set_position(platform::LogicalPosition position) override;
  platform::Result<platform::PhysicalSize> outer_size() override;
  platform::Result<double> scale_factor() override;
  platform::Result<> set_ignore_cursor_events(bool ignore) override;
  platform::Result<> set_backdrop(std::optional<platform::Backdrop> backdrop) override;
  platform::Result<> apply_native_settings(const platform::NativeWindowSettings& settings) override;
  platform::Result<std::optional<url::Url>> url() override;
  platform::Result<> navigate(const url::Url& url) override;
  platform::Result<> eval(std::string_view script) override;
  platform::Result<> destroy() override;

  // State as the test sees it; reading it is not an operation and is not logged.
  const platform::WindowAttributes& attributes() const { return attributes_; }
  bool visible() const { return visible_; }
  bool minimized() const { return minimized_; }
  bool focused() const { return focused_; }
  bool destroyed() const { return destroyed_; }
  const std::string& current_url() const { return url_; }
  const std::string& title() const { return title_; }
  platform::LogicalSize inner_size() const { return inner_size_; }
  std::optional<platform::LogicalPosition> position() const { return position_; }
  bool ignores_cursor_events() const { return ignore_cursor_events_; }
  const std::optional<platform::Backdrop>& backdrop() const { return backdrop_; }
  const std::optional<platform::NativeWindowSettings>& native_settings() const {
    return native_settings_;
  }
  const std::vector<std::string>& evaluated_scripts() const { return scripts_; }

  // What the user or the page does, not the shell: not logged.
  void set_minimized(bool minimized) { minimized_ = minimized; }
  // What the desktop reports for the window, as when it sits on a display other than the primary
  // one. Unset, the outer size is the inner size at the primary display's scale factor, which is
  // also the window's scale factor.
  void set_reported_outer_size(std::optional<platform::PhysicalSize> size) {
    reported_outer_size_ = size;
  }
  void set_reported_scale_factor(std::optional<double> scale) { reported_scale_ = scale; }
  void set_current_url(std::string url) { url_ = std::move(url); }
  void mark_destroyed() { destroyed_ = true; }

 private:
  platform::Result<> record(std::string entry);

  TestApp& app_;
  platform::WindowAttributes attributes_;
  bool visible_;
  bool minimized_ = false;
  bool focused_ = false;
  bool destroyed_ = false;
  std::string url_;
  std::string title_;
  platform::LogicalSize inner_size_;
  std::optional<platform::LogicalPosition> position_;
  bool ignore_cursor_events_ = false;
  std::optional<platform::Backdrop> backdrop_;
  std::optional<platform::NativeWindowSettings> native_settings_;
  std::vector<std::string> scripts_;
  std::optional<platform::PhysicalSize> reported_outer_size_;
  std::optional<double> reported_scale_;
};

class TestApp : public platform::App {
 public:
  // The URL a packaged page is served under.
  static constexpr std::string_view PACKAGED_PAGE_PREFIX = "asset://localhost/";

  TestApp();
  ~TestApp() override;

  // -- platform::App --------------------------------------------------------------------------
  platform::Result<platform::WindowRef> build_window(
      platform::WindowAttributes attributes) override;
  platform::WindowRef find_window(std::string_view label) override;
  bool on_main_thread() const override;
  platform::Result<> run_on_main_thread(std::function<void()> task) override;
  // Runs the task at once on the calling thread, except the update checker, which never ends: it
  // is only noted (tests drive its ticks themselves).
  platform::Result<> spawn_detached(std::string_view name, std::function<void()> task) override;
  void sleep_for(std::chrono::milliseconds duration) override;
  std::chrono::system_clock::time_point now() override;
  void exit(int status) override;
  void restart() override;
  void activate() override;
  platform::Result<std::filesystem::path> app_data_dir() override;
  platform::Result<std::filesystem::path> executable_path() override;
  std::vector<std::string> preferred_languages() override;
  std::vector<std::string> arguments() override;
  platform::Result<std::pair<double, double>> pointer_position() override;
  platform::Result<platform::Display> primary_display() override;
  platform::Result<std::optional<platform::Display>> display_at(
      platform::LogicalPosition point) override;
  platform::Result<> open_external(std::string_view url) override;
  platform::Result<std::vector<std::string>> launch_urls() override;
  void on_deep_link_event(std::function<void(std::string_view)> handler) override;
  platform::Result<> register_shortcut(const platform::Shortcut& shortcut,
                                       platform::ShortcutHandler handler,
                                       platform::ShortcutLostHandler lost) override;
  platform::Result<platform::MenuItems> build_tray(platform::TraySettings settings) override;
  platform::Result<platform::MenuItems> set_app_menu(std::vector<platform::MenuEntry> menu,
                                                     platform::AboutInfo about,
                                                     std::string_view host_label) override;
  platform::Result<std::size_t> show_alert(const platform::AlertRequest& request) override;
  // The system's own facility over the user's directories as the environment names them (tests
  // point HOME and XDG_CONFIG_HOME at a temporary folder).
  std::shared_ptr<platform::LoginItemFacility> login_items() override;

  // -- The log --------------------------------------------------------------------------------
  std::vector<std::string> log() const;
  // The log so far, which is then emptied: handy to look only at what one action did.
  std::vector<std::string> take_log();
  void clear_log();
  // Entries matching `key` by the failure-injection rule (the entry, or its first words).
  std::vector<std::string> entries(std::string_view key) const;
  bool logged(std::string_view key) const { return !entries(key).empty(); }
  // Entries matching the keys of `expected` occur in the log in this order, with other entries
  // allowed in between.
  ::testing::AssertionResult logged_in_order(const std::vector<std::string>& expected) const;

  // -- Failure injection ----------------------------------------------------------------------
  // The next operation matching `key` fails with `error`; `fail` keeps failing until cleared.
  void fail_once(std::string key, std::string error = "injected failure");
  void fail(std::string key, std::string error = "injected failure");
  void clear_failures();
  // Posting to the main thread fails from now on, as once the event loop has gone.
  void set_loop_gone(bool gone) {
    std::lock_guard lock(mutex_);
    loop_gone_ = gone;
  }

  // -- Main thread ----------------------------------------------------------------------------
  // Runs posted tasks, including those they post, until none is left; returns how many ran.
  std::size_t drain();
  std::size_t pending_tasks() const;
  // Pretends the caller is (or is not) on the main thread; by default the test's thread is.
  void set_on_main_thread(std::optional<bool> on_main) { on_main_override_ = on_main; }

  // -- Threads --------------------------------------------------------------------------------
  // Names of the threads that were started but not run.
  std::vector<std::string> deferred_threads() const;
  // From now on `spawn_detached` starts a real thread (the update checker is still only noted);
  // they are all joined when the app goes.
  void use_real_threads();
  // Runs posted tasks as they arrive until `done()` holds; fails after `limit`. `done` runs on
  // the test's thread, so it may only look at what is safe to read from there.
  ::testing::AssertionResult run_main_loop_until(
      const std::function<bool()>& done,
      std::chrono::milliseconds limit = std::chrono::seconds(30));
  void join_threads();

  // -- Environment ----------------------------------------------------------------------------
  void set_now(std::chrono::system_clock::time_point now);
  void advance(std::chrono::milliseconds duration);
  void set_arguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
  void set_preferred_languages(std::vector<std::string> languages) {
    languages_ = std::move(languages);
  }
  void set_executable_path(std::filesystem::path path) { executable_ = std::move(path); }
  // The first display is the primary one.
  void set_displays(std::vector<platform::Display> displays) { displays_ = std::move(displays); }
  const std::vector<platform::Display>& displays() const { return displays_; }
  void set_pointer(std::pair<double, double> position) { pointer_ = position; }
  void set_launch_urls(std::vector<std::string> urls) { launch_urls_ = std::move(urls); }
  void queue_alert_answer(std::size_t button) { alert_answers_.push_back(button); }
  const std::filesystem::path& data_dir() const { return data_dir_.path(); }
  std::optional<int> exit_status() const {
    std::lock_guard lock(mutex_);
    return exit_status_;
  }

  // -- Windows --------------------------------------------------------------------------------
  // The live window with that label, or null.
  TestWindow* window(std::string_view label) const;
  // Must exist: throws into the test body otherwise.
  TestWindow& existing_window(std::string_view label) const;

  // -- Events ---------------------------------------------------------------------------------
  // Installs what the shell hands to `Platform::run`.
  void install(platform::AppHandlers handlers) { handlers_ = std::move(handlers); }
  const platform::AppHandlers& handlers() const { return handlers_; }

  // The page in `label` starts navigating to `url`. As in the product, the window's navigation
  // hook decides first with the frame undecided, then, if that proceeds and the document has a
  // response (http, https, data, blob), again for `by.frame` (no hook proceeds). A top-frame
  // navigation that proceeds leaves the window on `url`. A URL that does not parse reaches no
  // hook: the navigation is cancelled, the new window refused and the load not reported.
  platform::NavigationVerdict fire_navigation(std::string_view label, std::string_view url,
                                              Navigator by = {});
  // The page in `label` asks for a new window on `url` (no hook allows).
  platform::NewWindowVerdict fire_new_window(std::string_view label, std::string_view url,
                                             bool user_activated = true);
  void fire_page_load(std::string_view label, platform::PageLoad event, std::string_view url);
  // A whole successful load: started, the window is on `url`, finished.
  void load_page(std::string_view label, std::string_view url);
  // The user asks to close the window; a close that the handler lets go ahead removes it.
  platform::CloseVerdict request_close(std::string_view label);
  void lose_focus(std::string_view label);
  void gain_focus(std::string_view label);
  void fire_run_event(platform::RunEvent event);
  void reopen() { fire_run_event(platform::RunEvent::Reopen); }
  void second_instance(std::vector<std::string> arguments);
  void click_menu(std::string_view id);
  void click_tray(std::string_view id);
  void press_shortcut(std::string_view accelerator,
                      platform::KeyState state = platform::KeyState::Pressed);
  // The desktop's shortcut service lets go of a registered shortcut after the start.
  void lose_shortcut(std::string_view accelerator, std::string_view why);
  void fire_deep_link_event(std::string_view payload);
  // The page in `label`, on `page_url`, posts `json` to the shell; the answer its promise gets.
  platform::PageMessageAnswer post_page_message(std::string_view label, std::string_view page_url,
                                                std::string_view json);

  // What the shell registered through the stubs.
  const std::optional<platform::TraySettings>& tray() const { return tray_; }
  const platform::MenuItems& tray_items() const { return tray_items_; }
  const std::vector<platform::MenuEntry>& app_menu() const { return app_menu_; }
  const platform::MenuItems& app_menu_items() const { return app_menu_items_; }
  const std::string& app_menu_host() const { return app_menu_host_; }
  std::vector<platform::Shortcut> shortcuts() const;
  const std::vector<platform::AlertRequest>& alerts() const { return alerts_; }

  // Appends `entry` to the log and answers whether that operation is to fail.
  platform::Result<> record(std::string entry);

 private:
  struct Failure {
    std::string key;
    std::string error;
    bool once;
  };

  std::shared_ptr<TestWindow> live_window(std::string_view label) const;
  platform::Result<platform::MenuItems> make_items(const std::vector<platform::MenuEntry>& menu);

  TempDir data_dir_;
  std::thread::id main_thread_ = std::this_thread::get_id();
  std::optional<bool> on_main_override_;

  mutable std::mutex mutex_;  // the log, failures, tasks and clock may be touched from any thread
  std::vector<std::string> log_;
  std::vector<Failure> failures_;
  std::deque<std::function<void()>> tasks_;
  std::condition_variable task_posted_;
  bool real_threads_ = false;
  std::vector<std::thread> threads_;
  std::chrono::system_clock::time_point now_;
  bool loop_gone_ = false;

  std::map<std::string, std::shared_ptr<TestWindow>, std::less<>> windows_;
  platform::AppHandlers handlers_;
  std::optional<int> exit_status_;

  std::vector<std::string> arguments_{"velarto"};
  std::vector<std::string> languages_{"en-US"};
  std::filesystem::path executable_{"/opt/velarto.app/bin/velarto"};
  std::vector<platform::Display> displays_;
  std::pair<double, double> pointer_{960, 540};
  std::vector<std::string> launch_urls_;
  std::function<void(std::string_view)> deep_link_handler_;
  struct RegisteredShortcut {
    platform::Shortcut shortcut;
    platform::ShortcutHandler handler;
    platform::ShortcutLostHandler lost;
  };
  std::vector<RegisteredShortcut> shortcuts_;
  std::optional<platform::TraySettings> tray_;
  platform::MenuItems tray_items_;
  std::vector<platform::MenuEntry> app_menu_;
  platform::MenuItems app_menu_items_;
  std::string app_menu_host_;
  std::vector<std::string> deferred_threads_;
  std::deque<std::size_t> alert_answers_;
  std::vector<platform::AlertRequest> alerts_;
};

// `run` installs the handlers, runs the setup hook at once and returns the status of an exit
// requested so far (0 when the loop would still be running); the test then fires events through
// the app. Making "run" fail stands for an application that could not be built.
class TestPlatform : public platform::Platform {
 public:
  explicit TestPlatform(TestApp& app) : app_(app) {}
  platform::Result<int> run(platform::AppHandlers handlers) override;

 private:
  TestApp& app_;
};

// The log, one entry a line, for failure messages.
std::string format_log(const std::vector<std::string>& log);

}  // namespace velarto::testing
