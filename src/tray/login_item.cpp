#include "tray/login_item.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "base/markers.h"
#include "base/report.h"
#include "config/build_config.h"
#include "tray/login_facilities.h"

namespace velarto {

namespace {

std::filesystem::path password_entry_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

}  // namespace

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

std::shared_ptr<LoginItemFacility> make_login_item_facility(const UserDirectories& directories) {
#ifdef __APPLE__
  if (!directories.home.is_absolute()) return nullptr;
  return std::make_shared<LaunchAgentFacility>(directories.home);
#else
  std::filesystem::path config_home =
      autostart_config_home(directories.home, directories.xdg_config_home);
  if (!config_home.is_absolute()) return nullptr;
  return std::make_shared<AutostartFacility>(std::move(config_home));
#endif
}

std::optional<LoginItem> make_login_item(platform::App& app) {
  return make_login_item(app, make_login_item_facility(current_user_directories()));
}

std::optional<LoginItem> make_login_item(platform::App& app,
                                         std::shared_ptr<LoginItemFacility> facility) {
  if (!facility) return std::nullopt;
  const auto reported = app.executable_path();
  if (!reported || reported->empty()) return std::nullopt;
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(*reported, error);
  LoginProgram program{std::string(config::PRODUCT_NAME),
                       error ? reported->string() : resolved.string(),
                       {std::string(AUTOSTART_ARGUMENT)}};
  return LoginItem{std::move(program), std::move(facility)};
}

platform::Result<bool> is_login_item_registered(const LoginItem& item) {
  return item.facility->is_registered(item.program);
}

platform::Result<> register_login_item(const LoginItem& item) {
  return item.facility->register_program(item.program);
}

platform::Result<> unregister_login_item(const LoginItem& item) {
  return item.facility->unregister_program(item.program);
}

void apply_first_run_default(platform::App& app, const LoginItem& item) {
  // The marker comes first: a registration that fails once is not forced on the user at every
  // start.
  if (!record_marker(app.app_data_dir(), LAUNCH_AT_LOGIN_MARKER)) return;
  if (auto registered = register_login_item(item); !registered) {
    report("failed to enable launch at login", registered.error().message);
  }
}

bool launch_at_login_checked(const LoginItem& item) {
  const auto registered = is_login_item_registered(item);
  return registered && *registered;
}

void toggle_launch_at_login(const LoginItem& item, platform::MenuItem& check_item) {
  const auto registered = is_login_item_registered(item);
  platform::Result<> changed = !registered   ? std::unexpected(registered.error())
                               : *registered ? unregister_login_item(item)
                                             : register_login_item(item);
  if (!changed) report("failed to change launch at login", changed.error().message);
  check_item.set_checked(launch_at_login_checked(item));
}

}  // namespace velarto
