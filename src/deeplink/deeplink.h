// The deep-link router: links of the shell's own scheme that come back from the browser after the
// desktop sign-in or the connection of a Slack workspace. Exactly two link shapes are accepted,
// every part of them is checked, and an accepted link becomes a page of the service opened in a
// shell window, carrying over only values that were checked, always re-encoded. Every other link
// is ignored without a message.
//
// Links come from outside the shell (any program or web page can open one), so nothing here
// trusts their size or shape: bad input is ignored, and work and memory stay proportional to it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "url/url.h"

namespace velarto {

inline constexpr std::string_view INTEGRATION_CALLBACK_HOST = "integration-callback";
inline constexpr std::string_view AUTH_CALLBACK_HOST = "auth-callback";
inline constexpr std::string_view AUTH_CALLBACK_PATH = "/auth/callback";
inline constexpr std::string_view SLACK_CALLBACK_PATH = "/api/integrations/slack/callback";
inline constexpr std::string_view SLACK_ORG_CALLBACK_PATH = "/api/integrations/slack/org-callback";
// Longest "state", "code" or "error" an integration callback may carry, in bytes.
inline constexpr std::size_t INTEGRATION_VALUE_MAX = 512;

// The service page an integration callback opens in the main window: the provider's callback
// path with desktop=1, state, code and error in that order. Empty when `link` is not an
// integration callback.
std::optional<url::Url> integration_callback_target(const url::Url& link);

struct AuthCallback {
  std::string_view window_label;  // "main" or "quick"
  url::Url target;                // "/auth/callback" with the forwarded pairs, re-encoded
};

// What a sign-in callback asks for. Empty when `link` is not a sign-in callback.
std::optional<AuthCallback> auth_callback_target(const url::Url& link);

// Acts on one link. True when it was one of the two shapes and the shell acted on it, even if
// that action then failed.
bool route_deep_link(platform::App& app, const url::Url& link);

// Routes the links in order and stops after the first one handled; answers whether one was.
bool route_deep_link_list(platform::App& app, std::span<const url::Url> links);

// The new-URL event: a JSON array of absolute URL strings. Anything else, or one element that is
// not a URL, makes the whole event ignored.
void on_deep_link_event(platform::App& app, std::string_view payload);

// The links the shell was launched with, routed as a list; texts that are not URLs are skipped.
// Fails only when the platform cannot say which links there were.
platform::Result<> route_launch_links(platform::App& app);

// Routes the links that arrive while the shell runs, for the life of the process.
void register_deep_link_handler(platform::App& app);

}  // namespace velarto
