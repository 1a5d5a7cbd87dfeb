/*
 * Builds the preview popup and turns its page's navigations into window changes. One hook sees
 * each request: a URL that parses as an action goes to desktop_action_verdict, which runs it for
 * the top frame and stops the load, and other URLs fall to the own-page rule. The window is looked
 * up by label each time, so a missing one simply makes hiding or resizing do nothing.
 */
#include "windows/preview_window.h"

#include "navigation/navigation.h"
#include "service/service.h"
#include "windows/main_window.h"
#include "windows/popup.h"

namespace velarto {

namespace {

void hide_preview(platform::App& app) {
  if (const platform::WindowRef window = app.find_window(PREVIEW_LABEL)) (void)window->hide();
}

void perform_preview_action(platform::App& app, const PreviewAction& action) {
  switch (action.kind) {
    case PreviewAction::Kind::Dismiss:
      hide_preview(app);
      break;
    case PreviewAction::Kind::OpenMain:
      // The popup floats above other windows, so it is hidden before the main window comes forward
      // and cannot cover it.
      hide_preview(app);
      show_main_window(app, true);
      break;
    case PreviewAction::Kind::OpenTask:
      hide_preview(app);
      open_in_main_window(app, task_url(action.task_id));
      break;
    case PreviewAction::Kind::Compact:
      resize_preview(app, PREVIEW_COMPACT_HEIGHT);
      break;
    case PreviewAction::Kind::Expanded:
      resize_preview(app, PREVIEW_EXPANDED_HEIGHT);
      break;
  }
}

}  // namespace

platform::WindowAttributes preview_window_attributes(platform::App& app) {
  platform::WindowAttributes attributes =
      floating_popup_attributes(PREVIEW_LABEL, PREVIEW_PAGE, popup_title(app, UiText::view_now),
                                {PREVIEW_WIDTH, PREVIEW_COMPACT_HEIGHT});
  attributes.visible = false;
  attributes.backdrop = platform::Backdrop{6, 20};
  attributes.on_navigation = [&app](const platform::NavigationRequest& request) {
    // The hook holds `app` by reference, so the application object has to outlive the window.
    return preview_navigation_hook(app, request);
  };
  attributes.on_new_window = deny_new_window_rule;
  return attributes;
}

platform::Result<> build_preview_window(platform::App& app) {
  auto window = app.build_window(preview_window_attributes(app));
  if (!window) return std::unexpected(window.error());
  // The window is still hidden, so its move from the centre is not seen. A failed placement does
  // not fail the build.
  place_popup(app, **window, PlacementAnchor::TopCentre);
  return {};
}

std::optional<PreviewAction> preview_action(const url::Url& url) {
  const auto pairs = match_desktop_action(url, PREVIEW_PAGE);
  // The empty check has to precede front(), which is undefined on an empty list.
  if (!pairs || pairs->empty() || pairs->front().first != "desktop-preview") return std::nullopt;
  const std::string& value = pairs->front().second;
  using Kind = PreviewAction::Kind;
  // Exactly one pair is required, so "desktop-preview=dismiss&x=1" is no action.
  if (pairs->size() == 1) {
    if (value == "dismiss") return PreviewAction{Kind::Dismiss, {}};
    if (value == "open-main") return PreviewAction{Kind::OpenMain, {}};
    if (value == "compact") return PreviewAction{Kind::Compact, {}};
    if (value == "expanded") return PreviewAction{Kind::Expanded, {}};
    return std::nullopt;
  }
  if (pairs->size() == 2 && value == "open-task") {
    // Order matters: "task" has to be the second pair, and its id has to pass is_task_id before it
    // can reach a URL.
    const auto& [name, id] = (*pairs)[1];
    if (name == "task" && is_task_id(id)) return PreviewAction{Kind::OpenTask, id};
  }
  return std::nullopt;
}

url::Url task_url(std::string_view task_id) {
  url::Url url = service_url("/me/tasks");
  url.set_query_pairs({{"d", std::string(task_id)}});
  return url;
}

platform::NavigationVerdict preview_navigation_hook(platform::App& app,
                                                    const platform::NavigationRequest& request) {
  if (const auto action = preview_action(request.url)) {
    // Capturing `action` by reference works because the verdict function calls the lambda before
    // it returns, if at all.
    return desktop_action_verdict(request.frame,
                                  [&app, &action] { perform_preview_action(app, *action); });
  }
  return own_page_only_verdict(request, PREVIEW_PAGE);
}

void resize_preview(platform::App& app, double height) {
  if (const platform::WindowRef window = app.find_window(PREVIEW_LABEL)) {
    (void)window->set_inner_size({PREVIEW_WIDTH, height});
  }
}

}  // namespace velarto
