#include "platform/gtk/gtk_platform.h"

#include <gtk/gtk.h>
#include <keybinder.h>
#include <webkit2/webkit2.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "assets/packaged_assets.h"
#include "config/build_config.h"
#include "platform/gtk/alerts.h"
#include "platform/gtk/menu_bar.h"
#include "platform/gtk/menu_items.h"
#include "platform/gtk/tray.h"
#include "platform/gtk/web_window.h"
#include "platform/os/user_dirs.h"

namespace velarto::gtk {

namespace {

using platform::fail;
using platform::Result;

std::filesystem::path xdg_dir(const char* variable, const char* fallback_under_home) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return value;
  }
  return std::filesystem::path(g_get_home_dir()) / fallback_under_home;
}

// Serves the packaged files (the splash page and its logo) to the web views.
void serve_packaged_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string_view name = path != nullptr ? path : "";
  if (name.starts_with('/')) name.remove_prefix(1);
  auto asset = assets::load_packaged_asset(name);
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no packaged file %s",
                                path != nullptr ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(asset->bytes.size()),
                                   asset->mime_type.c_str());
  g_bytes_unref(bytes);
  g_object_unref(stream);
}

class GtkApp final : public platform::App {
 public:
  GtkApp(GtkApplication* application, std::vector<std::string> arguments,
         std::filesystem::path executable, platform::AppHandlers handlers)
      : application_(GTK_APPLICATION(g_object_ref(application))),
        arguments_(std::move(arguments)),
        executable_(std::move(executable)),
        handlers_(std::move(handlers)),
        main_thread_(std::this_thread::get_id()) {}

  ~GtkApp() override {
    shut_down();
    g_object_unref(application_);
  }

  void shut_down() {
    loop_gone_ = true;
    windows_.clear();
    menu_bar_.reset();
    tray_.reset();
    if (context_ != nullptr) {
      g_object_unref(context_);
      context_ = nullptr;
    }
  }

  int exit_status() const { return exit_status_; }
  platform::AppHandlers& handlers() { return handlers_; }
  void set_launch_urls(std::vector<std::string> urls) { launch_urls_ = std::move(urls); }
  void deliver_urls(std::vector<std::string> urls) {
    if (!deep_link_handler_) return;
    // Bytes that are not UTF-8 become U+FFFD, as the URL parser would read them anyway.
    nlohmann::json payload = nlohmann::json::array();
    for (const std::string& text : urls) payload.push_back(url::sanitize_utf8(text));
    deep_link_handler_(payload.dump());
  }

  Result<platform::WindowRef> build_window(platform::WindowAttributes attributes) override {
    if (windows_.contains(attributes.label)) {
      return fail("a window labelled " + attributes.label + " already exists");
    }
    WebKitWebContext* context = web_context();
    auto window = std::make_shared<WebWindow>(std::move(attributes), context, application_);
    const std::string label = window->label();
    WebWindow* raw = window.get();
    window->set_event_handler([this, raw](platform::WindowEvent event) {
      if (!handlers_.window_event) return platform::CloseVerdict::Close;
      return handlers_.window_event(*this, *raw, event);
    });
    window->set_page_message_handler([this](const platform::PageMessage& message) {
      if (!handlers_.page_message) return platform::PageMessageAnswer{false, "no command handler"};
      return handlers_.page_message(*this, message);
    });
    window->set_destroyed_callback([this](const std::string& gone) {
      // Keep the object alive until the signal emission is over.
      if (auto it = windows_.find(gone); it != windows_.end()) {
        auto keep = it->second;
        windows_.erase(it);
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) {
              delete static_cast<platform::WindowRef*>(data);
              return G_SOURCE_REMOVE;
            },
            new platform::WindowRef(std::move(keep)), nullptr);
      }
    });
#ifdef VELARTO_TEST_TRUST
    window->set_test_trust({
        [this](const char* uri, GTlsCertificate* certificate) {
          return trust_test_certificate(uri, certificate);
        },
        [this](const char* uri) { return retry_cancelled_load(uri); },
    });
