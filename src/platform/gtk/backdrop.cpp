#include "platform/gtk/backdrop.h"

#include <algorithm>

namespace velarto::gtk {

namespace {

void rounded_rectangle(cairo_t* cr, double width, double height, double radius) {
  const double r = std::min(radius, std::min(width, height) / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, width - r, r, r, -G_PI / 2, 0);
  cairo_arc(cr, width - r, height - r, r, 0, G_PI / 2);
  cairo_arc(cr, r, height - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

void make_transparent(GtkWidget* window) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
    gtk_widget_set_visual(window, visual);
  }
  gtk_widget_set_app_paintable(window, TRUE);
}

void paint_backdrop(GtkWidget* window, cairo_t* cr,
                    const std::optional<platform::Backdrop>& backdrop) {
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  if (!backdrop) return;
  rounded_rectangle(cr, gtk_widget_get_allocated_width(window),
                    gtk_widget_get_allocated_height(window), backdrop->corner_radius);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgba(cr, 0.96, 0.96, 0.97, 0.86);
  cairo_fill(cr);
}

}  // namespace velarto::gtk
