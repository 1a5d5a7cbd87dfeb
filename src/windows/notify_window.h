// The notification popup ("notify"): a click-through card at the top right of the display under
// the pointer that floats over everything. Its page decides when there is something to show; the
// shell switches the card between idle (mouse passes through, no backdrop) and shown (mouse
// received, translucent backdrop) and opens what the card links to in the main window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "url/url.h"
#include "windows/shell_windows.h"

namespace velarto {

inline constexpr std::string_view NOTIFY_PAGE = "/desktop/notify";

// Status-window level on every space and over full-screen apps, skipped when cycling windows:
// collection-behaviour bits 2, 4, 7 cleared and 0, 3, 6, 8 set; level 25.
inline constexpr platform::NativeWindowSettings NOTIFY_NATIVE_SETTINGS{0x1DD, 0x149, 25};
inline constexpr platform::Backdrop NOTIFY_BACKDROP{6, 18};

platform::WindowAttributes notify_window_attributes(platform::App& app);

// Builds the window visible and idle and places it at the top right under the pointer. Only when
// no "notify" window exists.
platform::Result<> build_notify_window(platform::App& app);

struct NotifyAction {
  enum class Kind : std::uint8_t { Show, Dismiss, Open };
  Kind kind = Kind::Show;
  std::string href;  // for Open: a safe service path
};

// The page's "desktop-notify" action, when `url` is exactly one.
std::optional<NotifyAction> notify_action(const url::Url& url);

// The page's actions are carried out; only a reload of the page itself proceeds, and nothing is
// ever opened elsewhere.
platform::NavigationVerdict notify_navigation_hook(platform::App& app,
                                                   const platform::NavigationRequest& request);

// Makes the card clickable, gives it its backdrop, moves it under the pointer and brings it to the
// front without focus. Builds the window again if it has gone.
void show_notify(platform::App& app);

// Back to idle: click-through and no backdrop. The window stays where it is, transparent.
void dismiss_notify(platform::App& app);

// Puts the backdrop on (replacing any earlier one, so they never pile up) or takes it off, on the
// main thread.
void set_notify_backdrop(platform::App& app, platform::WindowRef window, bool on);

}  // namespace velarto
