// What happens to a navigation or new-window request in a service window: it proceeds, it is
// stopped, or the URL goes to the desktop's own handler (browser, mail, telephone). The desktop
// sign-in is handed to the browser only for the exact URL shapes the service uses.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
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

// Hands `url` to the desktop's handler when its scheme is http, https, mailto or tel. A mailto
// URL goes with its recipients, subject and body only.
void open_external_url(platform::App& app, const url::Url& url);

// The mailto URL a page's link may hand to the mail program: its recipients ("to", "cc", "bcc"),
// "subject" and "body"; any other field, such as an attachment path, is dropped.
url::Url mail_link_for_handler(const url::Url& url);
inline constexpr std::array<std::string_view, 5> MAIL_FIELDS_FOR_HANDLER = {"to", "cc", "bcc",
                                                                            "subject", "body"};

// Whether a window's pages may hand a URL to another program now: only for a navigation the user
// acted for, as browsers require before they launch a protocol handler, and at most a few times a
// second, so that a page cannot flood the desktop with launches. One gate per window.
class ExternalLaunchGate {
 public:
  static constexpr std::size_t MAX_LAUNCHES_PER_SECOND = 3;
  using Clock = std::chrono::steady_clock;

  bool admit(bool user_activated, Clock::time_point now = Clock::now());

 private:
  std::array<Clock::time_point, MAX_LAUNCHES_PER_SECOND> recent_{};  // a ring, oldest at next_
  std::size_t launches_ = 0;
  std::size_t next_ = 0;
};

// Documents that only a frame's own content makes (about:blank, about:srcdoc, data:, blob:).
bool is_frame_document_url(const url::Url& url);

// Turns a decision about a navigation into the hook's answer, handing the target to the desktop
// when the decision says so and the gate admits it.
platform::NavigationVerdict apply_navigation_decision(platform::App& app, ExternalLaunchGate& gate,
                                                      const NavigationDecision& decision,
                                                      bool user_activated);
// The navigation hook of the main window and the quick composer: the rules of a top-level page
// apply to the top frame; sub-frames may show what they like, and no frame hands anything to the
// desktop without the user's act.
platform::NavigationVerdict navigation_policy_hook(platform::App& app, ExternalLaunchGate& gate,
                                                   const platform::NavigationRequest& request);

// New-window rules: an allowed URL opens in the window; another one goes to the desktop (through
// the window's gate) or nowhere.
platform::NewWindowVerdict service_new_window_rule(platform::App& app, ExternalLaunchGate& gate,
                                                   const platform::NavigationRequest& request);
platform::NewWindowVerdict same_origin_new_window_rule(platform::App& app, ExternalLaunchGate& gate,
                                                       const platform::NavigationRequest& request);
platform::NewWindowVerdict deny_new_window_rule(const platform::NavigationRequest& request);

}  // namespace velarto
