/*
 * Builds a modal message dialog from the request, runs it until it is answered and turns GTK's
 * response into a button index. Each button's response id is its index in the request, so the
 * answer needs no lookup table. A request without buttons fails before any widget exists.
 */
#include "platform/gtk/alerts.h"

namespace velarto::gtk {

platform::Result<std::size_t> show_alert(const platform::AlertRequest& request, GtkWindow* parent) {
  if (request.buttons.empty()) return platform::fail("an alert needs at least one button");
  const GtkMessageType type =
      request.level == platform::AlertLevel::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  // The texts go through "%s" so that a percent sign in them is shown, not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                             request.title.c_str());
  if (!request.message.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             request.message.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  // Added last to first, so that the default ends up at the right end.
  for (std::size_t i = request.buttons.size(); i-- > 0;) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[i].c_str(), static_cast<gint>(i));
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  if (parent == nullptr) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_present_with_time(GTK_WINDOW(dialog), gtk_get_current_event_time());
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // GTK's own responses are negative, such as GTK_RESPONSE_DELETE_EVENT (-4), and fall through to
  // index 0.
  if (response >= 0 && static_cast<std::size_t>(response) < request.buttons.size()) {
    return static_cast<std::size_t>(response);
  }
  return std::size_t{0};
}

}  // namespace velarto::gtk
