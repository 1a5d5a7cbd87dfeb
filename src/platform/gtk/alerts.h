// Modal alerts: a GtkMessageDialog answered with one of its buttons.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>

#include "platform/platform.h"

namespace velarto::gtk {

// Shows the alert over `parent` (or on its own when null) and returns the index of the button
// pressed. The first button is the default (Return presses it) and stands rightmost, as in GNOME
// dialogs. Closing the dialog without a button (Escape, the window's close button) answers as the
// first button: in the shell's alerts that is the answer that does nothing further ("OK",
// "Close"), and a dismissal must never take an action such as opening a page. Main thread only; a
// nested loop keeps serving events while the dialog is up.
platform::Result<std::size_t> show_alert(const platform::AlertRequest& request, GtkWindow* parent);

}  // namespace velarto::gtk
