// The user's folders as the operating system names them, for the backends: where the shell keeps
// its data and where login items go. No GUI: every backend may use these.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace velarto::os {

// macOS: ~/Library/Application Support/<bundle id>.
std::filesystem::path macos_app_data_dir(const std::filesystem::path& home);
// Linux: $XDG_DATA_HOME/<bundle id> when that is absolute, else ~/.local/share/<bundle id>.
std::filesystem::path linux_app_data_dir(const std::filesystem::path& home,
                                         std::string_view xdg_data_home);

// The user's directories the login items are written under, as the environment gives them: the
// seam through which tests point a facility at a temporary directory.
struct UserDirectories {
  std::filesystem::path home;   // $HOME when absolute, else the user's password entry
  std::string xdg_config_home;  // $XDG_CONFIG_HOME as set (ignored unless absolute)
};
UserDirectories current_user_directories();

// The facility of the system the shell is built for: the launch agent on macOS, the autostart
// entry anywhere else. Null when the directories give no absolute place to write.
std::shared_ptr<platform::LoginItemFacility> make_login_item_facility(
    const UserDirectories& directories);
// The same for the current user's directories.
std::shared_ptr<platform::LoginItemFacility> current_login_item_facility();

}  // namespace velarto::os
