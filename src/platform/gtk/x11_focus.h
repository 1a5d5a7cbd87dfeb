// Where the X input focus lies, asked of the X server directly: GTK's own focus state follows focus
// events, which keyboard grabs fake.
#pragma once

#include <X11/Xlib.h>

namespace velarto::gtk {

// Whether the input focus is `window` or one of its descendants. Asks the server about every window
// on the way up; the caller deals with X errors.
bool x_focus_within(Display* display, ::Window window);

}  // namespace velarto::gtk
