// The tray icon and its menu: the way into the shell when no window is open. Built once during
// setup and never rebuilt; one dispatcher receives the clicks on its items.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "text/strings.h"
#include "tray/login_item.h"
#include "tray/shortcuts.h"
#include "update/auto_update.h"

namespace velarto {

inline constexpr std::string_view TRAY_TOOLTIP = "velarto";

// The tray menu's item ids.
inline constexpr std::string_view TRAY_OPEN_ID = "open";
inline constexpr std::string_view TRAY_QUICK_ID = "quick";
inline constexpr std::string_view TRAY_ADD_TASK_ID = "add-task";
inline constexpr std::string_view TRAY_LAUNCH_AT_LOGIN_ID = "launch-at-login";
inline constexpr std::string_view TRAY_CHECK_UPDATE_ID = "tray-check-update";
inline constexpr std::string_view TRAY_QUIT_ID = "quit";

// The tray menu in display order. `quick_capture_registered` chooses the "add-task" label;
// the launch-at-login item is enabled only `with_login_item`, and checked as `login_checked`.
std::vector<platform::MenuEntry> tray_menu_entries(UiLanguage language,
                                                   bool quick_capture_registered,
                                                   bool with_login_item, bool login_checked);

// What the dispatcher owns besides the application handle.
struct TrayDispatcher {
  std::optional<LoginItem> login_item;
  std::shared_ptr<platform::MenuItem> launch_at_login_item;
  std::shared_ptr<AutoUpdate> updates;
};

// Acts on the ids of the tray menu only; any other id is ignored.
void dispatch_tray_event(platform::App& app, TrayDispatcher& dispatcher, std::string_view id);

// Reads the language once, prepares the login item (with its first-run default), builds the tray
// and registers its update item; the "add-task" entry follows a later loss of the quick capture
// shortcut. Returns the language reading the menu bar is to use.
platform::Result<UiLanguage> build_tray(platform::App& app, ShortcutRegistration& shortcuts,
                                        std::shared_ptr<AutoUpdate> updates);

}  // namespace velarto
