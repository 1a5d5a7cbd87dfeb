#include "platform/gtk/gtk_platform.h"

#include <gtk/gtk.h>

#include <string>

#include "config/build_config.h"
#include "platform/gtk/default_icon.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/owned.h"
#include "platform/gtk/proxy.h"
#include "platform/gtk/spawn.h"

namespace velarto::gtk {

namespace {

using platform::fail;
using platform::Result;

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
    OwnedText uri(g_file_get_uri(files[i]));
    if (uri) urls.emplace_back(uri.get());
  }
  state.app->deliver_urls(std::move(urls));
}

bool is_url_argument(const std::string& argument) {
  return argument.find(':') != std::string::npos && !argument.starts_with("-");
}

std::vector<std::string> url_arguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> urls;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (is_url_argument(arguments[i])) urls.push_back(arguments[i]);
  }
  return urls;
}

Result<> register_application(GtkApplication* application) {
  OwnedError error;
  if (!g_application_register(G_APPLICATION(application), nullptr, error.out())) {
    return fail(std::string("cannot register the application: ") + error.get()->message);
  }
  return {};
}

// Another instance is running: hand it our URLs, or ask it to show itself. GApplication's own run
// does that with the links alone as its arguments (a link begins with its scheme, so none reads as
// an option) and leaves the bus cleanly.
void forward_to_running_instance(GtkApplication* application, std::string program,
                                 std::vector<std::string> urls) {
  std::vector<char*> forwarded{program.data()};
  for (auto& url : urls) forwarded.push_back(url.data());
  forwarded.push_back(nullptr);
  g_application_run(G_APPLICATION(application), static_cast<int>(forwarded.size() - 1),
                    forwarded.data());
}

// GTK as a Wayland client can neither place a window nor keep it above others, so the popups would
// open anywhere and sink. Where the session runs XWayland the shell is an X11 client there; with
// no X server it falls back to Wayland, and a backend the user names in GDK_BACKEND still wins.
void prefer_x11_in_wayland_sessions() {
  gdk_set_allowed_backends("x11,*");
}

// The icon every window of the shell shows, and the tray uses.
void set_default_window_icon() {
  gtk_window_set_default_icon(default_icon_pixbuf().get());
}

// The first instance: runs the loop until the shell exits; returns the exit status.
int run_primary(GtkApplication* application, const std::vector<std::string>& arguments,
                const std::filesystem::path& executable, std::vector<std::string> urls,
                platform::AppHandlers handlers) {
  // Detached workers (the update checker) hold on to the application and may still be running when
  // the loop has ended and the process is on its way out: it is shut down, never freed.
  static GtkApp* lasting_app = nullptr;
  lasting_app = new GtkApp(application, arguments, executable, std::move(handlers));
  GtkApp& app = *lasting_app;
  app.set_launch_urls(std::move(urls));
  RunState state{&app, &app.handlers(), false, application};
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &state);
  g_signal_connect(application, "open", G_CALLBACK(on_open), &state);
  g_application_run(G_APPLICATION(application), 0, nullptr);
  if (app.handlers().run_event) app.handlers().run_event(app, platform::RunEvent::Exit);
  app.shut_down();
  g_signal_handlers_disconnect_by_data(application, &state);
  return app.exit_status();
}

}  // namespace

GtkPlatform::GtkPlatform(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {
  // Resolved now: after an update has replaced the bundle, /proc/self/exe names the old file.
  std::error_code error;
  executable_ = std::filesystem::read_symlink("/proc/self/exe", error);
  platform::set_desktop_proxy_lookup(gio_proxy_lookup());
}

// The restart keeps the options the shell was started with ("--autostart") but not its links:
// those were routed once, and a sign-in code must not be handed to the service again.
platform::Error GtkPlatform::restart_process() const {
  std::vector<std::string> arguments;
  for (std::size_t i = 0; i < arguments_.size(); ++i) {
    if (i == 0 || !is_url_argument(arguments_[i])) arguments.push_back(arguments_[i]);
  }
  return exec_again(executable_, arguments);
}

Result<int> GtkPlatform::run(platform::AppHandlers handlers) {
  prefer_x11_in_wayland_sessions();
  // Only the display for now: a second instance hands over its links and leaves without the rest of
  // GTK (the accessibility bridge alone may wait seconds on a busy bus).
  if (!gdk_init_check(nullptr, nullptr)) return fail("cannot open a display");

  auto application = adopt(gtk_application_new(std::string(config::BUNDLE_IDENTIFIER).c_str(),
                                               G_APPLICATION_HANDLES_OPEN));
  if (auto registered = register_application(application.get()); !registered) {
    return std::unexpected(registered.error());
  }
  std::vector<std::string> urls = url_arguments(arguments_);
  if (g_application_get_is_remote(G_APPLICATION(application.get()))) {
    forward_to_running_instance(
        application.get(), arguments_.empty() ? "velarto-desktop" : arguments_[0], std::move(urls));
    return 0;
  }

  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display");
  set_default_window_icon();
  return run_primary(application.get(), arguments_, executable_, std::move(urls),
                     std::move(handlers));
}

}  // namespace velarto::gtk
