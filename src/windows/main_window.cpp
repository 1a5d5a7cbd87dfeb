/*
 * Builds the main window on the service's "/me" page and gives two ways to bring it up.
 * show_main_window yields to the splash, then shows the window, optionally sending it home;
 * open_in_main_window activates the app and navigates to a given URL. Both build a visible window
 * when none with MAIN_LABEL exists, and both report failures rather than return them.
 */
#include "windows/main_window.h"

#include "base/report.h"
#include "navigation/navigation.h"
#include "platform/main_thread.h"
#include "service/service.h"
#include "windows/splash.h"

namespace velarto {

platform::WindowAttributes main_window_attributes(platform::App& app, bool visible) {
  platform::WindowAttributes attributes;
  attributes.label = MAIN_LABEL;
  attributes.page = {platform::WindowPage::Kind::External, service_url("/me").href()};
  attributes.title = "velarto";
  attributes.inner_size = {1280, 800};
  attributes.min_inner_size = platform::LogicalSize{480, 480};
  attributes.visible = visible;
  attributes.centered = true;
  attributes.fit_work_area = true;
  attributes.init_script = desktop_bridge_script(MAIN_LABEL);
  auto gate = std::make_shared<ExternalLaunchGate>();
  attributes.on_navigation = [&app, gate](const platform::NavigationRequest& request) {
    return navigation_policy_hook(app, *gate, request);
  };
  attributes.on_new_window = [&app, gate](const platform::NavigationRequest& request) {
    return service_new_window_rule(app, *gate, request);
  };
  attributes.on_page_load = [&app](platform::PageLoad event, const url::Url& url) {
    splash_ready_hook(app, event, url);
  };
  return attributes;
}

platform::Result<> build_main_window(platform::App& app, bool visible) {
  auto window = app.build_window(main_window_attributes(app, visible));
  if (!window) return std::unexpected(window.error());
  return {};
}

void show_main_window(platform::App& app, bool return_home) {
  if (bring_splash_forward(app)) return;
  const platform::WindowRef window = app.find_window(MAIN_LABEL);
  if (!window) {
    if (auto built = build_main_window(app, true); !built) {
      report("failed to build main window", built.error().message);
    }
    // A new window is created visible and already starts on "/me", so neither the home check nor
    // the showing step is needed.
    return;
  }
  bool go_home = false;
  if (return_home) {
    // If url() fails, go_home stays false and the page is kept. A window that has no URL, or one
    // outside the service, is sent home.
    if (auto current = window->url()) go_home = !*current || !is_service_url(**current);
  }
  show_unminimize_focus(*window);
  if (go_home) {
    if (auto navigated = window->navigate(service_url("/me")); !navigated) {
      report("failed to restore main window", navigated.error().message);
    }
  }
}

void open_in_main_window(platform::App& app, const url::Url& url) {
  activate_app(app);
  if (!app.find_window(MAIN_LABEL)) {
    if (auto built = build_main_window(app, true); !built) {
      report("failed to build main window", built.error().message);
      return;
    }
  }
  // Looked up afresh because build_main_window returns only success or failure, not the window. A
  // window just built was given "/me" as its page and is now sent to url.
  const platform::WindowRef window = app.find_window(MAIN_LABEL);
  if (!window) return;
  if (auto navigated = window->navigate(url); !navigated) {
    report("failed to open in main window", navigated.error().message);
  }
  // Reached even when the navigation failed, so the user still gets the window in front.
  show_unminimize_focus(*window);
}

void activate_app(platform::App& app) {
  if (auto posted = platform::run_on_main(app, [&app] { app.activate(); }); !posted) {
    report("failed to activate app", posted.error().message);
  }
}

}  // namespace velarto
