// The shell's identity and the settings compiled into it.
#pragma once

#include <string_view>

#include "config/build_config.h"

namespace velarto::config {

// The files the bundle carries as its icons, in order.
inline constexpr std::string_view BUNDLE_ICONS[] = {"icons/32x32.png", "icons/128x128.png",
                                                    "icons/128x128@2x.png", "icons/icon.icns",
                                                    "icons/icon.ico"};

}  // namespace velarto::config
