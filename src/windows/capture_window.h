// The quick capture popup ("capture"): a slim panel in which the user types a new task from
// anywhere. Built hidden at start; the quick capture shortcut shows it, the page hides it again
// once the task is created or abandoned.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"
#include "url/url.h"
#include "windows/shell_windows.h"

namespace velarto {

class ExternalLaunchGate;

inline constexpr std::string_view CAPTURE_PAGE = "/desktop/quick-capture";

platform::WindowAttributes capture_window_attributes(platform::App& app);

// Builds the window hidden and places it at the bottom centre under the pointer. Only when no
// "capture" window exists.
platform::Result<> build_capture_window(platform::App& app);

enum class CaptureAction : std::uint8_t { Created, Dismiss };

// The page's "desktop-capture" action, when `url` is exactly one.
std::optional<CaptureAction> capture_action(const url::Url& url);

// The page's actions hide the window; every other URL goes through the navigation policy.
platform::NavigationVerdict capture_navigation_hook(platform::App& app, ExternalLaunchGate& gate,
                                                    const platform::NavigationRequest& request);

}  // namespace velarto
