// The application menu bar, shown in the main window. It is made once; when the main window is
// built again, the same bar moves into the new window, so the core's item handles stay live.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string_view>
#include <vector>

#include "platform/gtk/owned.h"
#include "platform/gtk/web_window.h"
#include "platform/platform.h"

namespace velarto::gtk {

class MenuBar {
 public:
  struct Host {
    std::function<void(std::string_view id)> on_item;  // the application-wide menu handler
    std::function<std::vector<WebWindow*>()> windows;  // every shell window
    std::function<void()> quit;                        // ends the run loop with status 0
  };

  explicit MenuBar(Host host);
  ~MenuBar();
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  platform::Result<platform::MenuItems> build(const std::vector<platform::MenuEntry>& menu,
                                              platform::AboutInfo about);
  // Shows the bar in `window` and binds its keys there.
  void attach_to(WebWindow& window);

 private:
  void perform(platform::StandardAction action);
  WebWindow* focused_window() const;
  void hide_all_windows() const;
  void show_about();

  Host host_;
  platform::AboutInfo about_;
  Owned<GtkAccelGroup> keys_;
  Owned<GtkWidget> bar_;               // sunk: the bar moves between windows
  GtkWidget* about_dialog_ = nullptr;  // GTK's until destroyed
};

}  // namespace velarto::gtk
