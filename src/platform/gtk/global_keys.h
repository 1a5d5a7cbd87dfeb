// Global shortcuts: X11 key grabs of the keys in the shortcuts' US positions, whatever the active
// layout prints on them.
#pragma once

#include <gdk/gdk.h>

#include <memory>
#include <vector>

#include "platform/os/key_positions.h"
#include "platform/platform.h"

namespace velarto::gtk {

class GlobalKeys {
 public:
  GlobalKeys() = default;
  ~GlobalKeys();
  GlobalKeys(const GlobalKeys&) = delete;
  GlobalKeys& operator=(const GlobalKeys&) = delete;

  // Grabs the shortcut's combination; `handler` gets each press on the main thread. Fails when the
  // display allows no grabs or another client holds the combination.
  platform::Result<> bind(const platform::Shortcut& shortcut, platform::ShortcutHandler handler);

 private:
  // A combination on the keymap of the moment: its keycode, its modifier bits and the lock bits a
  // press may carry besides them. Keycode 0: nothing grabbed.
  struct Grab {
    unsigned int keycode = 0;
    unsigned int modifiers = 0;
    unsigned int locks = 0;
    friend bool operator==(const Grab&, const Grab&) = default;
  };
  struct Binding {
    platform::Shortcut shortcut;
    platform::ShortcutHandler handler;
    os::KeyPosition position;
    Grab grab;
    // Pressed and not yet released: the server's repeats of a held key are no new presses.
    bool held = false;
  };

  platform::Result<> start_listening();
  platform::Result<Grab> resolve(const Binding& binding) const;
  platform::Result<> grab(Binding& binding, const Grab& grab);
  void ungrab(Binding& binding);
  void follow_keymap();
  void key_pressed(unsigned int keycode, unsigned int state);
  void key_released(unsigned int keycode);
  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent* event, gpointer keys);
  static void on_keys_changed(GdkKeymap* keymap, gpointer keys);

  GdkDisplay* display_ = nullptr;
  GdkWindow* root_ = nullptr;
  gulong keys_changed_handler_ = 0;
  std::vector<std::unique_ptr<Binding>> bindings_;
};

}  // namespace velarto::gtk
