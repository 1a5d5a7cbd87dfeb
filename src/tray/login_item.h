// Launch at login: a per-user login item that starts the shell's own executable with
// "--autostart". The first run for a user switches it on; from then on only the tray's
// "Open at Login" item changes it. The registered state lives outside the shell (the user or
// another program may remove it at any time), so it is read afresh whenever it is shown.
//
// The tray makes the handle once (`make_login_item`), applies `apply_first_run_default`, reads
// `launch_at_login_checked` for its check item, and its dispatcher calls `toggle_launch_at_login`.
// Without a handle (no executable path) launch at login is unavailable for the whole run.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace velarto {

inline constexpr std::string_view AUTOSTART_ARGUMENT = "--autostart";

// The handle: made once during setup, then owned by the tray menu dispatcher.
struct LoginItem {
  platform::LoginProgram program;
  std::shared_ptr<platform::LoginItemFacility> facility;
};

// The handle for the running executable over the platform's facility; nothing when the
// executable's path cannot be determined (or there is no facility). Reports nothing.
std::optional<LoginItem> make_login_item(platform::App& app);
std::optional<LoginItem> make_login_item(platform::App& app,
                                         std::shared_ptr<platform::LoginItemFacility> facility);

platform::Result<bool> is_login_item_registered(const LoginItem& item);
platform::Result<> register_login_item(const LoginItem& item);
platform::Result<> unregister_login_item(const LoginItem& item);

// On the first run for this user (this call created the first-run marker) registers the item;
// a failure is reported and not retried later. A marker that could not be written leaves the
// default for the next start.
void apply_first_run_default(platform::App& app, const LoginItem& item);

// The check mark of "Open at Login": whether the item is registered now; an error reads as no.
bool launch_at_login_checked(const LoginItem& item);

// Registers when unregistered and the other way round, reports a failure, and in every case sets
// the check mark from a fresh reading.
void toggle_launch_at_login(const LoginItem& item, platform::MenuItem& check_item);

}  // namespace velarto
