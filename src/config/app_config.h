// The shell's identity and the settings compiled into it.
#pragma once

#include <string_view>

#include "config/build_config.h"

namespace velarto::config {

// The files the bundle carries as its icons, in order.
inline constexpr std::string_view BUNDLE_ICONS[] = {"icons/32x32.png", "icons/128x128.png",
                                                    "icons/128x128@2x.png", "icons/icon.icns",
                                                    "icons/icon.ico"};

// Options of the command line that toggle a popup as its global shortcut does. Another launch hands
// them to the running shell (as the application actions of the same names, without the dashes),
// so that a key the user binds to them in the desktop's own settings works where the desktop
// gives the shell no global shortcut. They act once: a restart does not pass them on.
inline constexpr std::string_view QUICK_CAPTURE_OPTION = "--quick-capture";
inline constexpr std::string_view TASK_PREVIEW_OPTION = "--task-preview";
inline constexpr std::string_view POPUP_OPTIONS[] = {QUICK_CAPTURE_OPTION, TASK_PREVIEW_OPTION};

}  // namespace velarto::config
