// Global shortcuts: X11 key grabs through keybinder.
#pragma once

#include <memory>
#include <vector>

#include "platform/platform.h"

namespace velarto::gtk {

class GlobalKeys {
 public:
  // Grabs the shortcut's combination; `handler` gets each press on the main thread. Fails when the
  // display allows no grabs or another client holds the combination.
  platform::Result<> bind(const platform::Shortcut& shortcut, platform::ShortcutHandler handler);

 private:
  struct Binding {
    platform::Shortcut shortcut;
    platform::ShortcutHandler handler;
  };
  static void on_key(const char*, void* binding);

  bool ready_ = false;
  std::vector<std::unique_ptr<Binding>> bindings_;
};

}  // namespace velarto::gtk
