// Shortcut accelerators read as physical key positions: the key of an accelerator is the key in
// that position on a US keyboard, named as XKB names it, whatever the active layout prints on it.
// No GUI: every backend may use this.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace velarto::os {

struct KeyModifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool super = false;
  friend bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};

struct KeyPosition {
  KeyModifiers modifiers;
  std::string_view xkb_key;  // "AD06" for the key in the US "Y" position
  friend bool operator==(const KeyPosition&, const KeyPosition&) = default;
};

// "Super+Shift+Y" gives Super and Shift with the key "AD06". Names are read without regard to case;
// a modifier or key this reading does not know, or no key at all, is an error.
Result<KeyPosition> key_position_of(std::string_view accelerator);

// The accelerator as the trigger a desktop's shortcut service is offered, in the freedesktop
// shortcut format: "Super+Shift+Y" gives "SHIFT+LOGO+y", the key named by its keysym on a US
// layout. The service binds keys by what they print; it may choose others. Errors as above.
Result<std::string> shortcut_trigger_of(std::string_view accelerator);

}  // namespace velarto::os
