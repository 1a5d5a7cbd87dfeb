/*
 * Shows the start-up splash and swaps it for the main window. When a service page finishes
 * loading, the hook marks the splash page ready, waits on a detached thread and posts the swap to
 * the main thread. The splash window's existence is the only record of progress, so page loads
 * after the swap do nothing.
 */
#include "windows/splash.h"

#include <chrono>

#include "base/report.h"
#include "service/service.h"

namespace velarto {

namespace {

// A little longer than the page's 180 ms fade-out.
constexpr std::chrono::milliseconds FINISH_DELAY{200};

}  // namespace

platform::WindowAttributes splash_window_attributes() {
  platform::WindowAttributes attributes;
  attributes.label = SPLASH_LABEL;
  attributes.page = {platform::WindowPage::Kind::Packaged, "index.html"};
  attributes.title = "velarto";
  attributes.inner_size = {1280, 800};
  attributes.resizable = false;
  attributes.minimizable = false;
  attributes.maximizable = false;
  // The user cannot close the splash; finish_startup_splash destroys it.
  attributes.closable = false;
  attributes.visible = true;
  attributes.centered = true;
  attributes.fit_work_area = true;
  return attributes;
}

platform::Result<> build_splash_window(platform::App& app) {
  auto window = app.build_window(splash_window_attributes());
  if (!window) return std::unexpected(window.error());
  return {};
}

bool bring_splash_forward(platform::App& app) {
  const platform::WindowRef splash = app.find_window(SPLASH_LABEL);
  if (!splash) return false;
  show_unminimize_focus(*splash);
  return true;
}

void splash_ready_hook(platform::App& app, platform::PageLoad event, const url::Url& url) {
  if (event != platform::PageLoad::Finished || !is_service_origin(url)) return;
  const platform::WindowRef splash = app.find_window(SPLASH_LABEL);
  // A second load during the wait still finds the splash and starts another timer; the later
  // finish then has no splash left to destroy.
  if (!splash) return;
  (void)splash->eval("document.documentElement.dataset.ready = 'true'");
  // The wait runs on its own thread so that the main thread never sleeps.
  auto started = app.spawn_detached("splash finish", [&app] {
    app.sleep_for(FINISH_DELAY);
    if (auto posted = app.run_on_main_thread([&app] { finish_startup_splash(app); }); !posted) {
      report("failed to finish startup splash", posted.error().message);
    }
  });
  if (!started) {
    report("failed to start the splash timer", started.error().message);
    // Without the timer this load would leave a splash that cannot be closed by hand, so the
    // process ends.
    std::abort();
  }
}

void finish_startup_splash(platform::App& app) {
  const platform::WindowRef main = app.find_window(MAIN_LABEL);
  // With no main window the splash stays, so the user is not left without a window.
  if (!main) return;
  (void)main->show();
  (void)main->unminimize();
  // The main window is shown before the splash goes, which avoids a gap with neither on screen.
  // Focus comes last, so that destroying the splash cannot take it away again.
  if (const platform::WindowRef splash = app.find_window(SPLASH_LABEL)) (void)splash->destroy();
  (void)main->set_focus();
}

}  // namespace velarto
