// The tray icon: an AppIndicator (a StatusNotifierItem) whose menu is exported on the session bus
// for the panel to show, at "/org/ayatana/NotificationItem/velarto_desktop/Menu".
#pragma once

#include <gtk/gtk.h>

#include "platform/gtk/owned.h"
#include "platform/platform.h"

typedef struct _AppIndicator AppIndicator;

namespace velarto::gtk {

class Tray {
 public:
  Tray() = default;
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Shows the icon with its menu. Clicks on a sensitive item reach `settings.on_menu_event` on the
  // main thread. Writes the small icon file that the panel reads, once.
  platform::Result<platform::MenuItems> build(platform::TraySettings settings);

 private:
  Owned<AppIndicator> indicator_;
  Owned<GtkWidget> menu_;  // sunk: the indicator shows it, no container holds it
};

}  // namespace velarto::gtk
