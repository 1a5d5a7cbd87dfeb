// Transparent windows (the popups): the desktop shows through where the page is transparent, with a
// translucent rounded panel behind it in place of the macOS popover material.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "platform/platform.h"

namespace velarto::gtk {

// Gives `window` an alpha channel and lets the draw handler paint all of it. Before realize.
void make_transparent(GtkWidget* window);

// The window's draw handler: clears to transparent, then paints the backdrop, if any.
void paint_backdrop(GtkWidget* window, cairo_t* cr,
                    const std::optional<platform::Backdrop>& backdrop);

}  // namespace velarto::gtk