#endif
    windows_.emplace(label, window);
    if (label == menu_bar_host_ && menu_bar_) menu_bar_->attach_to(*window);
    window->load_initial_page();
    return window;
  }

  platform::WindowRef find_window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }

  bool on_main_thread() const override {
    return std::this_thread::get_id() == main_thread_;
  }

  Result<> run_on_main_thread(std::function<void()> task) override {
    if (loop_gone_) return fail("the event loop has ended");
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return {};
  }

  Result<> spawn_detached(std::string_view name, std::function<void()> task) override {
    try {
      std::thread([name = std::string(name.substr(0, 15)), task = std::move(task)] {
        // Thread names are limited to 15 bytes.
        pthread_setname_np(pthread_self(), name.c_str());
        task();
      }).detach();
    } catch (const std::system_error& error) {
      return fail(error.what());
    }
    return {};
  }

  void sleep_for(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }

  std::chrono::system_clock::time_point now() override {
    return std::chrono::system_clock::now();
  }

  // Any thread may end the application (a worker restarts it for an update); GApplication
  // itself is left to the main thread.
  void exit(int status) override {
    exit_status_ = status;
    if (on_main_thread()) {
      g_application_quit(G_APPLICATION(application_));
      return;
    }
    (void)run_on_main_thread([this] { g_application_quit(G_APPLICATION(application_)); });
  }

  void restart() override {
    exit(platform::RESTART_STATUS);
  }

  // On X11 a window takes the foreground when it is presented with the current event time;
  // show and focus do that, so there is nothing to do for the application as a whole.
  void activate() override {}

  Result<std::filesystem::path> app_data_dir() override {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    return os::linux_app_data_dir(g_get_home_dir(), data_home != nullptr ? data_home : "");
  }

  // Resolved when the process started: once an update has replaced the file, /proc/self/exe
  // would name the old one.
  Result<std::filesystem::path> executable_path() override {
    if (executable_.empty()) return fail("the executable path is unknown");
    return executable_;
  }

  std::vector<std::string> preferred_languages() override {
    const gchar* const* names = g_get_language_names();
    if (names == nullptr || names[0] == nullptr) return {};
    return {names[0]};
  }

  std::vector<std::string> arguments() override {
    return arguments_;
  }

  Result<std::pair<double, double>> pointer_position() override {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return fail("no display");
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return fail("no pointer");
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
    return std::pair<double, double>{static_cast<double>(x) * scale,
                                     static_cast<double>(y) * scale};
  }

  Result<platform::Display> primary_display() override {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return fail("no display");
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return fail("no monitor");
    return describe(monitor);
  }

  Result<std::optional<platform::Display>> display_at(platform::LogicalPosition point) override {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return fail("no display");
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle geometry;
      gdk_monitor_get_geometry(monitor, &geometry);
      if (point.x >= geometry.x && point.x < geometry.x + geometry.width && point.y >= geometry.y &&
          point.y < geometry.y + geometry.height) {
        return std::optional<platform::Display>(describe(monitor));
      }
    }
    return std::optional<platform::Display>();
  }

  Result<> open_external(std::string_view url) override {
    // The URL always starts with its scheme, so the handler cannot read it as an option.
    std::string text(url);
    gchar* argv[] = {const_cast<gchar*>("xdg-open"), text.data(), nullptr};
    GError* error = nullptr;
    const GSpawnFlags flags =
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL |
                                 G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, &error)) {
      std::string message = error->message;
      g_error_free(error);
      return fail(message);
    }
    return {};
  }

  Result<std::vector<std::string>> launch_urls() override {
    return launch_urls_;
  }

  void on_deep_link_event(std::function<void(std::string_view)> handler) override {
    deep_link_handler_ = std::move(handler);
  }

  Result<> register_shortcut(const platform::Shortcut& shortcut,
                             platform::ShortcutHandler handler) override {
    if (!keybinder_ready_) {
      keybinder_init();
      // In the default (cooked) mode a combination such as <Super><Shift>y never fires.
      keybinder_set_use_cooked_accelerators(FALSE);
      keybinder_ready_ = true;
    }
    if (!keybinder_supported()) return fail("global shortcuts are not supported on this display");
    const std::string keystring = gtk_accelerator(shortcut.accelerator);
    auto binding = std::make_unique<ShortcutBinding>(ShortcutBinding{shortcut, std::move(handler)});
    if (!keybinder_bind(keystring.c_str(), on_shortcut, binding.get())) {
      return fail(shortcut.accelerator + " is already taken by another application");
    }
    shortcuts_.push_back(std::move(binding));
    return {};
  }

  Result<platform::MenuItems> build_tray(platform::TraySettings settings) override {
    if (tray_) return fail("the tray icon exists already");
    auto tray = std::make_unique<Tray>();
    auto items = tray->build(std::move(settings));
    if (items) tray_ = std::move(tray);
    return items;
  }

  Result<platform::MenuItems> set_app_menu(std::vector<platform::MenuEntry> menu,
                                           platform::AboutInfo about,
                                           std::string_view host_label) override {
    if (menu_bar_) return fail("the menu bar exists already");
    auto bar = std::make_unique<MenuBar>(MenuBar::Host{
        [this](std::string_view id) {
          if (handlers_.menu_event) handlers_.menu_event(*this, id);
        },
        [this] { return shell_windows(); },
        [this] { exit(0); },
    });
    auto items = bar->build(menu, std::move(about));
    if (!items) return items;
    menu_bar_ = std::move(bar);
    menu_bar_host_ = host_label;
    if (auto it = windows_.find(menu_bar_host_); it != windows_.end()) {
      menu_bar_->attach_to(*it->second);
    }
    return items;
  }

  Result<std::size_t> show_alert(const platform::AlertRequest& request) override {
    if (!on_main_thread()) return fail("alerts are shown on the main thread only");
    return gtk::show_alert(request, active_window());
  }

  std::shared_ptr<platform::LoginItemFacility> login_items() override {
    return os::make_login_item_facility(os::current_user_directories());
  }

 private:
  std::vector<WebWindow*> shell_windows() const {
    std::vector<WebWindow*> all;
    for (const auto& [label, window] : windows_) all.push_back(window.get());
    return all;
  }

  // The shell window that has the keyboard focus, if any.
  GtkWindow* active_window() const {
    for (const auto& [label, window] : windows_) {
      if (gtk_window_is_active(window->gtk_window())) return window->gtk_window();
    }
    return nullptr;
  }

  static platform::Display describe(GdkMonitor* monitor) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return platform::Display{model != nullptr ? model : "",
                             {area.x * scale, area.y * scale},
                             {static_cast<std::uint32_t>(area.width * scale),
                              static_cast<std::uint32_t>(area.height * scale)},
                             static_cast<double>(scale)};
  }

  WebKitWebContext* web_context() {
    if (context_ != nullptr) return context_;
    const std::string data_dir = (*app_data_dir() / "web").string();
    const std::string cache_dir =
        (xdg_dir("XDG_CACHE_HOME", ".cache") / config::BUNDLE_IDENTIFIER / "web").string();
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr);
    context_ = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
    g_object_unref(data);
    webkit_web_context_register_uri_scheme(context_,
                                           std::string(config::PACKAGED_ASSET_SCHEME).c_str(),
                                           serve_packaged_asset, nullptr, nullptr);
    return context_;
  }

