// Every place where the backend works around how GTK, WebKitGTK, X11 or a desktop library behaves,
// each a named function saying what it works around, where it was seen, why it is needed and when
// it can go. Seen on Debian 12: GTK 3.24.38, WebKitGTK 2.50.6 (webkit2gtk-4.1),
// libayatana-appindicator 0.5.92.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#ifdef VELARTO_TEST_TRUST
#include <set>
#include <string>
#endif

namespace velarto::gtk::workaround {

// WebKitGTK 2.50.6 ends a failed load with load-changed FINISHED as well (once with an empty URI,
// then for its own error page with the failed URL), so an offline start would look like a finished
// service page. A failure between STARTED and FINISHED is marked here and FINISHED then means no
// page. A navigation the window's own hook cancelled ends with a policy error; that is no failure
// of the page that stays. Documented behaviour of load-changed, so it stays while WebKitGTK reports
// loads this way.
class FailedLoadMark {
 public:
  void started() { failed_ = false; }
  void failed(const GError* error);
  void certificate_failed() { failed_ = true; }
  bool finished_is_page() const { return !failed_; }

 private:
  bool failed_ = false;
};

// GTK 3.24.38 on X11: while another client holds a keyboard grab (another global shortcut being
// pressed), the window gets focus-out although the X input focus never left it, and the shell would
// take it for a lost focus. True when the input focus still lies in `window` or one of its
// children, so the focus-out is to be ignored. Can go when GTK stops reporting grabs as focus
// changes (GdkEventFocus in GTK 3 does not tell them apart).
bool focus_out_from_keyboard_grab(GtkWindow* window);

// Xlib: the walk up from the focus window asks the X server about windows that may be destroyed
// meanwhile (a window manager's frame, a window being hidden); the BadWindow that follows is
// expected, and GDK's default handler would end the program over it. The walk runs inside a GDK
// error trap. Needed as long as the focus check above asks the server.
bool x_focus_within_ignoring_errors(GdkWindow* gdk_window);

// GTK 3.24.38: an input shape set before the window is mapped (in realize, or on the GtkWidget) is
// undone when GTK maps the window, so clicks would not pass through a popup. It is set on the
// GdkWindow once mapped: call it when the setting changes on a mapped window and from `map`. Can go
// with GTK 4 (gdk_surface_set_input_region) or if GTK keeps a shape set before mapping.
void shape_input_after_map(GtkWidget* window, bool pass_through);

// GTK 3.24.38: setting a check item's mark emits `activate`, as a click does. The change is made
// with the item's click handler held back, so that only real clicks reach the shell. GTK documents
// this behaviour; it stays while menus are GtkCheckMenuItems.
void set_check_mark_without_click(GtkMenuItem* item, gulong click_handler, bool active);

// libayatana-appindicator 0.5.92 (dbusmenu): an `Event` for a disabled item arrives over D-Bus and
// still emits `activate`; for a check item GTK has toggled the mark by then. True when `item` is
// disabled and the activation must be ignored; a toggled mark is set back. Can go when dbusmenu
// drops events for insensitive items.
bool refuse_disabled_activation(GtkMenuItem* item, gulong click_handler);

// GTK 3.24.38: destroying a window destroys every widget in it, the shared menu bar too, and the
// next main window would have no bar (the core keeps handles to its items). The bar is taken out of
// its box before the window goes. Can go when each main window renders a bar of its own from a menu
// model (GTK 4's GtkPopoverMenuBar) instead of moving one bar between windows.
void take_out_shared_menu_bar(GtkWidget* bar);

// WebKitGTK 2.50.6: a view returned from `create` runs the user scripts and script message
// handlers of the view that asked for it, whatever content manager it was made with: a page opened
// so would get the asking window's desktop bridge and send commands in its name. So no view is
// returned: the request (window.open() comes only here, skipping decide-policy) is handed to
// `new_window` like a NEW_WINDOW_ACTION decision, and the shell opens the page in a related view
// of its own making, with a content manager of its own. A related view made while `create` is
// emitted takes the request over just the same, so that view is made once the signal has returned.
// Such a page has no window.opener (as after a target=_blank link) and window.open() returns null
// to the page that called it. Can go when a view returned from `create` keeps its own content
// manager, or a message handler is told which view sent a message.
GtkWidget* judge_window_open(WebKitNavigationAction* action,
                             const std::function<void(const char* uri)>& new_window);

#ifdef VELARTO_TEST_TRUST
// Demo and test builds only. WebKitGTK 2.50.6: with several views loading a not yet trusted host at
// start, WebKit sometimes ends one first load with "Operation was cancelled" instead of a
// certificate error (2 of ~8 starts), and that window would never load its page. Such a load is
// tried again once per page and window while its host is not yet trusted. True when `uri` should be
// loaded again. Can go with the test trust itself: trusting the test CA from outside the program (a
// bind-mounted system bundle) gave no cancelled first load.
bool retry_cancelled_first_load(const GError* error, const char* uri, bool host_untrusted,
                                std::set<std::string, std::less<>>& retried);
#endif

}  // namespace velarto::gtk::workaround
