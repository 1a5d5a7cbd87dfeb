// Transparent windows (the popups): the desktop shows through where the page is transparent, with a
// translucent rounded panel behind it in place of the macOS popover material. A screen without a
// compositing manager cannot blend: there transparent pixels would show black, so the panel is
// painted opaque and the window is cut to it.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "platform/platform.h"

namespace velarto::gtk {

// Gives `window` an alpha channel and lets the draw handler paint all of it. Before realize.
void make_transparent(GtkWidget* window);

// Whether the screen of `widget` blends windows with what lies below them.
bool screen_blends(GtkWidget* widget);

// The window's draw handler: clears to transparent, then paints the backdrop, if any.
void paint_backdrop(GtkWidget* window, cairo_t* cr,
                    const std::optional<platform::Backdrop>& backdrop);

// What of the window is on screen: all of it where the screen blends; otherwise the backdrop's
// panel, or nothing for a window without one. After realize, and again whenever the size, the
// backdrop or the screen's blending changes.
void shape_to_backdrop(GtkWidget* window, const std::optional<platform::Backdrop>& backdrop);

}  // namespace velarto::gtk
