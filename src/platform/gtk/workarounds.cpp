/*
 * Corrects, at single points, what GTK, WebKitGTK and X11 do or report. FailedLoadMark keeps one
 * flag from a load's start to its finish. The focus check goes from the GtkWindow to its X window
 * and walks up from the focus inside an error trap. Refusing a disabled check item's activation
 * relies on the same blocked-handler change that sets marks elsewhere.
 */
#include "platform/gtk/workarounds.h"

#include <gdk/gdkx.h>

#include "platform/gtk/owned.h"
#include "platform/gtk/x11_focus.h"

namespace velarto::gtk::workaround {

void FailedLoadMark::failed(const GError* error) {
  // A cancelled load counts as failed too; only the policy interruption leaves the mark clear.
  failed_ = !g_error_matches(error, WEBKIT_POLICY_ERROR,
                             WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

bool focus_out_from_keyboard_grab(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  // With no X window to compare, the focus-out stands as a real one.
  if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return false;
  return x_focus_within_ignoring_errors(gdk_window);
}

bool x_focus_within_ignoring_errors(GdkWindow* gdk_window) {
  GdkDisplay* gdk_display = gdk_window_get_display(gdk_window);
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  // Pushed before the walk's first request; a query that fails inside just ends the walk with
  // false.
  gdk_x11_display_error_trap_push(gdk_display);
  const bool within = x_focus_within(display, GDK_WINDOW_XID(gdk_window));
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  return within;
}

void shape_input_after_map(GtkWidget* window, bool pass_through) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window == nullptr) return;
  if (pass_through) {
    OwnedRegion empty(cairo_region_create());
    gdk_window_input_shape_combine_region(gdk_window, empty.get(), 0, 0);
  } else {
    // A null region removes the shape, so the whole window takes input again, whereas an empty one
    // takes none.
    gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
  }
}

void set_check_mark_without_click(GtkMenuItem* item, gulong click_handler, bool active) {
  // An id of 0 means there is no handler to hold back.
  if (click_handler != 0) g_signal_handler_block(item, click_handler);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), active);
  if (click_handler != 0) g_signal_handler_unblock(item, click_handler);
}

bool refuse_disabled_activation(GtkMenuItem* item, gulong click_handler) {
  if (gtk_widget_is_sensitive(GTK_WIDGET(item))) return false;
  if (GTK_IS_CHECK_MENU_ITEM(item)) {
    // GTK has already flipped the mark: one that was on reads false here, and `!toggled` turns it
    // on again.
    const bool toggled = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    set_check_mark_without_click(item, click_handler, !toggled);
  }
  return true;
}

void take_out_shared_menu_bar(GtkWidget* bar) {
  if (GtkWidget* box = gtk_widget_get_parent(bar)) {
    // Removal drops the box's reference, so the bar survives only if another one is held.
    gtk_container_remove(GTK_CONTAINER(box), bar);
  }
}

GtkWidget* judge_window_open(WebKitNavigationAction* action,
                             const std::function<void(const char* uri)>& new_window) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr) new_window(uri);
  return nullptr;
}

#ifdef VELARTO_TEST_TRUST
bool retry_cancelled_first_load(const GError* error, const char* uri, bool host_untrusted,
                                std::set<std::string, std::less<>>& retried) {
  const bool cancelled =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  // The insert comes last, so only a load that meets both conditions uses up its page's single
  // retry.
  return cancelled && host_untrusted && retried.insert(uri).second;
}
#endif

}  // namespace velarto::gtk::workaround
