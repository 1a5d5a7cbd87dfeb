#include "platform/gtk/gtk_app.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

#include "platform/gtk/alerts.h"
#include "platform/gtk/displays.h"
#include "platform/gtk/main_loop.h"
#include "platform/gtk/spawn.h"
#include "platform/os/languages.h"
#include "platform/os/user_dirs.h"
#include "url/encoding.h"

namespace velarto::gtk {

using platform::fail;
using platform::Result;

GtkApp::GtkApp(GtkApplication* application, std::vector<std::string> arguments,
               std::filesystem::path executable, platform::AppHandlers handlers)
    : application_(add_ref, application),
      arguments_(std::move(arguments)),
      executable_(std::move(executable)),
      handlers_(std::move(handlers)),
      main_thread_(std::this_thread::get_id()),
      menus_(MenuBar::Host{
          [this](std::string_view id) {
            if (handlers_.menu_event) handlers_.menu_event(*this, id);
          },
          [this] { return shell_windows(); },
          [this] { exit(0); },
      }) {}

GtkApp::~GtkApp() {
  shut_down();
}

void GtkApp::shut_down() {
  loop_gone_ = true;
  page_windows_.clear();
  windows_.clear();
  menus_.reset();
  web_context_.reset();
}

void GtkApp::deliver_urls(std::vector<std::string> urls) {
  if (!deep_link_handler_) return;
  // Bytes that are not UTF-8 become U+FFFD, as the URL parser would read them anyway.
  nlohmann::json payload = nlohmann::json::array();
  for (const std::string& text : urls) payload.push_back(url::sanitize_utf8(text));
  deep_link_handler_(payload.dump());
}

Result<platform::WindowRef> GtkApp::build_window(platform::WindowAttributes attributes) {
  if (windows_.contains(attributes.label)) {
    return fail("a window labelled " + attributes.label + " already exists");
  }
  WebKitWebContext* context = web_context_.get(*app_data_dir());
  WebWindow* related = window_of_same_origin(attributes.page);
  auto window = std::make_shared<WebWindow>(std::move(attributes), context,
                                            related != nullptr ? related->web_view() : nullptr,
                                            application_.get());
  watch(*window);
  windows_.emplace(window->label(), window);
  menus_.window_built(*window);
  schedule_first_load(window, related);
  return window;
}

// When a new window's page loads. The first page of an origin loads alone: the pages after it
// share its web process, and loading them meanwhile would only delay it (the first window of the
// service is the main window, which the user waits for). A window built visible is on screen
// before its page loads, and its load waits for the next turn of the main loop: starting a web
// process holds the main thread for a fifth of a second, and the window built next (the main
// window, behind the splash) starts its load first.
void GtkApp::schedule_first_load(const std::shared_ptr<WebWindow>& window, WebWindow* related) {
  if (related != nullptr && !related->first_load_settled()) {
    waiting_for_[related->label()].push_back(window->label());
    window->open(false);
    return;
  }
  window->on_first_load_settled([this, label = window->label()] { load_pages_waiting_for(label); });
  if (!window->visible_from_start()) {
    window->open(true);
    return;
  }
  window->open(false);
  run_on_main_loop([shown = std::weak_ptr(window)] {
    if (auto window = shown.lock()) window->load_initial_page();
  });
}

// The window that shows a page of the origin of `page`, if one does. Pages of one origin are one
// site to WebKit and may share a web process: the shell's windows all show pages of its one
// service, and a process for each would cost each tens of megabytes.
WebWindow* GtkApp::window_of_same_origin(const platform::WindowPage& page) const {
  if (page.kind != platform::WindowPage::Kind::External) return nullptr;
  const auto wanted = url::parse(page.location);
  if (!wanted) return nullptr;
  for (const auto& [label, window] : windows_) {
    const auto shown = parse_view_uri(webkit_web_view_get_uri(window->web_view()));
    if (shown && url::same_origin(*shown, *wanted)) return window.get();
  }
  return nullptr;
}

// The windows that waited for the first page of `label` load theirs (unless something the core
// asked of one has loaded it already).
void GtkApp::load_pages_waiting_for(const std::string& label) {
  auto waiting = waiting_for_.extract(label);
  if (waiting.empty()) return;
  for (const std::string& follower : waiting.mapped()) {
    if (auto it = windows_.find(follower); it != windows_.end()) it->second->load_initial_page();
  }
}

// Hands the window's events to the core and forgets the window once GTK has destroyed it.
void GtkApp::watch(WebWindow& window) {
  WebWindow* raw = &window;
  window.set_event_handler([this, raw](platform::WindowEvent event) {
    if (!handlers_.window_event) return platform::CloseVerdict::Close;
    return handlers_.window_event(*this, *raw, event);
  });
  if (handlers_.page_message) {
    window.set_page_message_handler([this](const platform::PageMessage& message) {
      return handlers_.page_message(*this, message);
    });
  }
  window.set_destroyed_callback([this](const std::string& gone) { forget(gone); });
  window.set_new_window_opener(new_window_opener());
#ifdef VELARTO_TEST_TRUST
  window.set_test_trust(test_trust_);
#endif
}

void GtkApp::forget(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  auto keep = it->second;
  windows_.erase(it);
  load_pages_waiting_for(label);
  // Keep the object alive until the signal emission is over.
  run_on_main_loop([keep = std::move(keep)] {});
}

NewWindowOpener GtkApp::new_window_opener() {
  return [this](WebKitWebView* requester, const std::string& uri, const PageRules& rules) {
    open_page_window(requester, uri, rules);
  };
}

// A page's new window is a window of its own, never the asking one: the asking page keeps its
// state, and a popup's page, which the shell never loads again, stays. It is made on the next turn
// of the main loop, after WebKit's `create` has returned (see workaround::judge_window_open).
void GtkApp::open_page_window(WebKitWebView* requester, const std::string& uri,
                              const PageRules& rules) {
  run_on_main_loop([this, requester = share(requester), uri, rules] {
    // Gone with its window meanwhile (a page may open a window and close its own).
    if (loop_gone_ ||
        !gtk_widget_is_toplevel(gtk_widget_get_toplevel(GTK_WIDGET(requester.get())))) {
      return;
    }
    auto window =
        std::make_unique<OpenedWindow>(requester.get(), rules, new_window_opener(),
                                       [this](OpenedWindow& gone) { forget_page_window(gone); });
    page_windows_.emplace_back(std::move(window))->open(uri);
  });
}

void GtkApp::forget_page_window(OpenedWindow& window) {
  auto it =
      std::ranges::find_if(page_windows_, [&window](const auto& w) { return w.get() == &window; });
  if (it == page_windows_.end()) return;
  auto keep = std::move(*it);
  page_windows_.erase(it);
  // Keep the object alive until the signal emission is over.
  run_on_main_loop([keep = std::move(keep)] {});
}

platform::WindowRef GtkApp::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

bool GtkApp::on_main_thread() const {
  return std::this_thread::get_id() == main_thread_;
}

Result<> GtkApp::run_on_main_thread(std::function<void()> task) {
  if (loop_gone_) return fail("the event loop has ended");
  run_on_main_loop(std::move(task));
  return {};
}

Result<> GtkApp::spawn_detached(std::string_view name, std::function<void()> task) {
  return start_detached_thread(name, std::move(task));
}

void GtkApp::sleep_for(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

std::chrono::system_clock::time_point GtkApp::now() {
  return std::chrono::system_clock::now();
}

// Any thread may end the application (a worker restarts it for an update); GApplication itself is
// left to the main thread.
void GtkApp::exit(int status) {
  exit_status_ = status;
  if (on_main_thread()) {
    g_application_quit(G_APPLICATION(application_.get()));
    return;
  }
  (void)run_on_main_thread([this] { g_application_quit(G_APPLICATION(application_.get())); });
}

void GtkApp::restart() {
  exit(platform::RESTART_STATUS);
}

// On X11 a window takes the foreground when it is presented with the current event time; show and
// focus do that, so there is nothing to do for the application as a whole.
void GtkApp::activate() {}

Result<std::filesystem::path> GtkApp::app_data_dir() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  return os::linux_app_data_dir(g_get_home_dir(), data_home != nullptr ? data_home : "");
}

// Resolved when the process started: once an update has replaced the file, /proc/self/exe would
// name the old one.
Result<std::filesystem::path> GtkApp::executable_path() {
  if (executable_.empty()) return fail("the executable path is unknown");
  return executable_;
}

// GLib lists the POSIX locale names of LANGUAGE, LC_ALL, LC_MESSAGES and LANG, most preferred
// first; the core reads language tags.
std::vector<std::string> GtkApp::preferred_languages() {
  const gchar* const* names = g_get_language_names();
  if (names == nullptr || names[0] == nullptr) return {};
  std::string tag = os::language_tag_from_locale_name(names[0]);
  if (tag.empty()) return {};
  return {std::move(tag)};
}

std::vector<std::string> GtkApp::arguments() {
  return arguments_;
}

Result<std::pair<double, double>> GtkApp::pointer_position() {
  return gtk::pointer_position();
}

Result<platform::Display> GtkApp::primary_display() {
  return gtk::primary_display();
}

Result<std::optional<platform::Display>> GtkApp::display_at(platform::LogicalPosition point) {
  return gtk::display_at(point);
}

Result<> GtkApp::open_external(std::string_view url) {
  return open_with_default_handler(url);
}

Result<std::vector<std::string>> GtkApp::launch_urls() {
  return launch_urls_;
}

void GtkApp::on_deep_link_event(std::function<void(std::string_view)> handler) {
  deep_link_handler_ = std::move(handler);
}

// In a Wayland session an X11 grab would only see keys typed into the shell's own windows: the
// desktop's shortcut service binds them there, or nothing does.
Result<> GtkApp::register_shortcut(const platform::Shortcut& shortcut,
                                   platform::ShortcutHandler handler,
                                   platform::ShortcutLostHandler lost) {
  if (PortalShortcuts::session_needs_portal()) {
    return portal_shortcuts_.bind(shortcut, std::move(handler), std::move(lost));
  }
  return keys_.bind(shortcut, std::move(handler));
}

Result<platform::MenuItems> GtkApp::build_tray(platform::TraySettings settings) {
  return menus_.build_tray(std::move(settings));
}

Result<platform::MenuItems> GtkApp::set_app_menu(std::vector<platform::MenuEntry> menu,
                                                 platform::AboutInfo about,
                                                 std::string_view host_label) {
  return menus_.set_app_menu(std::move(menu), std::move(about), host_label);
}

Result<std::size_t> GtkApp::show_alert(const platform::AlertRequest& request) {
  if (!on_main_thread()) return fail("alerts are shown on the main thread only");
  return gtk::show_alert(request, active_window());
}

std::shared_ptr<platform::LoginItemFacility> GtkApp::login_items() {
  return os::current_login_item_facility();
}

std::vector<WebWindow*> GtkApp::shell_windows() const {
  std::vector<WebWindow*> all;
  for (const auto& [label, window] : windows_) all.push_back(window.get());
  return all;
}

// The shell window that has the keyboard focus, if any.
GtkWindow* GtkApp::active_window() const {
  for (const auto& [label, window] : windows_) {
    if (gtk_window_is_active(window->gtk_window())) return window->gtk_window();
  }
  return nullptr;
}

}  // namespace velarto::gtk
