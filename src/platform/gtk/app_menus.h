// The application's two menus: the tray icon's and the menu bar, which the main window shows.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/menu_bar.h"
#include "platform/gtk/tray.h"
#include "platform/gtk/web_window.h"
#include "platform/platform.h"

namespace velarto::gtk {

class AppMenus {
 public:
  explicit AppMenus(MenuBar::Host host) : host_(std::move(host)) {}

  platform::Result<platform::MenuItems> build_tray(platform::TraySettings settings);
  // Builds the bar and shows it in the window labelled `host_label`, if there is one yet.
  platform::Result<platform::MenuItems> set_app_menu(std::vector<platform::MenuEntry> menu,
                                                     platform::AboutInfo about,
                                                     std::string_view host_label);
  // Shows the bar in `window` when that is its host.
  void window_built(WebWindow& window);
  // The bar goes before the tray.
  void reset();

 private:
  MenuBar::Host host_;
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<MenuBar> menu_bar_;
  std::string host_label_;
};

}  // namespace velarto::gtk
