// The keyboard as the X server describes it at the moment of asking: which keycode a key position
// has and which modifier bits the Super, Alt and lock keys set. Each call asks the server, so an
// answer read after a keymap change is the new keymap's.
#pragma once

#include <X11/Xlib.h>

#include <string_view>

namespace velarto::gtk {

// The modifier bits that the keys of each set, by the server's modifier mapping: one bit for Alt
// and Super (the first modifier that holds one of their keys), every bit that holds the lock key
// for Num Lock and Scroll Lock; 0 when no key sets it.
struct X11ModifierMasks {
  unsigned int alt = 0;
  unsigned int super = 0;
  unsigned int num_lock = 0;
  unsigned int scroll_lock = 0;
};

// Whether the server speaks XKB, which the lookups below need.
bool x11_has_xkb(Display* display);

// The keycode of the key that XKB names `xkb_name` ("AD06", "SPCE"); 0 when the keymap has none.
KeyCode x11_keycode_of(Display* display, std::string_view xkb_name);

X11ModifierMasks x11_modifier_masks(Display* display);

}  // namespace velarto::gtk
