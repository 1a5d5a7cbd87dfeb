// The shell's identity and the settings compiled into it.
#pragma once

#include <filesystem>
#include <string_view>

#include "config/build_config.h"

namespace velarto::config {

// The files the bundle carries as its icons, in order.
inline constexpr std::string_view BUNDLE_ICONS[] = {"icons/32x32.png", "icons/128x128.png",
                                                    "icons/128x128@2x.png", "icons/icon.icns",
                                                    "icons/icon.ico"};

// Where the application keeps its data on macOS: ~/Library/Application Support/<bundle id>.
std::filesystem::path macos_app_data_dir(const std::filesystem::path& home);

// The same on Linux: $XDG_DATA_HOME/<bundle id>, or ~/.local/share/<bundle id> when the variable
// is unset or not an absolute path.
std::filesystem::path linux_app_data_dir(const std::filesystem::path& home,
                                         std::string_view xdg_data_home);

}  // namespace velarto::config
