#include "platform/gtk/global_keys.h"

#include <keybinder.h>

#include <string>

#include "platform/gtk/menu_items.h"
#include "platform/gtk/workarounds.h"

namespace velarto::gtk {

platform::Result<> GlobalKeys::bind(const platform::Shortcut& shortcut,
                                    platform::ShortcutHandler handler) {
  if (!ready_) {
    keybinder_init();
    workaround::use_plain_key_accelerators();
    ready_ = true;
  }
  if (!keybinder_supported()) {
    return platform::fail("global shortcuts are not supported on this display");
  }
  const std::string keystring = gtk_accelerator(shortcut.accelerator);
  auto binding = std::make_unique<Binding>(Binding{shortcut, std::move(handler)});
  if (!keybinder_bind(keystring.c_str(), on_key, binding.get())) {
    return platform::fail(shortcut.accelerator + " is already taken by another application");
  }
  bindings_.push_back(std::move(binding));
  return {};
}

// keybinder reports key presses only: a grab fires once per press.
void GlobalKeys::on_key(const char*, void* data) {
  auto* binding = static_cast<Binding*>(data);
  binding->handler(binding->shortcut, platform::KeyState::Pressed);
}

}  // namespace velarto::gtk
