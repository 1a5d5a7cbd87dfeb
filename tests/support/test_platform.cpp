/*
 * Simulates the desktop in memory. Platform calls that are logged go through TestApp::record(),
 * which writes a text entry and may answer with a failure the test has scripted, before any state
 * changes. In the other direction, tests fire events that call the handlers and window hooks the
 * shell registered. TestPlatform::run() only installs the handlers and runs setup, so a test must
 * drain posted tasks itself. The application's mutex guards the log, failures, tasks, threads and
 * clock, but not windows, shortcuts or menus, which therefore belong to one thread.
 */
#include "test_platform.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/os/user_dirs.h"

namespace velarto::testing {

namespace {

using platform::Result;

// The one thread that runs for the whole life of the process.
constexpr std::string_view DEFERRED_THREAD = "update checker";

// A key matches an entry when it is the entry or the entry's first words.
bool key_matches(std::string_view key, std::string_view entry) {
  // The space test keeps matches to whole words: "show main" matches "show main" and would match
  // "show main x", but not "show mainframe". The size test comes first so that entry[key.size()]
  // is in range.
  return entry == key ||
         (entry.size() > key.size() && entry.starts_with(key) && entry[key.size()] == ' ');
}

std::string number(double value) {
  // Default stream formatting gives six significant digits and no trailing zeros: 800.0 becomes
  // "800", 1.5 stays "1.5" and 1234567 becomes "1.23457e+06". Expected log entries have to be
  // written the same way.
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string flag(bool value) {
  return value ? "1" : "0";
}

// A fixed start, 14 March 2025 at 09:00 UTC, so that results do not depend on when the tests run.
constexpr std::chrono::system_clock::time_point DEFAULT_NOW =
    std::chrono::sys_days{std::chrono::year{2025} / 3 / 14} + std::chrono::hours{9};

platform::Display default_display() {
  return platform::Display{"test-display", {0, 0}, {1920, 1080}, 1.0};
}

// Read without going through the platform, so that a window's own size logs nothing extra.
double primary_scale(const TestApp& app) {
  // With no displays the scale is that of the default display, 1.0, so a window can still report
  // its size where primary_display() fails.
  return app.displays().empty() ? default_display().scale_factor
                                : app.displays().front().scale_factor;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TempDir::TempDir() {
  // mkdtemp() replaces the six X characters in place, so it needs a writable string, and the same
  // string then holds the path.
  std::string pattern = (std::filesystem::temp_directory_path() / "velarto-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    // A non-fatal failure, because GoogleTest's fatal assertions return from the function and
    // cannot be used in a constructor.
    ADD_FAILURE() << "cannot create a temporary directory";
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string format_log(const std::vector<std::string>& log) {
  std::string text;
  for (const auto& entry : log) {
    text += "  ";
    text += entry;
    text += '\n';
  }
  return text.empty() ? "  (empty)\n" : text;
}

// ---------------------------------------------------------------------------------------------

TestMenuItem::TestMenuItem(TestApp& app, const platform::MenuEntry& entry)
    : app_(app),
      id_(entry.id),
      label_(entry.label),
      enabled_(entry.enabled),
      checked_(entry.checked) {}

// The setters return nothing, so a failure scripted for their entry is logged but the change is
// still made. Recording comes before the lock, so the item's mutex and the application's are not
// held together.
void TestMenuItem::set_label(std::string label) {
  (void)app_.record("menu_item " + id_ + " label=" + label);
  std::lock_guard lock(mutex_);
  label_ = std::move(label);
}

void TestMenuItem::set_enabled(bool enabled) {
  (void)app_.record("menu_item " + id_ + " enabled=" + flag(enabled));
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

void TestMenuItem::set_checked(bool checked) {
  (void)app_.record("menu_item " + id_ + " checked=" + flag(checked));
  std::lock_guard lock(mutex_);
  checked_ = checked;
}

std::string TestMenuItem::label() const {
  std::lock_guard lock(mutex_);
  return label_;
}

bool TestMenuItem::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

bool TestMenuItem::checked() const {
  std::lock_guard lock(mutex_);
  return checked_;
}

// ---------------------------------------------------------------------------------------------

TestWindow::TestWindow(TestApp& app, platform::WindowAttributes attributes)
    : app_(app),
      attributes_(std::move(attributes)),
      visible_(attributes_.visible),
      focused_(attributes_.visible && attributes_.focus_on_show),
      title_(attributes_.title),
      inner_size_(attributes_.inner_size) {
  // The address is kept as text and parsed only when url() is asked, so a window can hold a
  // location that is not a valid URL.
  url_ = attributes_.page.kind == platform::WindowPage::Kind::Packaged
             ? std::string(TestApp::PACKAGED_PAGE_PREFIX) + attributes_.page.location
             : attributes_.page.location;
}

// A call on a destroyed window is still logged, then fails. A failure scripted for the entry takes
// precedence over the one for destruction.
Result<> TestWindow::record(std::string entry) {
  auto result = app_.record(std::move(entry));
  if (result && destroyed_) return platform::fail("window has been destroyed");
  return result;
}

Result<bool> TestWindow::is_visible() {
  if (auto r = record("is_visible " + label()); !r) return std::unexpected(r.error());
  return visible_;
}

Result<bool> TestWindow::is_minimized() {
  if (auto r = record("is_minimized " + label()); !r) return std::unexpected(r.error());
  return minimized_;
}

Result<> TestWindow::show() {
  // An early return on failure leaves the state as it was, so a test that scripts a failure for
  // "show main" sees the attempt in the log and the window still hidden. The other window methods
  // follow the same order.
  if (auto r = record("show " + label()); !r) return r;
  visible_ = true;
  return {};
}

Result<> TestWindow::hide() {
  if (auto r = record("hide " + label()); !r) return r;
  visible_ = false;
  // Hiding gives up focus, and show() does not bring it back: that takes a set_focus() call.
  focused_ = false;
  return {};
}

Result<> TestWindow::unminimize() {
  if (auto r = record("unminimize " + label()); !r) return r;
  minimized_ = false;
  return {};
}

Result<> TestWindow::set_focus() {
  if (auto r = record("focus " + label()); !r) return r;
  focused_ = true;
  return {};
}

Result<> TestWindow::set_title(std::string_view title) {
  if (auto r = record("set_title " + label() + " " + std::string(title)); !r) return r;
  title_ = title;
  return {};
}

Result<> TestWindow::set_inner_size(platform::LogicalSize size) {
  if (auto r = record("set_inner_size " + label() + " " + number(size.width) + "x" +
                      number(size.height));
      !r) {
    return r;
  }
  inner_size_ = size;
  return {};
}

Result<> TestWindow::set_position(platform::LogicalPosition position) {
  if (auto r =
          record("set_position " + label() + " " + number(position.x) + "," + number(position.y));
      !r) {
    return r;
  }
  position_ = position;
  return {};
}

Result<platform::PhysicalSize> TestWindow::outer_size() {
  if (auto r = record("outer_size " + label()); !r) return std::unexpected(r.error());
  // A size set by the test wins. Otherwise the inner size is scaled by the first display, with no
  // allowance for a frame: 800x600 at 1.5 gives 1200x900. Halves round away from zero, so a width
  // of 333 gives 500.
  if (reported_outer_size_) return *reported_outer_size_;
  const double scale = primary_scale(app_);
  return platform::PhysicalSize{
      static_cast<std::uint32_t>(std::lround(inner_size_.width * scale)),
      static_cast<std::uint32_t>(std::lround(inner_size_.height * scale))};
}

Result<double> TestWindow::scale_factor() {
  if (auto r = record("scale_factor " + label()); !r) return std::unexpected(r.error());
  if (reported_scale_) return *reported_scale_;
  return primary_scale(app_);
}

Result<> TestWindow::set_ignore_cursor_events(bool ignore) {
  if (auto r = record("ignore_cursor_events " + label() + " " + flag(ignore)); !r) return r;
  ignore_cursor_events_ = ignore;
  return {};
}

Result<> TestWindow::set_backdrop(std::optional<platform::Backdrop> backdrop) {
  std::string entry = "backdrop " + label() + " ";
  // The entry ends in material and radius, such as "3/12.5", or in "none" when the backdrop is
  // removed.
  entry += backdrop ? std::to_string(backdrop->material) + "/" + number(backdrop->corner_radius)
                    : "none";
  if (auto r = record(std::move(entry)); !r) return r;
  backdrop_ = backdrop;
  return {};
}

Result<> TestWindow::apply_native_settings(const platform::NativeWindowSettings& settings) {
  std::string entry = "native_settings " + label() +
                      " clear=" + std::to_string(settings.collection_behavior_clear) +
                      " set=" + std::to_string(settings.collection_behavior_set);
  if (settings.level) entry += " level=" + std::to_string(*settings.level);
  if (auto r = record(std::move(entry)); !r) return r;
  native_settings_ = settings;
  return {};
}

Result<std::optional<url::Url>> TestWindow::url() {
  if (auto r = record("url " + label()); !r) return std::unexpected(r.error());
  auto parsed = url::parse(url_);
  // An address that cannot be parsed counts as a successful query with no URL, not as an error.
  if (!parsed) return std::optional<url::Url>();
  return std::optional<url::Url>(std::move(*parsed));
}

// Changes the address without asking the on_navigation hook or reporting a page load. Tests that
// need those use fire_navigation() and load_page().
Result<> TestWindow::navigate(const url::Url& url) {
  if (auto r = record("navigate " + label() + " " + url.href()); !r) return r;
  url_ = url.href();
  return {};
}

Result<> TestWindow::eval(std::string_view script) {
  if (auto r = record("eval " + label() + " " + std::string(script)); !r) return r;
  scripts_.emplace_back(script);
  return {};
}

Result<> TestWindow::destroy() {
  if (auto r = record("destroy " + label()); !r) return r;
  // The object stays in the application's map, but lookups by label treat it as absent from now
  // on. A second destroy() fails in record().
  destroyed_ = true;
  visible_ = false;
  return {};
}

// ---------------------------------------------------------------------------------------------

TestApp::TestApp() : now_(DEFAULT_NOW), displays_{default_display()} {}

TestApp::~TestApp() {
  // Workers still waiting for the main thread get no answer: the loop has gone.
  std::deque<std::function<void()>> dropped;
  {
    // Setting the flag and emptying the queue under one lock means that a task is either taken
    // here or refused by run_on_main_thread(); none can slip into the queue afterwards.
    std::lock_guard lock(mutex_);
    loop_gone_ = true;
    dropped.swap(tasks_);
  }
  // Done without the lock, since destroying a task can run code of its captures, and before the
  // join, since a worker may be waiting for an answer that only ends when its task is destroyed.
  dropped.clear();
  join_threads();
}

// Scripted failures are tried in the order they were added and the first match decides. With
// fail_once("show main") followed by fail("show"), the first "show main" gets the first error and
// the next one gets the second. The entry is logged whether the call fails or not.
Result<> TestApp::record(std::string entry) {
  std::lock_guard lock(mutex_);
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (!key_matches(it->key, entry)) continue;
    // Copied before the erase below, which destroys the failure it comes from.
    std::string error = it->error;
    if (it->once) failures_.erase(it);
    log_.push_back(std::move(entry));
    return platform::fail(std::move(error));
  }
  log_.push_back(std::move(entry));
  return {};
}

std::vector<std::string> TestApp::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<std::string> TestApp::take_log() {
  std::lock_guard lock(mutex_);
  // Reading and emptying under one lock means that an entry a worker adds meanwhile is not lost
  // between the two.
  return std::exchange(log_, {});
}

void TestApp::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

std::vector<std::string> TestApp::entries(std::string_view key) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> found;
  for (const auto& entry : log_) {
    if (key_matches(key, entry)) found.push_back(entry);
  }
  return found;
}

::testing::AssertionResult TestApp::logged_in_order(
    const std::vector<std::string>& expected) const {
  // Searches a copy, so the lock is not held while comparing and both the search and the failure
  // text see the same log.
  const std::vector<std::string> current = log();
  auto at = current.begin();
  for (const auto& entry : expected) {
    at = std::find_if(at, current.end(),
                      [&](const std::string& logged) { return key_matches(entry, logged); });
    if (at == current.end()) {
      return ::testing::AssertionFailure()
             << "\"" << entry << "\" missing or out of order; expected in order:\n"
             << format_log(expected) << "log:\n"
             << format_log(current);
    }
    // Moving past the match makes one log entry satisfy one expectation: expecting "show main"
    // twice needs two such entries. Other entries may lie between matches, and an empty
    // expectation succeeds.
    ++at;
  }
  return ::testing::AssertionSuccess();
}

void TestApp::fail_once(std::string key, std::string error) {
  std::lock_guard lock(mutex_);
  // Failures add up: two one-time failures with the same key make the next two matching calls
  // fail.
  failures_.push_back({std::move(key), std::move(error), true});
}

void TestApp::fail(std::string key, std::string error) {
  std::lock_guard lock(mutex_);
  failures_.push_back({std::move(key), std::move(error), false});
}

void TestApp::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

// -- Windows ----------------------------------------------------------------------------------

std::shared_ptr<TestWindow> TestApp::live_window(std::string_view label) const {
  const auto it = windows_.find(label);
  // Destroyed windows stay in the map until their label is built again, so they have to be
  // filtered out here.
  if (it == windows_.end() || it->second->destroyed()) return nullptr;
  return it->second;
}

Result<platform::WindowRef> TestApp::build_window(platform::WindowAttributes attributes) {
  // Copied because the attributes are moved into the window before the label is used as its key.
  const std::string label = attributes.label;
  if (auto r = record("build " + label + " visible=" + flag(attributes.visible)); !r) {
    return std::unexpected(r.error());
  }
  if (live_window(label)) return platform::fail("a window labelled " + label + " exists");
  auto window = std::make_shared<TestWindow>(*this, std::move(attributes));
  // Replaces a destroyed window of the same label. References the shell still holds keep the old
  // object alive, and calls on it go on failing.
  windows_.insert_or_assign(label, window);
  return window;
}

platform::WindowRef TestApp::find_window(std::string_view label) {
  return live_window(label);
}

TestWindow* TestApp::window(std::string_view label) const {
  // The pointer does not own the window: it can dangle once a destroyed window's label is built
  // again, or after the application ends.
  return live_window(label).get();
}

TestWindow& TestApp::existing_window(std::string_view label) const {
  TestWindow* found = window(label);
  // Thrown into the test body, where GoogleTest reports it as the test's failure.
  if (found == nullptr) throw std::logic_error("no window labelled " + std::string(label));
  return *found;
}

// -- Threads and time -------------------------------------------------------------------------

bool TestApp::on_main_thread() const {
  return on_main_override_.value_or(std::this_thread::get_id() == main_thread_);
}

Result<> TestApp::run_on_main_thread(std::function<void()> task) {
  if (auto r = record("post"); !r) return r;
  std::lock_guard lock(mutex_);
  if (loop_gone_) return platform::fail("the event loop has gone");
  // The task is queued even when the caller is on the main thread, and runs only when the test
  // drains the queue. Waiting for it on that thread would block forever.
  tasks_.push_back(std::move(task));
  task_posted_.notify_all();
  return {};
}

std::size_t TestApp::drain() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return ran;
      // Taken out under the lock but run without it, so a task may post others. Those run in the
      // same drain and are counted: two tasks of which the first posts a third give 3. A task that
      // keeps posting itself would stop drain() from returning.
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

std::size_t TestApp::pending_tasks() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

Result<> TestApp::spawn_detached(std::string_view name, std::function<void()> task) {
  if (auto r = record("spawn"); !r) return r;
  // This thread would not end by itself, so its name is noted and its task is not run; inline it
  // would block the test, and as a real thread it would block join_threads().
  if (name == DEFERRED_THREAD) {
    std::lock_guard lock(mutex_);
    deferred_threads_.emplace_back(name);
    return {};
  }
  bool real = false;
  {
    std::lock_guard lock(mutex_);
    real = real_threads_;
  }
  if (!real) {
    // By default the task finishes before spawn_detached() returns, which keeps the order of the
    // log the same in each run. It is called without the lock because it may record entries
    // itself.
    task();
    return {};
  }
  std::thread thread(std::move(task));
  std::lock_guard lock(mutex_);
  threads_.push_back(std::move(thread));
  return {};
}

void TestApp::use_real_threads() {
  std::lock_guard lock(mutex_);
  real_threads_ = true;
}

::testing::AssertionResult TestApp::run_main_loop_until(const std::function<bool()>& done,
                                                        std::chrono::milliseconds limit) {
  // Measured in real time, since the simulated clock moves only when a test or sleep_for()
  // advances it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    drain();
    // Asked before the deadline is checked, so a condition that already holds succeeds even with a
    // limit of zero. The lock is not held here, which lets the condition use accessors that take
    // it.
    if (done()) return ::testing::AssertionSuccess();
    std::unique_lock lock(mutex_);
    if (std::chrono::steady_clock::now() >= deadline) {
      return ::testing::AssertionFailure() << "not done within " << limit.count() << " ms";
    }
    // Woken by a posted task; the condition may also turn true without one.
    task_posted_.wait_for(lock, std::chrono::milliseconds(5), [this] { return !tasks_.empty(); });
  }
}

void TestApp::join_threads() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // Moved out under the lock and joined without it: a worker that is still recording needs the
    // mutex, and joining while holding it would deadlock.
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) thread.join();
}

std::vector<std::string> TestApp::deferred_threads() const {
  std::lock_guard lock(mutex_);
  return deferred_threads_;
}

void TestApp::sleep_for(std::chrono::milliseconds duration) {
  (void)record("sleep " + std::to_string(duration.count()) + "ms");
  // No real time passes: a sleep of 500 ms returns at once with now() 500 ms later.
  advance(duration);
}

std::chrono::system_clock::time_point TestApp::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void TestApp::set_now(std::chrono::system_clock::time_point now) {
  std::lock_guard lock(mutex_);
  now_ = now;
}

void TestApp::advance(std::chrono::milliseconds duration) {
  std::lock_guard lock(mutex_);
  now_ += duration;
}

void TestApp::exit(int status) {
  (void)record("exit " + std::to_string(status));
  std::lock_guard lock(mutex_);
  // The first request decides: exit(3) followed by restart() leaves 3, though both are logged.
  // Unlike a real exit, this returns to the caller, so the code after it still runs.
  if (!exit_status_) exit_status_ = status;
}

void TestApp::restart() {
  (void)record("restart");
  std::lock_guard lock(mutex_);
  if (!exit_status_) exit_status_ = platform::RESTART_STATUS;
}

void TestApp::activate() {
  (void)record("activate");
}

// -- Environment ------------------------------------------------------------------------------

Result<std::filesystem::path> TestApp::app_data_dir() {
  if (auto r = record("app_data_dir"); !r) return std::unexpected(r.error());
  return data_dir_.path();
}

Result<std::filesystem::path> TestApp::executable_path() {
  if (auto r = record("executable_path"); !r) return std::unexpected(r.error());
  return executable_;
}

std::vector<std::string> TestApp::preferred_languages() {
  // Neither logged nor open to scripted failures, like arguments().
  return languages_;
}

std::vector<std::string> TestApp::arguments() {
  return arguments_;
}

Result<std::pair<double, double>> TestApp::pointer_position() {
  if (auto r = record("pointer_position"); !r) return std::unexpected(r.error());
  return pointer_;
}

Result<platform::Display> TestApp::primary_display() {
  if (auto r = record("primary_display"); !r) return std::unexpected(r.error());
  if (displays_.empty()) return platform::fail("no display");
  // The first display in the list is the primary one.
  return displays_.front();
}

Result<std::optional<platform::Display>> TestApp::display_at(platform::LogicalPosition point) {
  if (auto r = record("display_at " + number(point.x) + "," + number(point.y)); !r) {
    return std::unexpected(r.error());
  }
  for (const auto& display : displays_) {
    // Work areas are in physical pixels and the point is logical, so each area is divided by its
    // own display's scale. A display at x 3840, 3840 wide at scale 2, covers 1920 up to but not
    // including 3840.
    const double scale = display.scale_factor;
    const double left = display.work_area_position.x / scale;
    const double top = display.work_area_position.y / scale;
    const double width = display.work_area_size.width / scale;
    const double height = display.work_area_size.height / scale;
    // Right and bottom edges are excluded, so a point on an edge shared by two displays belongs to
    // one of them. Where areas overlap, the first in the list wins.
    if (point.x >= left && point.x < left + width && point.y >= top && point.y < top + height) {
      return display;
    }
  }
  return std::optional<platform::Display>{};
}

Result<> TestApp::open_external(std::string_view url) {
  // The log entry is the whole effect; nothing is opened.
  return record("open_external " + std::string(url));
}

// -- Deep links, shortcuts, menus, alerts -----------------------------------------------------

Result<std::vector<std::string>> TestApp::launch_urls() {
  if (auto r = record("launch_urls"); !r) return std::unexpected(r.error());
  return launch_urls_;
}

void TestApp::on_deep_link_event(std::function<void(std::string_view)> handler) {
  (void)record("on_deep_link_event");
  deep_link_handler_ = std::move(handler);
}

Result<> TestApp::register_shortcut(const platform::Shortcut& shortcut,
                                    platform::ShortcutHandler handler,
                                    platform::ShortcutLostHandler lost) {
  if (auto r = record("register_shortcut " + shortcut.accelerator); !r) return r;
  // An accelerator registered twice is accepted twice, but press_shortcut() and lose_shortcut()
  // reach only the first.
  shortcuts_.push_back({shortcut, std::move(handler), std::move(lost)});
  return {};
}

std::vector<platform::Shortcut> TestApp::shortcuts() const {
  std::vector<platform::Shortcut> registered;
  for (const auto& entry : shortcuts_) registered.push_back(entry.shortcut);
  return registered;
}

Result<platform::MenuItems> TestApp::make_items(const std::vector<platform::MenuEntry>& menu) {
  platform::MenuItems items;
  // A std::function, because the lambda has to call itself by name to walk nested menus.
  const std::function<void(const std::vector<platform::MenuEntry>&)> collect =
      [&](const std::vector<platform::MenuEntry>& entries) {
        for (const auto& entry : entries) {
          // Entries without an id get no item, but their children are still visited. If an id
          // occurs twice, the entry visited later replaces the earlier one.
          if (!entry.id.empty()) items[entry.id] = std::make_shared<TestMenuItem>(*this, entry);
          collect(entry.children);
        }
      };
  collect(menu);
  return items;
}

Result<platform::MenuItems> TestApp::build_tray(platform::TraySettings settings) {
  if (auto r = record("build_tray"); !r) return std::unexpected(r.error());
  auto items = make_items(settings.menu);
  // Copying the map copies shared pointers, so the test reads the same items that the shell
  // changes. Dereferencing needs no check because make_items() has no failing path.
  tray_items_ = *items;
  tray_ = std::move(settings);
  return items;
}

Result<platform::MenuItems> TestApp::set_app_menu(std::vector<platform::MenuEntry> menu,
                                                  platform::AboutInfo about,
                                                  std::string_view host_label) {
  if (auto r = record("set_app_menu " + about.name + " " + about.version); !r) {
    return std::unexpected(r.error());
  }
  auto items = make_items(menu);
  app_menu_items_ = *items;
  app_menu_ = std::move(menu);
  app_menu_host_ = host_label;
  return items;
}

std::shared_ptr<platform::LoginItemFacility> TestApp::login_items() {
  // This is the operating system's own facility, not a simulation, so a test that uses it needs a
  // UserDirectoriesOverride to keep its files out of the real directories.
  return os::current_login_item_facility();
}

Result<std::size_t> TestApp::show_alert(const platform::AlertRequest& request) {
  if (auto r = record("alert " + request.title); !r) return std::unexpected(r.error());
  alerts_.push_back(request);
  // Queued answers are used in order, then 0 is the answer: with 1 and 2 queued, four alerts
  // return 1, 2, 0 and 0.
  if (alert_answers_.empty()) return std::size_t{0};
  const std::size_t answer = alert_answers_.front();
  alert_answers_.pop_front();
  return answer;
}

// -- Events -----------------------------------------------------------------------------------

platform::NavigationVerdict TestApp::fire_navigation(std::string_view label, std::string_view url,
                                                     Navigator by) {
  TestWindow& target = existing_window(label);
  const auto& hook = target.attributes().on_navigation;
  const auto parsed = url::parse(url);
  // An address that cannot be parsed is cancelled without asking the hook.
  if (!parsed) return platform::NavigationVerdict::Cancel;
  auto verdict = platform::NavigationVerdict::Proceed;
  if (hook) {
    // The first question comes before the frame is known and carries the user activation. If it is
    // allowed and the scheme yields a response, the hook is asked again with the real frame and no
    // activation. An https address is thus asked about twice, a mailto address once.
    verdict = hook({*parsed, platform::NavigationFrame::Undecided, by.user_activated});
    const std::string_view scheme = parsed->scheme();
    const bool has_response =
        scheme == "http" || scheme == "https" || scheme == "data" || scheme == "blob";
    if (verdict == platform::NavigationVerdict::Proceed && has_response) {
      verdict = hook({*parsed, by.frame, false});
    }
  }
  // Navigation in a subframe leaves the window's own address alone.
  if (verdict == platform::NavigationVerdict::Proceed &&
      by.frame != platform::NavigationFrame::Sub) {
    target.set_current_url(std::string(url));
  }
  return verdict;
}

platform::NewWindowVerdict TestApp::fire_new_window(std::string_view label, std::string_view url,
                                                    bool user_activated) {
  const auto& hook = existing_window(label).attributes().on_new_window;
  // Without a hook the window is allowed whatever the address; with one, an address that cannot be
  // parsed is denied unasked.
  if (!hook) return platform::NewWindowVerdict::Allow;
  const auto parsed = url::parse(url);
  return parsed ? hook({*parsed, platform::NavigationFrame::Undecided, user_activated})
                : platform::NewWindowVerdict::Deny;
}

void TestApp::fire_page_load(std::string_view label, platform::PageLoad event,
                             std::string_view url) {
  const auto& hook = existing_window(label).attributes().on_page_load;
  if (!hook) return;
  if (const auto parsed = url::parse(url)) hook(event, *parsed);
}

void TestApp::load_page(std::string_view label, std::string_view url) {
  fire_page_load(label, platform::PageLoad::Started, url);
  // Set between the two events, so the hook sees the old address at Started and the new one at
  // Finished. The window is looked up anew because the Started hook may have destroyed it.
  if (TestWindow* target = window(label)) target->set_current_url(std::string(url));
  fire_page_load(label, platform::PageLoad::Finished, url);
}

platform::CloseVerdict TestApp::request_close(std::string_view label) {
  TestWindow& target = existing_window(label);
  const auto verdict =
      handlers_.window_event
          ? handlers_.window_event(*this, target, platform::WindowEvent::CloseRequested)
          : platform::CloseVerdict::Close;
  // Marked directly and not through destroy(), so the log shows no "destroy" entry for a close
  // that the shell did not ask for.
  if (verdict == platform::CloseVerdict::Close) target.mark_destroyed();
  return verdict;
}

void TestApp::lose_focus(std::string_view label) {
  TestWindow& target = existing_window(label);
  // Only delivers the event: the window's stored focus is not changed, and the verdict is ignored
  // because losing focus cannot be refused.
  if (handlers_.window_event) {
    (void)handlers_.window_event(*this, target, platform::WindowEvent::FocusLost);
  }
}

void TestApp::gain_focus(std::string_view label) {
  TestWindow& target = existing_window(label);
  if (handlers_.window_event) {
    (void)handlers_.window_event(*this, target, platform::WindowEvent::FocusGained);
  }
}

void TestApp::fire_run_event(platform::RunEvent event) {
  if (handlers_.run_event) handlers_.run_event(*this, event);
}

void TestApp::second_instance(std::vector<std::string> arguments) {
  // Without a handler the event has no effect and the test does not fail, unlike click_tray() and
  // press_shortcut(), which report a missing receiver.
  if (handlers_.second_instance) handlers_.second_instance(*this, std::move(arguments));
}

void TestApp::click_menu(std::string_view id) {
  if (handlers_.menu_event) handlers_.menu_event(*this, id);
}

void TestApp::click_tray(std::string_view id) {
  // The handler came with the tray settings, so build_tray() must have succeeded before a click
  // can be delivered.
  if (!tray_ || !tray_->on_menu_event) {
    ADD_FAILURE() << "no tray menu handler to receive " << id;
    return;
  }
  tray_->on_menu_event(id);
}

void TestApp::press_shortcut(std::string_view accelerator, platform::KeyState state) {
  for (const auto& entry : shortcuts_) {
    if (entry.shortcut.accelerator == accelerator) {
      entry.handler(entry.shortcut, state);
      return;
    }
  }
  ADD_FAILURE() << "no shortcut " << accelerator << " registered";
}

void TestApp::lose_shortcut(std::string_view accelerator, std::string_view why) {
  for (const auto& entry : shortcuts_) {
    if (entry.shortcut.accelerator == accelerator) {
      // The shortcut stays in the list after its loss is reported, so shortcuts() still returns
      // it.
      entry.lost(platform::Error{std::string(why)});
      return;
    }
  }
  ADD_FAILURE() << "no shortcut " << accelerator << " registered";
}

void TestApp::fire_deep_link_event(std::string_view payload) {
  if (!deep_link_handler_) {
    ADD_FAILURE() << "no deep-link handler registered";
    return;
  }
  deep_link_handler_(payload);
}

platform::PageMessageAnswer TestApp::post_page_message(std::string_view label,
                                                       std::string_view page_url,
                                                       std::string_view json) {
  if (!handlers_.page_message) {
    ADD_FAILURE() << "no page message handler installed";
    return {};
  }
  // The label and page address are passed on as given, without looking up a window, so a test can
  // send a message from a page or window that does not exist.
  return handlers_.page_message(*this, {label, page_url, json});
}

// ---------------------------------------------------------------------------------------------

Result<int> TestPlatform::run(platform::AppHandlers handlers) {
  // Recorded before the handlers are installed, so a failure scripted for "run" leaves the shell
  // without a setup call.
  if (auto r = app_.record("run"); !r) return std::unexpected(r.error());
  app_.install(std::move(handlers));
  if (const auto& setup = app_.handlers().setup) setup(app_);
  // There is no event loop to wait in: this returns as soon as setup does, with 0 when no exit was
  // requested. The handlers stay installed, so the test can go on firing events.
  return app_.exit_status().value_or(0);
}

}  // namespace velarto::testing
