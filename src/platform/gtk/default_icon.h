// The shell's icon as GTK draws it: every window shows it, and the tray writes it out for the
// panel.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/gtk/owned.h"

namespace velarto::gtk {

// The compiled-in 32×32 icon, in its own colours.
Owned<GdkPixbuf> default_icon_pixbuf();

}  // namespace velarto::gtk
