/*
 * Answers keyboard questions from descriptions fetched anew from the X server and freed before
 * returning. One lookup scans the XKB key names for a keycode; the other goes from each modifier
 * bit to its keycodes and on to their keysyms, gathering the bits into masks. Nothing is cached
 * between calls.
 */
#include "platform/gtk/x11_keys.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <cstring>

namespace velarto::gtk {

namespace {

// Adds `bit` to the masks of the modifiers whose keys produce `keysym`. Alt and Super keep the
// first bit that holds one of their keys: a grab needs the one bit their keys set.
void add_modifier_of(X11ModifierMasks& masks, KeySym keysym, unsigned int bit) {
  switch (keysym) {
    case XK_Alt_L:
    case XK_Alt_R:
      if (masks.alt == 0) masks.alt = bit;
      break;
    case XK_Super_L:
    case XK_Super_R:
      if (masks.super == 0) masks.super = bit;
      break;
    case XK_Num_Lock:
      masks.num_lock |= bit;
      break;
    case XK_Scroll_Lock:
      masks.scroll_lock |= bit;
      break;
    default:
      break;
  }
}

}  // namespace

bool x11_has_xkb(Display* display) {
  int opcode = 0;
  int event = 0;
  int error = 0;
  // Passed in as the version built against; the call overwrites both with the server's.
  int major = XkbMajorVersion;
  int minor = XkbMinorVersion;
  return XkbQueryExtension(display, &opcode, &event, &error, &major, &minor) == True;
}

KeyCode x11_keycode_of(Display* display, std::string_view xkb_name) {
  // Asks for no map parts: the description only supplies the keycode range and holds the names
  // fetched next.
  XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
  if (keyboard == nullptr) return 0;
  KeyCode found = 0;
  if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names != nullptr &&
      keyboard->names->keys != nullptr) {
    // An int counter, since a KeyCode would wrap after 255 and never pass a maximum of 255.
    for (int code = keyboard->min_key_code; code <= keyboard->max_key_code && found == 0; ++code) {
      const char* name = keyboard->names->keys[code].name;
      // Names are four-byte fields without a terminator when full: "AD06" fills its field, "TAB"
      // is padded with a zero.
      if (std::string_view(name, strnlen(name, XkbKeyNameLength)) == xkb_name) {
        found = static_cast<KeyCode>(code);
      }
    }
  }
  XkbFreeKeyboard(keyboard, 0, True);
  return found;
}

X11ModifierMasks x11_modifier_masks(Display* display) {
  X11ModifierMasks masks;
  XModifierKeymap* mapping = XGetModifierMapping(display);
  XkbDescPtr keyboard = XkbGetMap(display, XkbKeySymsMask, XkbUseCoreKbd);
  if (mapping != nullptr && keyboard != nullptr) {
    for (int modifier = 0; modifier < 8; ++modifier) {
      for (int slot = 0; slot < mapping->max_keypermod; ++slot) {
        // The map is eight rows of `max_keypermod` slots: with 4 per row, modifier 3, slot 1 is
        // entry 13.
        const KeyCode code = mapping->modifiermap[modifier * mapping->max_keypermod + slot];
        // Empty slots hold 0, below any valid keycode, and must not index the keysym table.
        if (code < keyboard->min_key_code || code > keyboard->max_key_code) continue;
        const KeySym* keysyms = XkbKeySymsPtr(keyboard, code);
        // Covers every group and shift level, so a keysym reached only with Shift counts too.
        for (int i = 0; i < XkbKeyNumSyms(keyboard, code); ++i) {
          add_modifier_of(masks, keysyms[i], 1U << modifier);
        }
      }
    }
  }
  if (keyboard != nullptr) XkbFreeKeyboard(keyboard, 0, True);
  if (mapping != nullptr) XFreeModifiermap(mapping);
  return masks;
}

}  // namespace velarto::gtk
