/*
 * Judges navigations, documents and new windows by handing the hooks a parsed URL and turning
 * their verdicts into answers. One check covers the start of a navigation, when its frame is still
 * undecided, and another covers the response, when the frame is known. Once a hook is set, a URI
 * that does not parse is refused without asking it.
 */
#include "platform/gtk/page_policy.h"

#include <utility>

#include "platform/gtk/web_context.h"

namespace velarto::gtk {

std::optional<url::Url> parse_view_uri(const char* uri) {
  if (uri == nullptr) return std::nullopt;
  auto parsed = url::parse(uri);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

bool navigation_may_start(const platform::NavigationHook& on_navigation, const char* uri,
                          bool user_activated) {
  if (!on_navigation) return true;
  const auto parsed = parse_view_uri(uri);
  return parsed && on_navigation({*parsed, platform::NavigationFrame::Undecided, user_activated}) ==
                       platform::NavigationVerdict::Proceed;
}

// A document's response tells the top frame from a sub-frame: what the top frame may show is
// decided here. Refusing it leaves the frame's current document in place.
gboolean decide_response(WebKitResponsePolicyDecision* response,
                         const platform::NavigationHook& on_navigation) {
  auto* decision = WEBKIT_POLICY_DECISION(response);
  // Nothing is ever downloaded.
  if (response_is_download(response)) {
    // Comes before the hook test, so a download is refused even in a window that has no hook.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!on_navigation) return FALSE;
  const char* uri =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  const auto frame = webkit_response_policy_decision_is_main_frame_main_resource(response)
                         ? platform::NavigationFrame::Top
                         : platform::NavigationFrame::Sub;
  const auto parsed = parse_view_uri(uri);
  // The user's act is not known at this stage, so the hook is told false.
  if (parsed && on_navigation({*parsed, frame, false}) == platform::NavigationVerdict::Proceed) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void open_new_window_if_allowed(WebKitWebView* requester, const char* uri, bool user_activated,
                                const PageRules& rules, const NewWindowOpener& opener) {
  if (!rules.on_new_window || !opener) return;
  const auto url = parse_view_uri(uri);
  if (!url) return;
  const platform::NavigationRequest request{*url, platform::NavigationFrame::Undecided,
                                            user_activated};
  // The navigation hook hears of the request only after the new-window rule has answered Allow; a
  // missing navigation hook does not stop the window.
  if (rules.on_new_window(request) != platform::NewWindowVerdict::Allow) return;
  if (rules.on_navigation && rules.on_navigation(request) != platform::NavigationVerdict::Proceed) {
    return;
  }
  opener(requester, uri, rules);
}

}  // namespace velarto::gtk