#ifdef VELARTO_TEST_TRUST
  // Demo and test builds: a certificate that chains to the one extra CA is trusted for its host.
  bool trust_test_certificate(const char* uri, GTlsCertificate* certificate) {
    if (uri == nullptr || certificate == nullptr) return false;
    GError* error = nullptr;
    GTlsCertificate* anchor =
        g_tls_certificate_new_from_file(std::string(config::EXTRA_TRUSTED_CA_FILE).c_str(), &error);
    if (anchor == nullptr) {
      g_clear_error(&error);
      return false;
    }
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    const char* host = parsed != nullptr ? g_uri_get_host(parsed) : nullptr;
    bool trusted = false;
    if (host != nullptr) {
      GSocketConnectable* identity = g_network_address_new(host, 443);
      trusted = g_tls_certificate_verify(certificate, identity, anchor) == 0;
      g_object_unref(identity);
      if (trusted) {
        webkit_web_context_allow_tls_certificate_for_host(context_, certificate, host);
        trusted_hosts_.insert(host);
      }
    }
    if (parsed != nullptr) g_uri_unref(parsed);
    g_object_unref(anchor);
    return trusted;
  }

  // WebKit sometimes ends the first load of a not yet trusted host as cancelled instead of
  // reporting the certificate; such a load may be tried again.
  bool retry_cancelled_load(const char* uri) {
    GUri* parsed = uri != nullptr ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (parsed == nullptr) return false;
    const char* host = g_uri_get_host(parsed);
    const bool retry = host != nullptr && g_strcmp0(g_uri_get_scheme(parsed), "https") == 0 &&
                       !trusted_hosts_.contains(host);
    g_uri_unref(parsed);
    return retry;
  }

  std::set<std::string, std::less<>> trusted_hosts_;
#endif

  struct ShortcutBinding {
    platform::Shortcut shortcut;
    platform::ShortcutHandler handler;
  };

  // keybinder reports key presses only: a grab fires once per press.
  static void on_shortcut(const char*, void* data) {
    auto* binding = static_cast<ShortcutBinding*>(data);
    binding->handler(binding->shortcut, platform::KeyState::Pressed);
  }

  GtkApplication* application_;
  std::vector<std::string> arguments_;
  std::filesystem::path executable_;
  bool keybinder_ready_ = false;
  std::vector<std::unique_ptr<ShortcutBinding>> shortcuts_;
  platform::AppHandlers handlers_;
  std::thread::id main_thread_;
  std::atomic<bool> loop_gone_ = false;
  std::atomic<int> exit_status_ = 0;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;
  std::vector<std::string> launch_urls_;
  std::function<void(std::string_view)> deep_link_handler_;
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<MenuBar> menu_bar_;
  std::string menu_bar_host_;
};

