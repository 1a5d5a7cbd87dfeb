#include "platform/gtk/web_window.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <cmath>
#include <string>

#include "config/build_config.h"

namespace velarto::gtk {

namespace {

using platform::fail;
using platform::Result;

constexpr const char* PAGE_COMMAND_HANDLER = "velarto";

std::string page_uri(const platform::WindowPage& page) {
  if (page.kind == platform::WindowPage::Kind::Packaged) {
    return std::string(config::PACKAGED_ASSET_SCHEME) + "://localhost/" + page.location;
  }
  return page.location;
}

}  // namespace

WebWindow::WebWindow(platform::WindowAttributes attributes, WebKitWebContext* context,
                     GtkApplication* app)
    : attributes_(std::move(attributes)) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (attributes_.init_script) {
    WebKitUserScript* script = webkit_user_script_new(
        attributes_.init_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  // Commands from pages arrive here; each is checked against the window and the page it came from.
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, PAGE_COMMAND_HANDLER, nullptr);
  g_signal_connect(content, "script-message-with-reply-received", G_CALLBACK(on_page_command),
                   this);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content, nullptr));
  content_ = content;  // the view holds it from here on
  g_object_unref(content);
  // The service can tell the desktop shell and its version from a browser.
  webkit_settings_set_user_agent_with_application_details(webkit_web_view_get_settings(view_),
                                                          std::string(config::PACKAGE_NAME).c_str(),
                                                          std::string(config::VERSION).c_str());

  window_ = GTK_WINDOW(gtk_application_window_new(app));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  apply_attributes();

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
    take_out_menu_bar();
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(content_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void WebWindow::set_menu_bar(GtkWidget* bar, GtkAccelGroup* keys) {
  if (menu_bar_ != nullptr || destroyed_flag_) return;
  menu_bar_ = GTK_WIDGET(g_object_ref(bar));
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_ref(view_);
  gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  g_object_unref(view_);
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_show(box);
  gtk_window_add_accel_group(window_, keys);
}

void WebWindow::take_out_menu_bar() {
  if (menu_bar_ == nullptr) return;
  if (GtkWidget* box = gtk_widget_get_parent(menu_bar_)) {
    gtk_container_remove(GTK_CONTAINER(box), menu_bar_);
  }
  g_object_unref(menu_bar_);
  menu_bar_ = nullptr;
}

void WebWindow::apply_attributes() {
  const auto& a = attributes_;
  gtk_window_set_title(window_, a.title.c_str());
  // The role names the window for the desktop (WM_WINDOW_ROLE), so tools can tell them apart.
  gtk_window_set_role(window_, a.label.c_str());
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
  gtk_window_set_deletable(window_, a.closable);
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
  backdrop_ = a.backdrop;
  if (a.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(GTK_WIDGET(window_), visual);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    g_signal_connect(window_, "draw", G_CALLBACK(on_draw), this);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
}

// The size shrunk, where needed, to fit the work area of the monitor the window opens on.
platform::LogicalSize WebWindow::fitted_into_work_area(platform::LogicalSize size) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return size;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return size;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return {std::min(size.width, static_cast<double>(area.width)),
          std::min(size.height, static_cast<double>(area.height))};
}

void WebWindow::load_initial_page() {
  const std::string uri = page_uri(attributes_.page);
  webkit_web_view_load_uri(view_, uri.c_str());
  gtk_widget_show(GTK_WIDGET(view_));
  if (attributes_.visible) gtk_widget_show(GTK_WIDGET(window_));
}

void WebWindow::fix_size(platform::LogicalSize size) {
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = static_cast<int>(std::lround(size.width));
  geometry.min_height = geometry.max_height = static_cast<int>(std::lround(size.height));
  gtk_window_set_geometry_hints(window_, nullptr, &geometry,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// A load that another navigation has replaced is not tried again.
bool WebWindow::is_latest_navigation(const char* uri) const {
  return uri != nullptr && latest_navigation_ == uri;
}

Result<> WebWindow::alive() const {
  if (destroyed_flag_) return fail("window " + attributes_.label + " has been destroyed");
  return {};
}

Result<bool> WebWindow::is_visible() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
}

Result<bool> WebWindow::is_minimized() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window == nullptr) return false;
  return (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<> WebWindow::show() {
  if (auto ok = alive(); !ok) return ok;
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

Result<> WebWindow::hide() {
  if (auto ok = alive(); !ok) return ok;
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

void WebWindow::apply_input_shape() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window == nullptr) return;
  if (ignore_cursor_events_) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk_window, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
  }
}

Result<> WebWindow::set_ignore_cursor_events(bool ignore) {
  if (auto ok = alive(); !ok) return ok;
  ignore_cursor_events_ = ignore;
  // Before the window is mapped the shape is applied from the map handler.
  if (gtk_widget_get_mapped(GTK_WIDGET(window_))) apply_input_shape();
  return {};
}

Result<> WebWindow::set_backdrop(std::optional<platform::Backdrop> backdrop) {
  if (auto ok = alive(); !ok) return ok;
  backdrop_ = backdrop;
  gtk_widget_queue_draw(GTK_WIDGET(window_));
  return {};
}

Result<> WebWindow::apply_native_settings(const platform::NativeWindowSettings&) {
  if (auto ok = alive(); !ok) return ok;
  // The closest X11 equivalents of a status-level window on every space.
  gtk_window_set_keep_above(window_, TRUE);
  gtk_window_stick(window_);
  gtk_window_set_skip_taskbar_hint(window_, TRUE);
  gtk_window_set_skip_pager_hint(window_, TRUE);
  return {};
}

Result<std::string> WebWindow::url() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr) return fail("the window has no page yet");
  return std::string(uri);
}

