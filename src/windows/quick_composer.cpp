/*
 * Opens one reusable composer window and puts the wanted composer in it. Without a window it
 * builds one at the given path; otherwise it reads the current URL, lets the caller's matcher
 * judge it, and navigates only on a mismatch. The window then gets its title and comes to the
 * front.
 */
#include "windows/quick_composer.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/report.h"
#include "navigation/navigation.h"
#include "service/service.h"
#include "windows/main_window.h"

namespace velarto {

namespace {

bool has_pair(const url::FormPairs& pairs, std::string_view name, std::string_view value) {
  // Extra pairs and repeated names do no harm: one exact match anywhere is enough.
  return std::ranges::any_of(
      pairs, [&](const auto& pair) { return pair.first == name && pair.second == value; });
}

// An unreadable URL leaves the page alone; one that does not parse matches no composer.
bool must_switch_composer(platform::Window& window, ComposerMatcher matches) {
  const auto current = window.url();
  if (!current) return false;
  return !*current || !matches(**current);
}

}  // namespace

bool is_request_composer_url(const url::Url& url) {
  if (!is_service_origin(url) || url.path() != "/me") return false;
  const url::FormPairs pairs = url.query_pairs();
  return has_pair(pairs, "new", "1") && has_pair(pairs, "intent", "request");
}

bool is_task_composer_url(const url::Url& url) {
  if (!is_service_origin(url) || url.path() != "/me/tasks") return false;
  const url::FormPairs pairs = url.query_pairs();
  // "/me/tasks?new=1&intent=request" therefore matches neither composer, since the request one
  // needs the path "/me".
  return has_pair(pairs, "new", "1") && !has_pair(pairs, "intent", "request");
}

platform::WindowAttributes quick_composer_attributes(platform::App& app, std::string_view path,
                                                     std::string title) {
  platform::WindowAttributes attributes;
  attributes.label = QUICK_LABEL;
  attributes.page = {platform::WindowPage::Kind::External, service_url(path).href()};
  attributes.title = std::move(title);
  attributes.inner_size = {480, 640};
  attributes.resizable = true;
  attributes.always_on_top = true;
  attributes.init_script = desktop_bridge_script(QUICK_LABEL);
  // Both hooks share this one gate, so navigations and new windows are held to the same state. It
  // lives as long as either hook does.
  auto gate = std::make_shared<ExternalLaunchGate>();
  attributes.on_navigation = [&app, gate](const platform::NavigationRequest& request) {
    return navigation_policy_hook(app, *gate, request);
  };
  attributes.on_new_window = [&app, gate](const platform::NavigationRequest& request) {
    return same_origin_new_window_rule(app, *gate, request);
  };
  return attributes;
}

void open_quick_composer(platform::App& app, std::string_view path, std::string_view title,
                         ComposerMatcher matches) {
  activate_app(app);
  const platform::WindowRef window = app.find_window(QUICK_LABEL);
  if (!window) {
    auto built = app.build_window(quick_composer_attributes(app, path, std::string(title)));
    if (!built) {
      report("failed to build quick window", built.error().message);
      return;
    }
    show_unminimize_focus(**built);
    return;
  }
  // The matcher ignores additional query pairs, so a page that has added some is not reloaded,
  // which would lose typed text.
  if (must_switch_composer(*window, matches)) {
    if (auto navigated = window->navigate(service_url(path)); !navigated) {
      // The failure is only reported; the window still gets the new title and comes forward.
      report("failed to switch quick composer", navigated.error().message);
    }
  }
  (void)window->set_title(title);
  show_unminimize_focus(*window);
}

}  // namespace velarto
