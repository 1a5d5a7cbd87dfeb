// The labels of the shell's windows (at most one window per label), and the one operation every
// window that comes forward goes through.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace velarto {

inline constexpr std::string_view SPLASH_LABEL = "splash";
inline constexpr std::string_view MAIN_LABEL = "main";
inline constexpr std::string_view QUICK_LABEL = "quick";
inline constexpr std::string_view CAPTURE_LABEL = "capture";
inline constexpr std::string_view PREVIEW_LABEL = "preview";
inline constexpr std::string_view NOTIFY_LABEL = "notify";

// Show, un-minimize and focus; failures are ignored (the window stays as it was).
void show_unminimize_focus(platform::Window& window);

}  // namespace velarto
