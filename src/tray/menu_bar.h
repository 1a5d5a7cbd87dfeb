// The application menu bar: the standard menus of a desktop application (application menu, File,
// Edit, View, Window, Help) with one item of the shell's own, "Check for Updates…". Every other
// item is a standard one whose action the system carries out.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "text/strings.h"
#include "update/auto_update.h"

namespace velarto {

inline constexpr std::string_view CHECK_UPDATE_MENU_ID = "check-update";

// The menu bar, top to bottom and left to right, labelled in `language`.
std::vector<platform::MenuEntry> menu_bar_entries(UiLanguage language);

// The About panel's data, from the configuration.
platform::AboutInfo about_info();

// Builds and installs the menu bar, then registers its update item with the controller.
platform::Result<> install_menu_bar(platform::App& app, UiLanguage language,
                                    const std::shared_ptr<AutoUpdate>& updates);

}  // namespace velarto
