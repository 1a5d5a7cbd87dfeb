/*
 * Finds the user's home and config folders from the environment, with the password database behind
 * HOME, and builds the login item facility on them. make_login_item_facility works from its
 * argument alone; current_login_item_facility hands it the real environment. A home that cannot be
 * found stays an empty path, which the absolute-path checks turn into a null facility.
 */
#include "platform/os/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "config/build_config.h"
#include "platform/os/login_files.h"

namespace velarto::os {

namespace {

std::filesystem::path password_entry_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit; 16384 bytes are used then.
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is no failure: the call returns 0 and leaves `found` null.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return {};
  }
  // pw_dir points into `buffer`, so the path must copy it before the buffer goes.
  return found->pw_dir;
}

}  // namespace

std::filesystem::path macos_app_data_dir(const std::filesystem::path& home) {
  return home / "Library" / "Application Support" / config::BUNDLE_IDENTIFIER;
}

std::filesystem::path linux_app_data_dir(const std::filesystem::path& home,
                                         std::string_view xdg_data_home) {
  if (!xdg_data_home.empty() && xdg_data_home.front() == '/') {
    return std::filesystem::path(xdg_data_home) / config::BUNDLE_IDENTIFIER;
  }
  return home / ".local" / "share" / config::BUNDLE_IDENTIFIER;
}

UserDirectories current_user_directories() {
  UserDirectories directories;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    directories.home = home;
  } else {
    directories.home = password_entry_home();
  }
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr) {
    directories.xdg_config_home = config;
  }
  return directories;
}

std::shared_ptr<platform::LoginItemFacility> make_login_item_facility(
    const UserDirectories& directories) {
#ifdef __APPLE__
  if (!directories.home.is_absolute()) return nullptr;
  return std::make_shared<LaunchAgentFacility>(directories.home);
#else
  std::filesystem::path config_home =
      autostart_config_home(directories.home, directories.xdg_config_home);
  // An empty home gives the relative ".config", which is refused here.
  if (!config_home.is_absolute()) return nullptr;
  return std::make_shared<AutostartFacility>(std::move(config_home));
#endif
}

std::shared_ptr<platform::LoginItemFacility> current_login_item_facility() {
  return make_login_item_facility(current_user_directories());
}

}  // namespace velarto::os