struct RunState {
  GtkApp* app = nullptr;
  platform::AppHandlers* handlers = nullptr;
  bool set_up = false;
  GtkApplication* application = nullptr;
};

void run_setup_once(RunState& state) {
  if (state.set_up) return;
  state.set_up = true;
  // The shell has no window at first; keep the application alive regardless.
  g_application_hold(G_APPLICATION(state.application));
  if (state.handlers->setup) state.handlers->setup(*state.app);
}

void on_activate(GApplication*, gpointer data) {
  auto& state = *static_cast<RunState*>(data);
  if (!state.set_up) {
    run_setup_once(state);
    return;
  }
  // Activation of a running instance: another launch without URLs.
  if (state.handlers->second_instance) state.handlers->second_instance(*state.app, {});
}

void on_open(GApplication*, GFile** files, gint count, gchar*, gpointer data) {
  auto& state = *static_cast<RunState*>(data);
  std::vector<std::string> urls;
  for (gint i = 0; i < count; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    if (uri != nullptr) urls.emplace_back(uri);
    g_free(uri);
  }
  state.app->deliver_urls(std::move(urls));
}

bool is_url_argument(const std::string& argument) {
  return argument.find(':') != std::string::npos && !argument.starts_with("-");
}

}  // namespace

GtkPlatform::GtkPlatform(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {
  // Resolved now: after an update has replaced the bundle, /proc/self/exe names the old file.
  std::error_code error;
  executable_ = std::filesystem::read_symlink("/proc/self/exe", error);
}

platform::Error GtkPlatform::restart_process() const {
  if (executable_.empty()) return {"the executable path is unknown"};
  std::vector<char*> argv;
  std::string program = executable_.string();
  argv.push_back(program.data());
  std::vector<std::string> rest(arguments_.begin() + (arguments_.empty() ? 0 : 1),
                                arguments_.end());
  for (auto& argument : rest) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  return {std::string("cannot start ") + program + ": " + g_strerror(errno)};
}

namespace {

// The icon every window of the shell shows, and the tray uses.
void set_default_window_icon() {
  const auto rgba = assets::default_window_icon_rgba();
  GBytes* bytes = g_bytes_new_static(rgba.data(), rgba.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
  g_bytes_unref(bytes);
}

}  // namespace

Result<int> GtkPlatform::run(platform::AppHandlers handlers) {
  // Only the display for now: a second instance hands over its links and leaves without the
  // rest of GTK (the accessibility bridge alone may wait seconds on a busy bus).
  if (!gdk_init_check(nullptr, nullptr)) return fail("cannot open a display");

  GtkApplication* application = gtk_application_new(std::string(config::BUNDLE_IDENTIFIER).c_str(),
                                                    G_APPLICATION_HANDLES_OPEN);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
    std::string message = error->message;
    g_error_free(error);
    g_object_unref(application);
    return fail("cannot register the application: " + message);
  }

  std::vector<std::string> urls;
  for (std::size_t i = 1; i < arguments_.size(); ++i) {
    if (is_url_argument(arguments_[i])) urls.push_back(arguments_[i]);
  }

  // Another instance is running: hand it our URLs, or ask it to show itself, and leave.
  // GApplication's own run does that with the links alone as its arguments (a link begins with
  // its scheme, so none reads as an option) and leaves the bus cleanly.
  if (g_application_get_is_remote(G_APPLICATION(application))) {
    std::vector<char*> forwarded{arguments_.empty() ? const_cast<char*>("velarto-desktop")
                                                    : arguments_[0].data()};
    for (auto& url : urls) forwarded.push_back(url.data());
    forwarded.push_back(nullptr);
    g_application_run(G_APPLICATION(application), static_cast<int>(forwarded.size() - 1),
                      forwarded.data());
    g_object_unref(application);
    return 0;
  }

  if (!gtk_init_check(nullptr, nullptr)) {
    g_object_unref(application);
    return fail("cannot open a display");
  }
  set_default_window_icon();

  // Detached workers (the update checker) hold on to the application and may still be running
  // when the loop has ended and the process is on its way out: it is shut down, never freed.
  static GtkApp* lasting_app = nullptr;
  lasting_app = new GtkApp(application, arguments_, executable_, std::move(handlers));
  GtkApp& app = *lasting_app;
  app.set_launch_urls(urls);
  RunState state{&app, &app.handlers(), false, application};
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &state);
  g_signal_connect(application, "open", G_CALLBACK(on_open), &state);
  g_application_run(G_APPLICATION(application), 0, nullptr);
  if (app.handlers().run_event) app.handlers().run_event(app, platform::RunEvent::Exit);
  app.shut_down();
  g_signal_handlers_disconnect_by_data(application, &state);
  g_object_unref(application);
  return app.exit_status();
}

}  // namespace velarto::gtk
