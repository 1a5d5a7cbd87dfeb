#include "platform/gtk/web_window.h"

#include <string>
#include <utility>

#include "platform/gtk/backdrop.h"
#include "platform/gtk/page_channel.h"
#include "platform/gtk/web_context.h"

namespace velarto::gtk {

namespace {

constexpr const char* PAGE_COMMAND_HANDLER = "velarto";

using UserScript = Unique<WebKitUserScript, webkit_user_script_unref>;

std::string page_uri(const platform::WindowPage& page) {
  if (page.kind == platform::WindowPage::Kind::Packaged) {
    return packaged_page_uri(page.location);
  }
  return page.location;
}

}  // namespace

WebWindow::WebWindow(platform::WindowAttributes attributes, WebKitWebContext* context,
                     WebKitWebView* related, GtkApplication* app)
    : attributes_(std::move(attributes)) {
  view_ = new_view(context, related);
  window_ = GTK_WINDOW(gtk_application_window_new(app));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  apply_attributes();
  connect_signals();
}

WebKitWebView* WebWindow::new_view(WebKitWebContext* context, WebKitWebView* related) {
  auto content = adopt(webkit_user_content_manager_new());
  if (attributes_.init_script) {
    UserScript script(webkit_user_script_new(
        attributes_.init_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
  }
  // Commands from the top frame's page arrive here; each is checked against the window and the
  // page it came from.
  add_page_channel(content.get(), PAGE_COMMAND_HANDLER);
  g_signal_connect(content.get(), "script-message-with-reply-received", G_CALLBACK(on_page_command),
                   this);
  WebKitWebView* view = new_web_view(context, related, content.get());
  content_ = content.get();  // the view holds it from here on
  content.reset();
  return view;
}

void WebWindow::connect_signals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "map", G_CALLBACK(on_map), this);
  g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors),
                   this);
}

WebWindow::~WebWindow() {
  if (!destroyed_flag_ && window_ != nullptr) {
    destroyed_flag_ = true;
    cancel_pending_show();
    take_out_menu_bar();
    stop_following_the_screen();
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(content_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void WebWindow::set_menu_bar(GtkWidget* bar, GtkAccelGroup* keys) {
  if (menu_bar_ || destroyed_flag_) return;
  menu_bar_ = share(bar);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The view moves into the box; held meanwhile, or leaving the window would finalize it.
  auto view = share(GTK_WIDGET(view_));
  gtk_container_remove(GTK_CONTAINER(window_), view.get());
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), view.get(), TRUE, TRUE, 0);
  view.reset();
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_show(box);
  gtk_window_add_accel_group(window_, keys);
}

void WebWindow::take_out_menu_bar() {
  if (!menu_bar_) return;
  workaround::take_out_shared_menu_bar(menu_bar_.get());
  menu_bar_.reset();
}

void WebWindow::open(bool load_page) {
  gtk_widget_show(GTK_WIDGET(view_));
  if (attributes_.visible && attributes_.transparent) {
    // Set up first by the calls that follow its building (backdrop, shape, level, place), then
    // mapped once: shown at once it could flash black or unshaped, and a status window must never
    // have been mapped as one the window manager manages.
    pending_show_ = g_idle_add_full(G_PRIORITY_HIGH, on_pending_show, this, nullptr);
  } else if (attributes_.visible) {
    gtk_widget_show(GTK_WIDGET(window_));
    // On screen now: a first load may hold the main thread a while to start a web process.
    gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window_)));
  }
  if (load_page) load_initial_page();
}

gboolean WebWindow::on_pending_show(gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->pending_show_ = 0;
  gtk_widget_show(GTK_WIDGET(self->window_));
  if (self->status_level_) gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(self->window_)));
  return G_SOURCE_REMOVE;
}

void WebWindow::cancel_pending_show() {
  if (pending_show_ != 0) g_source_remove(std::exchange(pending_show_, 0));
}

void WebWindow::load_initial_page() {
  if (!initial_page_pending_ || destroyed_flag_) return;
  initial_page_pending_ = false;
  const std::string uri = page_uri(attributes_.page);
  webkit_web_view_load_uri(view_, uri.c_str());
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (!self->event_handler_) return FALSE;
  return self->event_handler_(platform::WindowEvent::CloseRequested) ==
         platform::CloseVerdict::Prevent;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // Only a focus that went elsewhere counts as lost.
  if (workaround::focus_out_from_keyboard_grab(self->window_)) return FALSE;
  if (self->event_handler_) self->event_handler_(platform::WindowEvent::FocusLost);
  return FALSE;
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (self->event_handler_) self->event_handler_(platform::WindowEvent::FocusGained);
  return FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (self->destroyed_flag_) return;
  self->destroyed_flag_ = true;
  self->cancel_pending_show();
  // Runs before GTK destroys the children, the menu bar among them.
  self->take_out_menu_bar();
  self->stop_following_the_screen();
  g_signal_handlers_disconnect_by_data(self->view_, self);
  g_signal_handlers_disconnect_by_data(self->content_, self);
  if (self->destroyed_) self->destroyed_(self->attributes_.label);
}

void WebWindow::on_map(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (self->ignore_cursor_events_) {
    workaround::shape_input_after_map(GTK_WIDGET(self->window_), true);
  }
  if (self->attributes_.transparent) shape_to_backdrop(GTK_WIDGET(self->window_), self->backdrop_);
}

// The screen outlives every window.
void WebWindow::stop_following_the_screen() {
  g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(GTK_WIDGET(window_)), this);
}

}  // namespace velarto::gtk