Result<> WebWindow::navigate(const url::Url& url) {
  if (auto ok = alive(); !ok) return ok;
  webkit_web_view_load_uri(view_, url.href().c_str());
  return {};
}

Result<> WebWindow::eval(std::string_view script) {
  if (auto ok = alive(); !ok) return ok;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

Result<> WebWindow::destroy() {
  if (auto ok = alive(); !ok) return ok;
  gtk_widget_destroy(GTK_WIDGET(window_));
  return {};
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (!self->event_handler_) return FALSE;
  return self->event_handler_(platform::WindowEvent::CloseRequested) ==
         platform::CloseVerdict::Prevent;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (self->still_has_input_focus()) return FALSE;
  if (self->event_handler_) self->event_handler_(platform::WindowEvent::FocusLost);
  return FALSE;
}

// A keyboard grab (another global shortcut being pressed) reports a focus-out although the window
// keeps the input focus; only a focus that went elsewhere counts as lost.
bool WebWindow::still_has_input_focus() const {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return false;
  GdkDisplay* gdk_display = gdk_window_get_display(gdk_window);
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  // The windows on the way up may be destroyed meanwhile (a window manager's frame, a window
  // being hidden): the X error that follows is expected, and GDK would end the program over it.
  gdk_x11_display_error_trap_push(gdk_display);
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // The focus may sit on one of the window's own child windows.
  const ::Window ours = GDK_WINDOW_XID(gdk_window);
  bool found = false;
  while (focus != None && focus != PointerRoot) {
    if (focus == ours) {
      found = true;
      break;
    }
    ::Window root = None;
    ::Window parent = None;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, focus, &root, &parent, &children, &count)) break;
    if (children != nullptr) XFree(children);
    if (focus == root) break;
    focus = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  return found;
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
  // Runs before GTK destroys the children, the menu bar among them.
  self->take_out_menu_bar();
  g_signal_handlers_disconnect_by_data(self->view_, self);
  g_signal_handlers_disconnect_by_data(self->content_, self);
  if (self->destroyed_) self->destroyed_(self->attributes_.label);
}

