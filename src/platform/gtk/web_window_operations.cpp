// What the core asks of a shell window; each operation fails once the window is destroyed.
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/gtk/backdrop.h"
#include "platform/gtk/web_window.h"

namespace velarto::gtk {

using platform::fail;
using platform::Result;

Result<> WebWindow::alive() const {
  if (destroyed_flag_) return fail("window " + attributes_.label + " has been destroyed");
  return {};
}

Result<bool> WebWindow::is_visible() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE || pending_show_ != 0;
}

Result<bool> WebWindow::is_minimized() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window == nullptr) return false;
  return (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<> WebWindow::show() {
  if (auto ok = alive(); !ok) return ok;
  load_initial_page();
  cancel_pending_show();
  gtk_widget_show(GTK_WIDGET(window_));
  // Showing a window that is up already would change nothing; a status-level one comes to the
  // front.
  if (status_level_) gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(window_)));
  return {};
}

Result<> WebWindow::hide() {
  if (auto ok = alive(); !ok) return ok;
  cancel_pending_show();
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

Result<> WebWindow::unminimize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_deiconify(window_);
  return {};
}

Result<> WebWindow::set_focus() {
  if (auto ok = alive(); !ok) return ok;
  if (!attributes_.focus_on_show) return {};
  // Presenting with the current time is how a window takes the foreground from another app.
  gtk_window_present_with_time(window_, gtk_get_current_event_time());
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

Result<> WebWindow::set_title(std::string_view title) {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_set_title(window_, std::string(title).c_str());
  return {};
}

Result<> WebWindow::set_inner_size(platform::LogicalSize size) {
  if (auto ok = alive(); !ok) return ok;
  if (!attributes_.resizable) fix_size(size);
  gtk_window_resize(window_, static_cast<int>(std::lround(size.width)),
                    static_cast<int>(std::lround(size.height)));
  return {};
}

Result<> WebWindow::set_position(platform::LogicalPosition position) {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_move(window_, static_cast<int>(std::lround(position.x)),
                  static_cast<int>(std::lround(position.y)));
  return {};
}

Result<platform::PhysicalSize> WebWindow::outer_size() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  int width = 0;
  int height = 0;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    width = frame.width;
    height = frame.height;
  } else {
    gtk_window_get_size(window_, &width, &height);
  }
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  return platform::PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale)),
                                static_cast<std::uint32_t>(std::max(0, height * scale))};
}

Result<double> WebWindow::scale_factor() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

Result<> WebWindow::set_ignore_cursor_events(bool ignore) {
  if (auto ok = alive(); !ok) return ok;
  ignore_cursor_events_ = ignore;
  // Before the window is mapped the shape is applied from the map handler.
  if (gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    workaround::shape_input_after_map(GTK_WIDGET(window_), ignore);
  }
  return {};
}

Result<> WebWindow::set_backdrop(std::optional<platform::Backdrop> backdrop) {
  if (auto ok = alive(); !ok) return ok;
  backdrop_ = backdrop;
  if (attributes_.transparent) shape_to_backdrop(GTK_WIDGET(window_), backdrop_);
  gtk_widget_queue_draw(GTK_WIDGET(window_));
  return {};
}

Result<> WebWindow::apply_native_settings(const platform::NativeWindowSettings& settings) {
  if (auto ok = alive(); !ok) return ok;
  // The closest X11 equivalents of a window on every space, kept out of the taskbar.
  gtk_window_set_keep_above(window_, TRUE);
  gtk_window_stick(window_);
  gtk_window_set_skip_taskbar_hint(window_, TRUE);
  gtk_window_set_skip_pager_hint(window_, TRUE);
  if (settings.level) take_status_level();
  return {};
}

// Window managers stack every keep-above window in one layer, and some let no window raise itself
// within it: no hint puts a window above the shell's other popups. An override-redirect window is
// stacked by the shell alone: a raise puts it above every managed window, and it is on every
// workspace, never focused and never in the window cycle, as a status window should be. The
// attribute only counts for an X window that was never mapped: a window manager that was asked to
// manage the old one may still frame it (weston does), so a window shown before starts again on a
// new one. The notification card, built visible and transparent, is not shown yet at this point.
void WebWindow::take_status_level() {
  GtkWidget* widget = GTK_WIDGET(window_);
  const bool shown = gtk_widget_get_visible(widget);
  if (shown) {
    gtk_widget_hide(widget);
    gtk_widget_unrealize(widget);
  }
  gtk_widget_realize(widget);
  gdk_window_set_override_redirect(gtk_widget_get_window(widget), TRUE);
  status_level_ = true;
  if (shown) gtk_widget_show(widget);
}

Result<std::optional<url::Url>> WebWindow::url() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  load_initial_page();
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr) return fail("the window has no page yet");
  return parse_view_uri(uri);
}

Result<> WebWindow::navigate(const url::Url& url) {
  if (auto ok = alive(); !ok) return ok;
  initial_page_pending_ = false;  // replaced before it was loaded
  shell_navigation_.start(url.href());
  webkit_web_view_load_uri(view_, url.href().c_str());
  return {};
}

Result<> WebWindow::eval(std::string_view script) {
  if (auto ok = alive(); !ok) return ok;
  load_initial_page();
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

Result<> WebWindow::destroy() {
  if (auto ok = alive(); !ok) return ok;
  gtk_widget_destroy(GTK_WIDGET(window_));
  return {};
}

}  // namespace velarto::gtk
