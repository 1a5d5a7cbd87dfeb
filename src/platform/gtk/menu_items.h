// The widgets behind the shell's menus (the tray menu and the menu bar) and the live handles the
// core keeps to some of their items.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/owned.h"
#include "platform/platform.h"

namespace velarto::gtk {

// "Super+Shift+Space" in GTK's accelerator syntax: "<Super><Shift>space".
std::string gtk_accelerator(std::string_view accelerator);

// A handle to one item. Changes may be asked for from any thread and are carried out on the main
// thread, in the order asked; the handle keeps the widget alive until then.
class GtkMenuItemHandle final : public platform::MenuItem {
 public:
  // `activate_handler` is the item's click handler, held back while the check mark is set.
  GtkMenuItemHandle(GtkMenuItem* item, gulong activate_handler);
  ~GtkMenuItemHandle() override;
  GtkMenuItemHandle(const GtkMenuItemHandle&) = delete;
  GtkMenuItemHandle& operator=(const GtkMenuItemHandle&) = delete;

  void set_label(std::string label) override;
  void set_enabled(bool enabled) override;
  void set_checked(bool checked) override;

 private:
  Owned<GtkMenuItem> item_;
  gulong activate_handler_;
};

// What the items of a menu do when they are chosen.
struct MenuActions {
  // An item or check item with an id; called only while the item is sensitive.
  std::function<void(std::string_view id)> on_item;
  // A standard item (menu bar roles); unset for a menu that has none (the tray).
  std::function<void(platform::StandardAction)> on_standard;
  // Where the key equivalents of items are bound; null for a menu without keys (the tray).
  GtkAccelGroup* keys = nullptr;
};

// Appends `entries` to `shell` (a GtkMenu or a GtkMenuBar), submenus included, shows every widget
// and adds a handle for each entry with an id to `items`.
platform::Result<> append_menu_entries(GtkMenuShell* shell,
                                       const std::vector<platform::MenuEntry>& entries,
                                       const std::shared_ptr<const MenuActions>& actions,
                                       platform::MenuItems& items);

}  // namespace velarto::gtk
