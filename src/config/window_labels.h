// The labels of the shell's windows: at most one window per label, found by it, and named by the
// "desktop" capability and the update controller as well as by the windows themselves.
#pragma once

#include <string_view>

namespace velarto::config {

inline constexpr std::string_view SPLASH_LABEL = "splash";
inline constexpr std::string_view MAIN_LABEL = "main";
inline constexpr std::string_view QUICK_LABEL = "quick";
inline constexpr std::string_view CAPTURE_LABEL = "capture";
inline constexpr std::string_view PREVIEW_LABEL = "preview";
inline constexpr std::string_view NOTIFY_LABEL = "notify";

}  // namespace velarto::config
