// How a window's hooks judge what its page does, for the shell's windows and for the windows their
// pages open alike: navigations, what a frame may show, and new windows.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace velarto::gtk {

// A URL as the web view reports it, parsed once for the core; nothing when there is none or it
// does not parse.
std::optional<url::Url> parse_view_uri(const char* uri);

// The hooks a page is judged by. A window a page opens is judged by the hooks of the window that
// asked for it.
struct PageRules {
  platform::NavigationHook on_navigation;
  platform::NewWindowHook on_new_window;
};

// Opens `uri` in a window of its own, judged by `rules`, whose page shares the web process of
// `requester`'s.
using NewWindowOpener =
    std::function<void(WebKitWebView* requester, const std::string& uri, const PageRules& rules)>;

// Whether a navigation to `uri` may start; the frame it is for is not known yet. Without a hook
// every navigation may.
bool navigation_may_start(const platform::NavigationHook& on_navigation, const char* uri,
                          bool user_activated);

// Answers a response decision: a download is refused; otherwise the hook decides whether the frame
// may show the document. FALSE leaves the decision to WebKit (there is no hook).
gboolean decide_response(WebKitResponsePolicyDecision* response,
                         const platform::NavigationHook& on_navigation);

// A page's request for a new window showing `uri`: the page that asked stays where it is, and the
// window opens only when the new-window rule allows it and the navigation hook lets its page
// load. Both hear of the user's act with the request; the load that follows in the new window no
// longer carries it. Without a new-window rule or an opener no window opens.
void open_new_window_if_allowed(WebKitWebView* requester, const char* uri, bool user_activated,
                                const PageRules& rules, const NewWindowOpener& opener);

}  // namespace velarto::gtk
