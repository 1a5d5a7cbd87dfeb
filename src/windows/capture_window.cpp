/*
 * Sets up the quick capture popup and turns its page's navigations into window commands. The
 * attributes route navigation requests through capture_navigation_hook, which asks capture_action
 * whether the URL is a page action: if so the popup is hidden, otherwise the navigation policy
 * decides. The window is built invisible and then placed.
 */
#include "windows/capture_window.h"

#include "navigation/navigation.h"
#include "windows/popup.h"

namespace velarto {

platform::WindowAttributes capture_window_attributes(platform::App& app) {
  platform::WindowAttributes attributes = floating_popup_attributes(
      CAPTURE_LABEL, CAPTURE_PAGE, popup_title(app, UiText::add_task), {540, 132});
  attributes.visible = false;
  attributes.backdrop = platform::Backdrop{6, 20};
  // Both hooks hold this one gate, so they share its state, and it lives as long as either of them
  // does.
  auto gate = std::make_shared<ExternalLaunchGate>();
  attributes.on_navigation = [&app, gate](const platform::NavigationRequest& request) {
    return capture_navigation_hook(app, *gate, request);
  };
  attributes.on_new_window = [&app, gate](const platform::NavigationRequest& request) {
    return same_origin_new_window_rule(app, *gate, request);
  };
  return attributes;
}

platform::Result<> build_capture_window(platform::App& app) {
  auto window = app.build_window(capture_window_attributes(app));
  if (!window) return std::unexpected(window.error());
  place_popup(app, **window, PlacementAnchor::BottomCentre);
  return {};
}

std::optional<CaptureAction> capture_action(const url::Url& url) {
  const auto pairs = match_desktop_action(url, CAPTURE_PAGE);
  // A second pair disqualifies the URL: desktop-capture=created alone gives Created, but with &x=1
  // after it the result is nullopt and the URL is handled as ordinary navigation.
  if (!pairs || pairs->size() != 1) return std::nullopt;
  const auto& [name, value] = pairs->front();
  if (name != "desktop-capture") return std::nullopt;
  if (value == "created") return CaptureAction::Created;
  if (value == "dismiss") return CaptureAction::Dismiss;
  return std::nullopt;
}

platform::NavigationVerdict capture_navigation_hook(platform::App& app, ExternalLaunchGate& gate,
                                                    const platform::NavigationRequest& request) {
  if (!capture_action(request.url)) return navigation_policy_hook(app, gate, request);
  // Both actions close the panel; the page stays where it is.
  return desktop_action_verdict(request.frame, [&app] {
    if (const platform::WindowRef window = app.find_window(CAPTURE_LABEL)) (void)window->hide();
  });
}

}  // namespace velarto
