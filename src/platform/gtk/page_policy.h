// How a window's hooks judge what its page does: its navigations, and what a frame may show.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>

#include "platform/platform.h"

namespace velarto::gtk {

// A URL as the web view reports it, parsed once for the core; nothing when there is none or it
// does not parse.
std::optional<url::Url> parse_view_uri(const char* uri);

// Whether a navigation to `uri` may start; the frame it is for is not known yet. Without a hook
// every navigation may.
bool navigation_may_start(const platform::NavigationHook& on_navigation, const char* uri,
                          bool user_activated);

// Answers a response decision: a download is refused; otherwise the hook decides whether the frame
// may show the document. FALSE leaves the decision to WebKit (there is no hook).
gboolean decide_response(WebKitResponsePolicyDecision* response,
                         const platform::NavigationHook& on_navigation);

}  // namespace velarto::gtk
