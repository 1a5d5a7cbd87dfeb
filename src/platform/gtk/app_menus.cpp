/*
 * Holds at most one tray and one menu bar, each stored only once its build has succeeded, so a
 * failed call can be repeated. The bar and its host window may come in either order: set_app_menu
 * attaches the bar to a window that exists already, window_built to one made later. Both match
 * windows by host_label_.
 */
#include "platform/gtk/app_menus.h"

#include <string_view>
#include <utility>

namespace velarto::gtk {

platform::Result<platform::MenuItems> AppMenus::build_tray(platform::TraySettings settings) {
  if (tray_) return platform::fail("the tray icon exists already");
  auto tray = std::make_unique<Tray>();
  auto items = tray->build(std::move(settings));
  if (items) tray_ = std::move(tray);
  return items;
}

platform::Result<platform::MenuItems> AppMenus::set_app_menu(std::vector<platform::MenuEntry> menu,
                                                             platform::AboutInfo about,
                                                             std::string_view host_label) {
  if (menu_bar_) return platform::fail("the menu bar exists already");
  auto bar = std::make_unique<MenuBar>(host_);
  auto items = bar->build(menu, std::move(about));
  // On failure the new bar is dropped here and host_label_ keeps its value.
  if (!items) return items;
  menu_bar_ = std::move(bar);
  host_label_ = host_label;
  for (WebWindow* window : host_.windows()) {
    if (window->label() == host_label_) menu_bar_->attach_to(*window);
  }
  return items;
}

void AppMenus::window_built(WebWindow& window) {
  if (menu_bar_ && window.label() == host_label_) menu_bar_->attach_to(window);
}

void AppMenus::reset() {
  menu_bar_.reset();
  tray_.reset();
}

}  // namespace velarto::gtk
