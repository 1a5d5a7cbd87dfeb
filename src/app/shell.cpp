/*
 * Drives the life of the shell, from launch to exit status. run creates the one AutoUpdate, which
 * the setup and menu handlers share, and gives the platform the handler set from shell_handlers.
 * Its setup handler calls run_setup, which builds the windows first, then what acts on them:
 * links, shortcuts, tray, menu bar and update checker. The first fatal step ends that sequence.
 * After setup, the other handlers answer later launches, menu picks, window events and page
 * messages.
 */
#include "app/shell.h"

#include <chrono>
#include <system_error>

#include "base/report.h"
#include "commands/page_commands.h"
#include "deeplink/deeplink.h"
#include "tray/menu_bar.h"
#include "tray/shortcuts.h"
#include "tray/tray.h"
#include "update/auto_update.h"
#include "windows/capture_window.h"
#include "windows/main_window.h"
#include "windows/notify_window.h"
#include "windows/preview_window.h"
#include "windows/splash.h"

namespace velarto {

namespace {

constexpr std::chrono::seconds RELAUNCH_MARKER_MAX_AGE{900};
constexpr int FAILURE_STATUS = 1;

// These popups hide as soon as they lose focus; windows with any other label, the notify window
// included, stay up.
bool is_auto_hiding_popup(std::string_view label) {
  return label == CAPTURE_LABEL || label == PREVIEW_LABEL;
}

}  // namespace

// Starts at 1 because argument 0 is by convention the program's own name. "--autostart=1" does not
// match.
bool has_autostart_flag(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--autostart") return true;
  }
  return false;
}

// A missing data directory, or a marker that is no regular file or has no readable time, counts as
// no relaunch.
bool consume_relaunch_marker(platform::App& app) {
  const auto dir = app.app_data_dir();
  if (!dir) return false;
  const std::filesystem::path marker = *dir / RELAUNCH_MARKER;
  std::error_code error;
  if (!std::filesystem::is_regular_file(marker, error)) return false;
  const auto modified = std::filesystem::last_write_time(marker, error);
  if (error) return false;
  // Comes after the time is read, since the time goes with the file, and before the age test, so a
  // stale marker is removed too. A failed removal does not change the answer.
  std::filesystem::remove(marker, error);
  const auto modified_at = std::chrono::file_clock::to_sys(modified);
  // The difference is signed: 900 s passes, 960 s fails, and a marker dated 10 s ahead gives -10 s
  // and passes.
  return app.now() - modified_at <= RELAUNCH_MARKER_MAX_AGE;
}

void run_setup(platform::App& app, const std::shared_ptr<AutoUpdate>& updates) {
  // A launch for a popup starts as quietly as one at login: the user asked for the popup alone.
  const bool autostart = has_autostart_flag(app.arguments()) || names_a_popup(app.arguments());
  // Called on its own line, not inside the condition below: short-circuiting there would leave the
  // marker in place on an autostart launch, to be found by a later start.
  const bool relaunched = consume_relaunch_marker(app);

  // Only reports and requests the exit; it is the return at each call that keeps the later steps
  // from running.
  const auto fatal = [&app](std::string_view what, const platform::Error& error) {
    report(what, error.message);
    app.exit(FAILURE_STATUS);
  };
  if (!autostart && !relaunched) {
    if (auto built = build_splash_window(app); !built) {
      return fatal("failed to build splash window", built.error());
    }
  }
  if (auto built = build_main_window(app, false); !built) {
    return fatal("failed to build main window", built.error());
  }
  if (auto built = build_capture_window(app); !built) {
    return fatal("failed to build quick capture window", built.error());
  }
  if (auto built = build_preview_window(app); !built) {
    return fatal("failed to build task preview window", built.error());
  }
  if (auto built = build_notify_window(app); !built) {
    return fatal("failed to build notify window", built.error());
  }
  // After the windows, so that a sign-in callback given at launch finds its window.
  if (auto routed = route_launch_links(app); !routed) {
    return fatal("failed to read launch deep links", routed.error());
  }
  register_deep_link_handler(app);
  // A taken shortcut is reported and the start goes on; the tray reads the outcome.
  const auto shortcuts = register_global_shortcuts(app);
  // The tray goes before the menu bar because its result carries the language the menu bar is
  // installed with.
  const auto language = build_tray(app, *shortcuts, updates);
  if (!language) return fatal("failed to build tray", language.error());
  if (auto installed = install_menu_bar(app, *language, updates); !installed) {
    return fatal("failed to build menu bar", installed.error());
  }
  if (auto started = start_update_checker(app, updates); !started) {
    return fatal("failed to start the update checker", started.error());
  }
  // Last, once the popup windows exist. Launch arguments that name no popup need nothing more, so
  // the result is dropped.
  toggle_popup_named_in(app, app.arguments());
}

// The setup and menu closures each hold their own shared_ptr copy, so the controller lives as long
// as the handlers do.
platform::AppHandlers shell_handlers(std::shared_ptr<AutoUpdate> updates) {
  platform::AppHandlers handlers;
  handlers.setup = [updates](platform::App& app) { run_setup(app, updates); };
  // Another launch: its popup option toggles that popup; anything else shows the main window.
  handlers.second_instance = [](platform::App& app, std::vector<std::string> arguments) {
    if (!toggle_popup_named_in(app, arguments)) show_main_window(app, false);
  };
  handlers.menu_event = [updates](platform::App& app, std::string_view id) {
    if (id == CHECK_UPDATE_MENU_ID) check_for_updates_now(app, updates);
  };
  handlers.window_event = [](platform::App&, platform::Window& window,
                             platform::WindowEvent event) {
    switch (event) {
      // Closing hides any window, whatever its label, and Prevent keeps it alive to be shown
      // again.
      case platform::WindowEvent::CloseRequested:
        (void)window.hide();
        return platform::CloseVerdict::Prevent;
      case platform::WindowEvent::FocusLost:
        if (is_auto_hiding_popup(window.label())) (void)window.hide();
        break;
      case platform::WindowEvent::FocusGained:
        break;
    }
    return platform::CloseVerdict::Close;
  };
  handlers.run_event = [](platform::App& app, platform::RunEvent event) {
    if (event == platform::RunEvent::Reopen) show_main_window(app, false);
  };
  handlers.page_message = [](platform::App&, const platform::PageMessage& message) {
    return answer_page_command(message);
  };
  return handlers;
}

int run(platform::Platform& platform, std::shared_ptr<UpdateService> update_service) {
  // The update controller's state, shared by the setup sequence and the menu handler.
  auto updates = std::make_shared<AutoUpdate>(std::move(update_service));
  auto status = platform.run(shell_handlers(std::move(updates)));
  // Reached when the platform itself fails to run; a fatal setup step instead comes back as the
  // status returned below.
  if (!status) {
    std::string line = "error while building velarto desktop: " + status.error().message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return FAILURE_STATUS;
  }
  return *status;
}

}  // namespace velarto
