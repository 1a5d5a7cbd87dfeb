/*
 * Paints the rounded panel of a transparent window and, where the screen cannot blend, cuts the
 * window to the same outline. Painting and cutting both take the path from rounded_rectangle with
 * the window's allocated size, so the two agree. Each asks screen_blends anew, so a change of
 * compositing takes effect at the next call.
 */
#include "platform/gtk/backdrop.h"

#include <algorithm>

#include "platform/gtk/owned.h"

namespace velarto::gtk {

namespace {

constexpr GdkRGBA PANEL{0.96, 0.96, 0.97, 0.86};
constexpr GdkRGBA OPAQUE_PANEL{PANEL.red, PANEL.green, PANEL.blue, 1};
constexpr GdkRGBA CLEAR{0, 0, 0, 0};

void rounded_rectangle(cairo_t* cr, double width, double height, double radius) {
  // A corner may take at most half the shorter side, or the arcs would overlap: a 100 by 20 window
  // with radius 16 gets 10.
  const double r = std::min(radius, std::min(width, height) / 2);
  cairo_new_sub_path(cr);
  // Cairo joins each arc to the end of the one before with a straight line, so the four corners,
  // taken clockwise from the top right, also draw the sides.
  cairo_arc(cr, width - r, r, r, -G_PI / 2, 0);
  cairo_arc(cr, width - r, height - r, r, 0, G_PI / 2);
  cairo_arc(cr, r, height - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
}

// The pixels of the backdrop's rounded panel.
cairo_region_t* panel_region(int width, int height, const platform::Backdrop& backdrop) {
  using Surface = Unique<cairo_surface_t, cairo_surface_destroy>;
  using Context = Unique<cairo_t, cairo_destroy>;
  // One bit per pixel is enough, since a window shape has no partly covered pixels.
  const Surface mask(cairo_image_surface_create(CAIRO_FORMAT_A1, width, height));
  const Context cr(cairo_create(mask.get()));
  rounded_rectangle(cr.get(), width, height, backdrop.corner_radius);
  cairo_fill(cr.get());
  cairo_surface_flush(mask.get());
  return gdk_cairo_region_create_from_surface(mask.get());
}

}  // namespace

void make_transparent(GtkWidget* window) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
    gtk_widget_set_visual(window, visual);
  }
  gtk_widget_set_app_paintable(window, TRUE);
}

bool screen_blends(GtkWidget* widget) {
  return gdk_screen_is_composited(gtk_widget_get_screen(widget)) != FALSE;
}

void paint_backdrop(GtkWidget* window, cairo_t* cr,
                    const std::optional<platform::Backdrop>& backdrop) {
  // SOURCE replaces what is there, alpha included; with OVER, painting a fully transparent colour
  // would change nothing.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  gdk_cairo_set_source_rgba(cr, &CLEAR);
  cairo_paint(cr);
  if (!backdrop) return;
  rounded_rectangle(cr, gtk_widget_get_allocated_width(window),
                    gtk_widget_get_allocated_height(window), backdrop->corner_radius);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  gdk_cairo_set_source_rgba(cr, screen_blends(window) ? &PANEL : &OPAQUE_PANEL);
  cairo_fill(cr);
}

void shape_to_backdrop(GtkWidget* window, const std::optional<platform::Backdrop>& backdrop) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window == nullptr) return;
  if (screen_blends(window)) {
    // A null region removes an earlier cut, while the empty region made below hides the whole
    // window.
    gdk_window_shape_combine_region(gdk_window, nullptr, 0, 0);
    return;
  }
  const OwnedRegion shown(backdrop
                              ? panel_region(gtk_widget_get_allocated_width(window),
                                             gtk_widget_get_allocated_height(window), *backdrop)
                              : cairo_region_create());
  gdk_window_shape_combine_region(gdk_window, shown.get(), 0, 0);
}

}  // namespace velarto::gtk
