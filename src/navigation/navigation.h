// What happens to a navigation or new-window request in a service window: it proceeds, it is
// stopped, or the URL goes to the desktop's own handler (browser, mail, telephone). The desktop
// sign-in is handed to the browser only for the exact URL shapes the service uses.
#pragma once

#include <string_view>

#include "platform/platform.h"
#include "url/url.h"

namespace velarto {

struct NavigationDecision {
  enum class Kind : std::uint8_t { Allow, Block, OpenExternally };
  Kind kind = Kind::Allow;
  url::Url target;  // for OpenExternally

  static NavigationDecision allow() { return {Kind::Allow, {}}; }
  static NavigationDecision block() { return {Kind::Block, {}}; }
  static NavigationDecision open_externally(url::Url target) {
    return {Kind::OpenExternally, std::move(target)};
  }
};

NavigationDecision decide_navigation(const url::Url& url);

// The service's sign-in hand-off page ("/auth/desktop-oauth" on the service origin).
bool is_desktop_oauth_page(const url::Url& url);
bool is_supabase_project_host(std::string_view host);
bool is_supabase_callback_url(const url::Url& url);
// The shell's own sign-in callback link: velarto://auth-callback with only "next" and "window".
bool is_app_auth_callback_link(const url::Url& url);
// A path of the service that cannot be read as another host or hide control characters.
bool is_safe_relative_path(std::string_view path);

// Hands `url` to the desktop's handler when its scheme is http, https, mailto or tel.
void open_external_url(platform::App& app, const url::Url& url);

// Turns a decision into the hook's answer, opening the target where the decision says so.
platform::NavigationVerdict apply_navigation_decision(platform::App& app,
                                                      const NavigationDecision& decision);
// The navigation hook of the main window and the quick composer. Text that does not parse as a
// URL is blocked.
platform::NavigationVerdict navigation_policy_hook(platform::App& app, const url::Url& url);

// New-window rules.
platform::NewWindowVerdict service_new_window_rule(platform::App& app, const url::Url& url);
platform::NewWindowVerdict same_origin_new_window_rule(platform::App& app, const url::Url& url);
platform::NewWindowVerdict deny_new_window_rule(const url::Url& url);

}  // namespace velarto
