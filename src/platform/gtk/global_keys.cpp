#include "platform/gtk/global_keys.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/gtk/x11_keys.h"

namespace velarto::gtk {

namespace {

// The eight modifier bits of an event's state; the rest are pointer buttons and the XKB group.
constexpr unsigned int MODIFIER_BITS = 0xFF;

// The X modifier bits of `modifiers` on this keymap; none when one of them has no key.
std::optional<unsigned int> x11_modifiers(const os::KeyModifiers& modifiers,
                                          const X11ModifierMasks& masks) {
  if ((modifiers.alt && masks.alt == 0) || (modifiers.super && masks.super == 0)) {
    return std::nullopt;
  }
  return (modifiers.shift ? ShiftMask : 0U) | (modifiers.control ? ControlMask : 0U) |
         (modifiers.alt ? masks.alt : 0U) | (modifiers.super ? masks.super : 0U);
}

// The server matches a grab's modifiers exactly, so a press made with Caps Lock, Num Lock or Scroll
// Lock on needs a grab of its own: one mask for every combination of the lock bits.
std::vector<unsigned int> masks_with_every_lock(unsigned int modifiers, unsigned int locks) {
  std::vector<unsigned int> masks{modifiers};
  for (unsigned int bit = 1; bit <= locks; bit <<= 1) {
    if ((locks & bit) == 0) continue;
    const std::size_t count = masks.size();
    for (std::size_t i = 0; i < count; ++i) masks.push_back(masks[i] | bit);
  }
  return masks;
}

}  // namespace

GlobalKeys::~GlobalKeys() {
  if (display_ == nullptr) return;
  for (const auto& binding : bindings_) ungrab(*binding);
  g_signal_handler_disconnect(gdk_keymap_get_for_display(display_), keys_changed_handler_);
  gdk_window_remove_filter(root_, on_root_event, this);
}

platform::Result<> GlobalKeys::bind(const platform::Shortcut& shortcut,
                                    platform::ShortcutHandler handler) {
  if (auto listening = start_listening(); !listening) return listening;
  auto position = os::key_position_of(shortcut.accelerator);
  if (!position) return platform::fail(position.error().message);
  auto binding = std::make_unique<Binding>(Binding{shortcut, std::move(handler), *position, {}});
  auto resolved = resolve(*binding);
  if (!resolved) return platform::fail(resolved.error().message);
  if (auto grabbed = grab(*binding, *resolved); !grabbed) return grabbed;
  bindings_.push_back(std::move(binding));
  return {};
}

// Once, on the first bind: presses reach the root window's filter, and a keymap change moves the
// grabs to the keys that now sit in the shortcuts' positions.
platform::Result<> GlobalKeys::start_listening() {
  if (display_ != nullptr) return {};
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display) ||
      !x11_has_xkb(GDK_DISPLAY_XDISPLAY(display))) {
    return platform::fail("global shortcuts are not supported on this display");
  }
  display_ = display;
  root_ = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  gdk_window_add_filter(root_, on_root_event, this);
  keys_changed_handler_ = g_signal_connect(gdk_keymap_get_for_display(display), "keys-changed",
                                           G_CALLBACK(on_keys_changed), this);
  return {};
}

platform::Result<GlobalKeys::Grab> GlobalKeys::resolve(const Binding& binding) const {
  Display* display = GDK_DISPLAY_XDISPLAY(display_);
  const KeyCode keycode = x11_keycode_of(display, binding.position.xkb_key);
  const X11ModifierMasks masks = x11_modifier_masks(display);
  const std::optional<unsigned int> modifiers = x11_modifiers(binding.position.modifiers, masks);
  if (keycode == 0 || !modifiers) {
    return platform::fail(binding.shortcut.accelerator + " has no key on this keyboard");
  }
  return Grab{keycode, *modifiers, (LockMask | masks.num_lock | masks.scroll_lock) & ~*modifiers};
}

platform::Result<> GlobalKeys::grab(Binding& binding, const Grab& grab) {
  Display* display = GDK_DISPLAY_XDISPLAY(display_);
  const ::Window root = GDK_WINDOW_XID(root_);
  const std::vector<unsigned int> masks = masks_with_every_lock(grab.modifiers, grab.locks);
  // Another client's grab of the same combination answers BadAccess.
  gdk_x11_display_error_trap_push(display_);
  for (const unsigned int mask : masks) {
    XGrabKey(display, grab.keycode, mask, root, False, GrabModeAsync, GrabModeAsync);
  }
  const int error = gdk_x11_display_error_trap_pop(display_);
  if (error != 0) {
    gdk_x11_display_error_trap_push(display_);
    for (const unsigned int mask : masks) XUngrabKey(display, grab.keycode, mask, root);
    gdk_x11_display_error_trap_pop_ignored(display_);
    if (error == BadAccess) {
      return platform::fail(binding.shortcut.accelerator +
                            " is already taken by another application");
    }
    return platform::fail("the X server refused to grab " + binding.shortcut.accelerator);
  }
  binding.grab = grab;
  binding.held = false;
  return {};
}

void GlobalKeys::ungrab(Binding& binding) {
  if (binding.grab.keycode == 0) return;
  Display* display = GDK_DISPLAY_XDISPLAY(display_);
  gdk_x11_display_error_trap_push(display_);
  for (const unsigned int mask :
       masks_with_every_lock(binding.grab.modifiers, binding.grab.locks)) {
    XUngrabKey(display, binding.grab.keycode, mask, GDK_WINDOW_XID(root_));
  }
  gdk_x11_display_error_trap_pop_ignored(display_);
  binding.grab = {};
}

// Grabs move only when the keymap moved the key or its modifiers: a layout that keeps both (us to
// de keeps every position's keycode) leaves no moment without a grab. A combination that another
// client took meanwhile stays without a grab until the next change.
void GlobalKeys::follow_keymap() {
  for (const auto& binding : bindings_) {
    const auto resolved = resolve(*binding);
    if (resolved && *resolved == binding->grab) continue;
    ungrab(*binding);
    if (resolved) (void)grab(*binding, *resolved);
  }
}

void GlobalKeys::key_pressed(unsigned int keycode, unsigned int state) {
  for (const auto& binding : bindings_) {
    const Grab& grab = binding->grab;
    if (grab.keycode != keycode || (state & MODIFIER_BITS & ~grab.locks) != grab.modifiers) {
      continue;
    }
    if (binding->held) return;
    binding->held = true;
    binding->handler(binding->shortcut, platform::KeyState::Pressed);
    return;
  }
}

void GlobalKeys::key_released(unsigned int keycode) {
  for (const auto& binding : bindings_) {
    if (binding->grab.keycode == keycode) binding->held = false;
  }
}

// The grabs report to the root window; GDK goes on with every event as before.
GdkFilterReturn GlobalKeys::on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer keys) {
  const auto* event = static_cast<const XEvent*>(xevent);
  auto* self = static_cast<GlobalKeys*>(keys);
  if (event->type == KeyPress) self->key_pressed(event->xkey.keycode, event->xkey.state);
  if (event->type == KeyRelease) self->key_released(event->xkey.keycode);
  return GDK_FILTER_CONTINUE;
}

// One setxkbmap sends several notifications and the first may still describe the old keymap: each
// is followed, so the last leaves the grabs on the new keymap's keys.
void GlobalKeys::on_keys_changed(GdkKeymap*, gpointer keys) {
  static_cast<GlobalKeys*>(keys)->follow_keymap();
}

}  // namespace velarto::gtk
