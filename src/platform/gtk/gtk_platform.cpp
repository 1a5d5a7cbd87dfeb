#include "platform/gtk/gtk_platform.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "config/app_config.h"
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

bool is_popup_option(const std::string& argument) {
  return std::ranges::find(config::POPUP_OPTIONS, argument) != std::end(config::POPUP_OPTIONS);
}

std::vector<std::string> popup_options(const std::vector<std::string>& arguments) {
  std::vector<std::string> options;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (is_popup_option(arguments[i])) options.push_back(arguments[i]);
  }
  return options;
}

// The application action a popup option stands for: the option without its dashes.
std::string action_of(std::string_view option) {
  return std::string(option.substr(2));
}

struct PopupAction {
  RunState* state = nullptr;
  std::string option;
};

// Another launch's popup option, as an action of this application: the shell acts on it as on
// that launch's command line.
void on_popup_action(GSimpleAction*, GVariant*, gpointer data) {
  const auto& action = *static_cast<PopupAction*>(data);
  RunState& state = *action.state;
  if (!state.set_up || !state.handlers->second_instance) return;
  state.handlers->second_instance(*state.app, {std::string(config::PACKAGE_NAME), action.option});
}

void add_popup_actions(GtkApplication* application, std::vector<PopupAction>& actions) {
  for (PopupAction& action : actions) {
    auto simple = adopt(g_simple_action_new(action_of(action.option).c_str(), nullptr));
    g_signal_connect(simple.get(), "activate", G_CALLBACK(on_popup_action), &action);
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(simple.get()));
  }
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

struct Forwarded {
  std::vector<std::string> popup_options;
  bool has_urls = false;
};

// In the second launch's own run, before GApplication acts on its command line: the actions for
// its popup options go to the running instance. A launch for a popup alone ends here, without the
// activation that would bring up the main window.
gint on_handle_local_options(GApplication* application, GVariantDict*, gpointer data) {
  const auto& forwarded = *static_cast<const Forwarded*>(data);
  for (const std::string& option : forwarded.popup_options) {
    g_action_group_activate_action(G_ACTION_GROUP(application), action_of(option).c_str(), nullptr);
  }
  constexpr gint GO_ON = -1;
  constexpr gint DONE = 0;
  return forwarded.popup_options.empty() || forwarded.has_urls ? GO_ON : DONE;
}

// Another instance is running: hand it our popup actions and URLs, or ask it to show itself.
// GApplication's own run does that with the links alone as its arguments (a link begins with its
// scheme, so none reads as an option), sends what it has queued and leaves the bus cleanly.
void forward_to_running_instance(GtkApplication* application, std::string program,
                                 std::vector<std::string> urls,
                                 std::vector<std::string> popup_options) {
  Forwarded forwarded{std::move(popup_options), !urls.empty()};
  std::vector<char*> arguments{program.data()};
  for (auto& url : urls) arguments.push_back(url.data());
  arguments.push_back(nullptr);
  g_signal_connect(application, "handle-local-options", G_CALLBACK(on_handle_local_options),
                   &forwarded);
  g_application_run(G_APPLICATION(application), static_cast<int>(arguments.size() - 1),
                    arguments.data());
  g_signal_handlers_disconnect_by_data(application, &forwarded);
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
  std::vector<PopupAction> popup_actions;
  for (const std::string_view option : config::POPUP_OPTIONS) {
    popup_actions.push_back({&state, std::string(option)});
  }
  add_popup_actions(application, popup_actions);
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

// The restart keeps the options the shell was started with ("--autostart") but not its links nor
// its popup options: those were acted on once, and a sign-in code must not be handed to the
// service again.
platform::Error GtkPlatform::restart_process() const {
  std::vector<std::string> arguments;
  for (std::size_t i = 0; i < arguments_.size(); ++i) {
    if (i == 0 || (!is_url_argument(arguments_[i]) && !is_popup_option(arguments_[i]))) {
      arguments.push_back(arguments_[i]);
    }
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
    forward_to_running_instance(application.get(),
                                arguments_.empty() ? "velarto-desktop" : arguments_[0],
                                std::move(urls), popup_options(arguments_));
    return 0;
  }

  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display");
  set_default_window_icon();
  return run_primary(application.get(), arguments_, executable_, std::move(urls),
                     std::move(handlers));
}

}  // namespace velarto::gtk
