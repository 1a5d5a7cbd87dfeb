/*
 * Runs the notification card, which its own page drives through navigations.
 * notify_navigation_hook has notify_action decode the URL, and perform_notify_action then shows
 * the card, dismisses it or opens a target in the main window. Dismissing does not hide the
 * window: it drops the backdrop and makes the window ignore the pointer, and show_notify reverses
 * both. A freshly built window also starts out ignoring the pointer.
 */
#include "windows/notify_window.h"

#include "base/report.h"
#include "navigation/navigation.h"
#include "platform/main_thread.h"
#include "service/service.h"
#include "windows/main_window.h"
#include "windows/popup.h"

namespace velarto {

namespace {

void open_notification_target(platform::App& app, std::string_view href) {
  dismiss_notify(app);
  // The href is joined to the origin as plain text, so the joined result is parsed and its origin
  // checked before it is opened. When either step fails, the main window is shown instead, sent
  // home if it has left the service.
  std::string text(service_origin());
  text += href;
  const auto target = url::parse(text);
  if (target && is_service_origin(*target)) {
    open_in_main_window(app, *target);
  } else {
    show_main_window(app, true);
  }
}

void perform_notify_action(platform::App& app, const NotifyAction& action) {
  switch (action.kind) {
    case NotifyAction::Kind::Show:
      show_notify(app);
      break;
    case NotifyAction::Kind::Dismiss:
      dismiss_notify(app);
      break;
    case NotifyAction::Kind::Open:
      open_notification_target(app, action.href);
      break;
  }
}

}  // namespace

platform::WindowAttributes notify_window_attributes(platform::App& app) {
  platform::WindowAttributes attributes = floating_popup_attributes(
      NOTIFY_LABEL, NOTIFY_PAGE, popup_title(app, UiText::notifications), {380, 116});
  attributes.visible = true;
  attributes.focus_on_show = false;
  attributes.on_navigation = [&app](const platform::NavigationRequest& request) {
    return notify_navigation_hook(app, request);
  };
  attributes.on_new_window = deny_new_window_rule;
  return attributes;
}

platform::Result<> build_notify_window(platform::App& app) {
  auto built = app.build_window(notify_window_attributes(app));
  if (!built) return std::unexpected(built.error());
  platform::Window& window = **built;
  // Without them the card only lacks the higher level and the all-spaces behaviour.
  (void)window.apply_native_settings(NOTIFY_NATIVE_SETTINGS);
  (void)window.set_ignore_cursor_events(true);
  place_popup(app, window, PlacementAnchor::TopRight);
  return {};
}

std::optional<NotifyAction> notify_action(const url::Url& url) {
  const auto pairs = match_desktop_action(url, NOTIFY_PAGE);
  // The action name must come first, so href=/a&desktop-notify=open gives nullopt.
  if (!pairs || pairs->empty() || pairs->front().first != "desktop-notify") return std::nullopt;
  const std::string& value = pairs->front().second;
  if (pairs->size() == 1) {
    if (value == "show") return NotifyAction{NotifyAction::Kind::Show, {}};
    if (value == "dismiss") return NotifyAction{NotifyAction::Kind::Dismiss, {}};
    return std::nullopt;
  }
  // Open takes exactly two pairs in this order, as in desktop-notify=open&href=/a. With
  // desktop-notify=show&href=/a the count is two but the value is not open, so the result is
  // nullopt.
  if (pairs->size() == 2 && value == "open") {
    const auto& [name, href] = (*pairs)[1];
    if (name == "href" && is_safe_relative_path(href)) {
      return NotifyAction{NotifyAction::Kind::Open, href};
    }
  }
  return std::nullopt;
}

platform::NavigationVerdict notify_navigation_hook(platform::App& app,
                                                   const platform::NavigationRequest& request) {
  if (const auto action = notify_action(request.url)) {
    // The callback holds a reference to the local action, so it must run before this function
    // returns.
    return desktop_action_verdict(request.frame,
                                  [&app, &action] { perform_notify_action(app, *action); });
  }
  return own_page_only_verdict(request, NOTIFY_PAGE);
}

void show_notify(platform::App& app) {
  if (!app.find_window(NOTIFY_LABEL)) {
    if (auto built = build_notify_window(app); !built) {
      report("failed to build notify window", built.error().message);
      return;
    }
  }
  const platform::WindowRef window = app.find_window(NOTIFY_LABEL);
  if (!window) return;
  (void)window->set_ignore_cursor_events(false);
  set_notify_backdrop(app, window, true);
  // Placement is repeated here because a window that already exists skips the build step that
  // would place it.
  place_popup(app, *window, PlacementAnchor::TopRight);
  // Never focused and the app is not activated: the card must not take the keyboard.
  (void)window->show();
}

void dismiss_notify(platform::App& app) {
  const platform::WindowRef window = app.find_window(NOTIFY_LABEL);
  if (!window) return;
  (void)window->set_ignore_cursor_events(true);
  set_notify_backdrop(app, window, false);
}

void set_notify_backdrop(platform::App& app, platform::WindowRef window, bool on) {
  // The task owns a reference, so the window outlives a hand-over to the main thread.
  auto task = [window = std::move(window), on] {
    // Passing nullopt removes the backdrop. Only a failure to apply one is reported; a failed
    // removal is ignored.
    auto applied = window->set_backdrop(on ? std::optional(NOTIFY_BACKDROP) : std::nullopt);
    if (!applied && on) report("failed to apply notify vibrancy", applied.error().message);
  };
  (void)platform::run_on_main(app, std::move(task));
}

}  // namespace velarto
