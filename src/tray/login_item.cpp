/*
 * Connects the tray's launch-at-login item to the platform's login item facility. A handle pairs
 * the program description with the facility, and the other functions work through that handle, so
 * it must be made first. The registered state is not cached: showing the check mark and toggling
 * both ask the facility again.
 */
#include "tray/login_item.h"

#include <system_error>

#include "base/markers.h"
#include "base/report.h"
#include "config/build_config.h"

namespace velarto {

std::optional<LoginItem> make_login_item(platform::App& app) {
  return make_login_item(app, app.login_items());
}

std::optional<LoginItem> make_login_item(platform::App& app,
                                         std::shared_ptr<platform::LoginItemFacility> facility) {
  if (!facility) return std::nullopt;
  const auto reported = app.executable_path();
  if (!reported || reported->empty()) return std::nullopt;
  std::error_code error;
  // Resolves symbolic links to the real file. The error_code overload reports failure without
  // throwing, and the path as reported is then used instead.
  const std::filesystem::path resolved = std::filesystem::canonical(*reported, error);
  platform::LoginProgram program{std::string(config::PRODUCT_NAME),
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
  // The first test is for an error, the second reads the value, so a failed query gives false.
  return registered && *registered;
}

void toggle_launch_at_login(const LoginItem& item, platform::MenuItem& check_item) {
  const auto registered = is_login_item_registered(item);
  // A failed query is passed on as the failure of the change, and neither call is made: without
  // knowing the state, there is no telling which way to switch.
  platform::Result<> changed = !registered   ? std::unexpected(registered.error())
                               : *registered ? unregister_login_item(item)
                                             : register_login_item(item);
  if (!changed) report("failed to change launch at login", changed.error().message);
  // Reads the state again instead of inverting the old one, so after a failed change the mark
  // still shows what is registered.
  check_item.set_checked(launch_at_login_checked(item));
}

}  // namespace velarto
