/*
 * Toggles the quick capture and task preview popups, from a global shortcut or from a command line
 * option. Each registered shortcut carries a callable that lets only a press of that same shortcut
 * through to its toggle; a command line reaches the same toggles through its first popup option.
 * Both toggles get their window from one helper and differ only in how they size, place and show
 * it. A failed registration or window build is reported here, and the quick capture state is
 * shared with the tray through a shared pointer.
 */
#include "tray/shortcuts.h"

#include <string>

#include "base/report.h"
#include "config/app_config.h"
#include "windows/capture_window.h"
#include "windows/main_window.h"
#include "windows/popup.h"
#include "windows/preview_window.h"

namespace velarto {

namespace {

// A visibility that cannot be read counts as hidden.
bool is_shown(platform::Window& window) {
  const auto visible = window.is_visible();
  return visible && *visible;
}

// The steps both toggles share: a visible popup is hidden and nothing else happens; otherwise the
// other popup is hidden and this one is found or built again. Null when there is nothing to show.
platform::WindowRef popup_to_show(platform::App& app, std::string_view label,
                                  std::string_view other_label,
                                  platform::Result<> (*build)(platform::App&),
                                  std::string_view build_failure) {
  // With its own popup on screen the call means "close": the null makes the toggle stop before it
  // activates the app. A popup that exists but is hidden falls through and is reused.
  if (const platform::WindowRef own = app.find_window(label); own && is_shown(*own)) {
    (void)own->hide();
    return nullptr;
  }
  if (const platform::WindowRef other = app.find_window(other_label)) (void)other->hide();
  if (!app.find_window(label)) {
    if (auto built = build(app); !built) {
      report(build_failure, built.error().message);
      return nullptr;
    }
  }
  // Looked up again because `build` returns only success or failure, not the window. The result
  // can still be null, which both toggles check.
  return app.find_window(label);
}

bool is_press_of(const platform::Shortcut& own, const platform::Shortcut& fired,
                 platform::KeyState state) {
  // Any state but Pressed is dropped, so one keystroke toggles once; if the release counted too,
  // it would undo what the press did.
  return fired == own && state == platform::KeyState::Pressed;
}

platform::ShortcutHandler handler_for(platform::App& app, platform::Shortcut own,
                                      void (*handler)(platform::App&, const platform::Shortcut&,
                                                      const platform::Shortcut&,
                                                      platform::KeyState)) {
  // The callable owns a copy of the shortcut but holds `app` by reference, so the app must outlive
  // the registration.
  return [&app, own = std::move(own), handler](const platform::Shortcut& fired,
                                               platform::KeyState state) {
    handler(app, own, fired, state);
  };
}

}  // namespace

platform::Shortcut quick_capture_shortcut() {
  return {std::string(QUICK_CAPTURE_ACCELERATOR), QUICK_CAPTURE_SHORTCUT_ID,
          std::string(QUICK_CAPTURE_DESCRIPTION)};
}

platform::Shortcut task_preview_shortcut() {
  return {std::string(TASK_PREVIEW_ACCELERATOR), TASK_PREVIEW_SHORTCUT_ID,
          std::string(TASK_PREVIEW_DESCRIPTION)};
}

bool register_quick_capture_shortcut(platform::App& app,
                                     const std::shared_ptr<ShortcutRegistration>& registration) {
  const platform::Shortcut shortcut = quick_capture_shortcut();
  // The callback shares ownership of `registration`, so it can run long after this function has
  // returned. The tray's function is empty until the tray is built: a loss before that only clears
  // the flag, which the tray reads when it labels its entry.
  auto lost = [registration](const platform::Error& error) {
    report("global shortcut unavailable", error.message);
    registration->quick_capture = false;
    if (registration->on_quick_capture_lost) registration->on_quick_capture_lost();
  };
  auto registered = app.register_shortcut(
      shortcut, handler_for(app, shortcut, quick_capture_shortcut_handler), std::move(lost));
  if (!registered) report("global shortcut unavailable", registered.error().message);
  return registered.has_value();
}

void register_task_preview_shortcut(platform::App& app) {
  const platform::Shortcut shortcut = task_preview_shortcut();
  auto lost = [](const platform::Error& error) {
    report("task preview shortcut unavailable", error.message);
  };
  auto registered = app.register_shortcut(
      shortcut, handler_for(app, shortcut, task_preview_shortcut_handler), std::move(lost));
  if (!registered) report("task preview shortcut unavailable", registered.error().message);
}

std::shared_ptr<ShortcutRegistration> register_global_shortcuts(platform::App& app) {
  auto registration = std::make_shared<ShortcutRegistration>();
  // Only the quick capture result is kept, because a missing preview shortcut changes nothing in
  // the tray.
  registration->quick_capture = register_quick_capture_shortcut(app, registration);
  register_task_preview_shortcut(app);
  return registration;
}

void quick_capture_shortcut_handler(platform::App& app, const platform::Shortcut& own,
                                    const platform::Shortcut& fired, platform::KeyState state) {
  if (is_press_of(own, fired, state)) toggle_quick_capture(app);
}

void task_preview_shortcut_handler(platform::App& app, const platform::Shortcut& own,
                                   const platform::Shortcut& fired, platform::KeyState state) {
  if (is_press_of(own, fired, state)) toggle_task_preview(app);
}

void toggle_quick_capture(platform::App& app) {
  const platform::WindowRef window =
      popup_to_show(app, CAPTURE_LABEL, PREVIEW_LABEL, build_capture_window,
                    "failed to build quick capture window");
  if (!window) return;
  activate_app(app);
  // Shown before it is placed.
  (void)window->show();
  (void)window->unminimize();
  place_popup(app, *window, PlacementAnchor::BottomCentre);
  (void)window->set_focus();
}

void toggle_task_preview(platform::App& app) {
  const platform::WindowRef window =
      popup_to_show(app, PREVIEW_LABEL, CAPTURE_LABEL, build_preview_window,
                    "failed to build task preview window");
  if (!window) return;
  activate_app(app);
  // Back to compact and placed before it is shown.
  (void)window->set_inner_size({PREVIEW_WIDTH, PREVIEW_COMPACT_HEIGHT});
  place_popup(app, *window, PlacementAnchor::TopCentre);
  show_unminimize_focus(*window);
}

namespace {

// The first popup option of a command line, program name skipped.
std::string_view popup_option_in(const std::vector<std::string>& arguments) {
  // Index 0 is the program, and an empty list gives no iterations. The order of the arguments
  // decides, not that of POPUP_OPTIONS: with the preview option at index 1 and the capture option
  // at index 2, the preview wins.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    for (const std::string_view option : config::POPUP_OPTIONS) {
      // This is the entry of POPUP_OPTIONS, not a view of the argument, so the result does not
      // depend on `arguments` staying alive.
      if (arguments[i] == option) return option;
    }
  }
  return {};
}

}  // namespace

bool names_a_popup(const std::vector<std::string>& arguments) {
  return !popup_option_in(arguments).empty();
}

bool toggle_popup_named_in(platform::App& app, const std::vector<std::string>& arguments) {
  const std::string_view option = popup_option_in(arguments);
  if (option == config::QUICK_CAPTURE_OPTION) {
    toggle_quick_capture(app);
  } else if (option == config::TASK_PREVIEW_OPTION) {
    toggle_task_preview(app);
  } else {
    return false;
  }
  return true;
}

}  // namespace velarto
