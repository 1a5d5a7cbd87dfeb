// The attributes a shell window is built with, applied to the GtkWindow before it is shown.
#include <algorithm>
#include <cmath>

#include "platform/gtk/backdrop.h"
#include "platform/gtk/displays.h"
#include "platform/gtk/web_window.h"

namespace velarto::gtk {

void WebWindow::apply_attributes() {
  const auto& a = attributes_;
  gtk_window_set_title(window_, a.title.c_str());
  // The role names the window for the desktop (WM_WINDOW_ROLE), so tools can tell them apart.
  gtk_window_set_role(window_, a.label.c_str());
  apply_size();
  gtk_window_set_deletable(window_, a.closable);
  apply_kind();
  backdrop_ = a.backdrop;
  if (a.transparent) apply_transparency();
}

void WebWindow::apply_size() {
  const auto& a = attributes_;
  const platform::LogicalSize size =
      a.fit_work_area ? fitted_into_work_area(a.inner_size) : a.inner_size;
  gtk_window_set_default_size(window_, static_cast<int>(std::lround(size.width)),
                              static_cast<int>(std::lround(size.height)));
  if (a.min_inner_size && a.resizable) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(std::lround(a.min_inner_size->width));
    geometry.min_height = static_cast<int>(std::lround(a.min_inner_size->height));
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (!a.resizable) fix_size(size);
}

// What kind of window the desktop sees: decorations, stacking, workspaces, taskbar and focus.
void WebWindow::apply_kind() {
  const auto& a = attributes_;
  if (!a.focus_on_show) {
    gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  } else if (!a.decorations) {
    gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_UTILITY);
  }
  gtk_window_set_decorated(window_, a.decorations);
  if (a.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(window_, a.always_on_top);
  if (a.visible_on_all_workspaces) gtk_window_stick(window_);
  if (a.skip_taskbar) {
    gtk_window_set_skip_taskbar_hint(window_, TRUE);
    gtk_window_set_skip_pager_hint(window_, TRUE);
  }
  if (!a.focus_on_show) {
    gtk_window_set_accept_focus(window_, FALSE);
    gtk_window_set_focus_on_map(window_, FALSE);
  }
}

void WebWindow::apply_transparency() {
  make_transparent(GTK_WIDGET(window_));
  g_signal_connect(window_, "draw", G_CALLBACK(on_draw), this);
  g_signal_connect_after(window_, "size-allocate", G_CALLBACK(on_size_allocate), this);
  // A compositing manager may start or stop while the shell runs.
  g_signal_connect(gtk_widget_get_screen(GTK_WIDGET(window_)), "composited-changed",
                   G_CALLBACK(on_composited_changed), this);
  // The page is painted over the window's own drawing: where it is transparent the panel shows,
  // or the desktop where the screen blends.
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
}

void WebWindow::follow_screen_blending() {
  shape_to_backdrop(GTK_WIDGET(window_), backdrop_);
  gtk_widget_queue_draw(GTK_WIDGET(window_));
}

// The size shrunk, where needed, to fit the work area of the monitor the window opens on.
platform::LogicalSize WebWindow::fitted_into_work_area(platform::LogicalSize size) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return size;
  GdkMonitor* monitor = primary_monitor(display);
  if (monitor == nullptr) return size;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return {std::min(size.width, static_cast<double>(area.width)),
          std::min(size.height, static_cast<double>(area.height))};
}

void WebWindow::fix_size(platform::LogicalSize size) {
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = static_cast<int>(std::lround(size.width));
  geometry.min_height = geometry.max_height = static_cast<int>(std::lround(size.height));
  gtk_window_set_geometry_hints(window_, nullptr, &geometry,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// The window manager offers only the window buttons the window allows.
void WebWindow::on_realize(GtkWidget* widget, gpointer data) {
  const auto& a = static_cast<WebWindow*>(data)->attributes_;
  int functions = GDK_FUNC_MOVE;
  if (a.resizable) functions |= GDK_FUNC_RESIZE;
  if (a.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (a.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (a.closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

gboolean WebWindow::on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  paint_backdrop(widget, cr, static_cast<WebWindow*>(data)->backdrop_);
  return FALSE;
}

void WebWindow::on_size_allocate(GtkWidget* widget, GdkRectangle*, gpointer data) {
  shape_to_backdrop(widget, static_cast<WebWindow*>(data)->backdrop_);
}

void WebWindow::on_composited_changed(GdkScreen*, gpointer data) {
  static_cast<WebWindow*>(data)->follow_screen_blending();
}

}  // namespace velarto::gtk