gboolean WebWindow::on_page_command(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  const char* uri = webkit_web_view_get_uri(self->view_);
  g_autofree char* json = jsc_value_to_json(message, 0);
  if (!self->page_message_handler_) {
    webkit_script_message_reply_return_error_message(reply, "no command handler");
    return TRUE;
  }
  const platform::PageMessageAnswer answer =
      self->page_message_handler_({self->attributes_.label, uri != nullptr ? uri : "",
                                   json != nullptr ? std::string_view(json) : std::string_view()});
  if (!answer.ok) {
    webkit_script_message_reply_return_error_message(reply, answer.value.c_str());
    return TRUE;
  }
  JSCValue* result = jsc_value_new_from_json(jsc_value_get_context(message), answer.value.c_str());
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  return TRUE;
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

void WebWindow::on_map(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (self->ignore_cursor_events_) self->apply_input_shape();
}

gboolean WebWindow::on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  if (self->backdrop_) {
    // A translucent rounded panel standing in for the macOS popover material.
    const double width = gtk_widget_get_allocated_width(widget);
    const double height = gtk_widget_get_allocated_height(widget);
    const double r = std::min(self->backdrop_->corner_radius, std::min(width, height) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, width - r, r, r, -G_PI / 2, 0);
    cairo_arc(cr, width - r, height - r, r, 0, G_PI / 2);
    cairo_arc(cr, r, height - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, 0.96, 0.96, 0.97, 0.86);
    cairo_fill(cr);
  }
  return FALSE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view url = uri != nullptr ? uri : "";

  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // One window per label: an allowed new window opens its page in this window.
    webkit_policy_decision_ignore(decision);
    if (self->attributes_.on_new_window &&
        self->attributes_.on_new_window(url) == platform::NewWindowVerdict::Allow) {
      webkit_web_view_load_uri(self->view_, uri);
    }
    return TRUE;
  }
  // WebKitGTK 4.1 does not say whether a navigation is for the top frame or an iframe, so every
  // navigation is judged: a top-level navigation is never let through unjudged.
  if (!self->attributes_.on_navigation) {
    self->latest_navigation_ = url;
    return FALSE;
  }
  if (self->attributes_.on_navigation(url) == platform::NavigationVerdict::Proceed) {
    self->latest_navigation_ = url;
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// window.open() arrives here without a policy decision.
GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && self->attributes_.on_new_window &&
      self->attributes_.on_new_window(uri) == platform::NewWindowVerdict::Allow) {
    webkit_web_view_load_uri(self->view_, uri);
  }
  return nullptr;
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const std::string_view url = uri != nullptr ? uri : "";
  if (event == WEBKIT_LOAD_STARTED) {
    self->load_failed_ = false;
    if (self->attributes_.on_page_load)
      self->attributes_.on_page_load(platform::PageLoad::Started, url);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    // WebKit reports a failed load as finished too; that is not a page.
    if (!self->load_failed_ && self->attributes_.on_page_load) {
      self->attributes_.on_page_load(platform::PageLoad::Finished, url);
    }
  }
}

gboolean WebWindow::on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error,
                                   gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->load_failed_ = true;
  // A navigation the hook cancelled is not a failure of the page that stays.
  if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    self->load_failed_ = false;
  }
  const bool cancelled =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  // Each window tries a given page once more at most.
  if (cancelled && self->is_latest_navigation(uri) && self->test_trust_.retry_cancelled &&
      self->test_trust_.retry_cancelled(uri) && self->retried_.insert(uri).second) {
    webkit_web_view_load_uri(view, uri);
  }
  // No error page: it would load as a page of its own.
  return TRUE;
}

gboolean WebWindow::on_load_failed_with_tls_errors(WebKitWebView* view, gchar* uri,
                                                   GTlsCertificate* certificate,
                                                   GTlsCertificateFlags, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->load_failed_ = true;
  if (self->test_trust_.verify && self->test_trust_.verify(uri, certificate) &&
      self->is_latest_navigation(uri)) {
    webkit_web_view_load_uri(view, uri);
  }
  return TRUE;
}

}  // namespace velarto::gtk
