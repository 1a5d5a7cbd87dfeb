/*
 * Runs a toplevel window around a single web view for a page that another page asked to open.
 * After open shows the window and starts the load, the view's signals drive everything:
 * navigations and responses are judged by the stored rules, and requests for further windows go to
 * the stored opener. The window ends either through GTK's destroy signal, which tells the owner's
 * callback, or through the destructor, which tells nobody. destroyed_flag_ keeps the two from both
 * doing the teardown.
 */
#include "platform/gtk/opened_window.h"

#include <utility>

#include "platform/gtk/owned.h"
#include "platform/gtk/web_context.h"
#include "platform/gtk/workarounds.h"

namespace velarto::gtk {

namespace {

constexpr int DEFAULT_WIDTH = 1024;
constexpr int DEFAULT_HEIGHT = 720;

}  // namespace

// The view is made by the shell as a related view, not returned from WebKit's `create` (see
// workaround::judge_window_open): only so does it keep a content manager of its own, left empty.
OpenedWindow::OpenedWindow(WebKitWebView* requester, PageRules rules, NewWindowOpener opener,
                           DestroyedCallback destroyed)
    : rules_(std::move(rules)), opener_(std::move(opener)), destroyed_(std::move(destroyed)) {
  auto content = adopt(webkit_user_content_manager_new());
  view_ = new_web_view(nullptr, requester, content.get());
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_default_size(window_, DEFAULT_WIDTH, DEFAULT_HEIGHT);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // The handlers get this object as a raw pointer, so it must stay at one address and be
  // disconnected before it goes.
  connect_signals();
}

void OpenedWindow::connect_signals() {
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(on_title_changed), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_page_closed), this);
}

OpenedWindow::~OpenedWindow() {
  // Once GTK has destroyed the window, the stored pointers may be stale and must not be touched.
  if (destroyed_flag_) return;
  destroyed_flag_ = true;
  // Disconnecting comes before destroying; otherwise on_destroy would run inside the destructor
  // and report a window its owner is already deleting.
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
}

void OpenedWindow::open(const std::string& uri) {
  gtk_widget_show_all(GTK_WIDGET(window_));
  webkit_web_view_load_uri(view_, uri.c_str());
}

gboolean OpenedWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<OpenedWindow*>(data);
  // A response decision is a different GObject type, so it has to leave before the cast to a
  // navigation decision below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision), self->rules_.on_navigation);
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool user_activated = webkit_navigation_action_is_user_gesture(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // WebKit's own request is always dropped; an allowed address opens through the opener instead.
    webkit_policy_decision_ignore(decision);
    open_new_window_if_allowed(self->view_, uri, user_activated, self->rules_, self->opener_);
  } else if (navigation_may_start(self->rules_.on_navigation, uri, user_activated)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  // TRUE tells WebKit that the decision was handled here, so its default handler does not run.
  return TRUE;
}

GtkWidget* OpenedWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<OpenedWindow*>(data);
  return workaround::judge_window_open(action, [self, action](const char* uri) {
    // Uses the same rules and opener as a new-window policy decision, so both routes are judged
    // alike.
    open_new_window_if_allowed(self->view_, uri, webkit_navigation_action_is_user_gesture(action),
                               self->rules_, self->opener_);
  });
}

void OpenedWindow::on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(static_cast<OpenedWindow*>(data)->window_, title != nullptr ? title : "");
}

// window.close() from the page.
void OpenedWindow::on_page_closed(WebKitWebView*, gpointer data) {
  // Goes through the destroy signal, so on_destroy reports this just as it does when the user
  // closes the window.
  gtk_widget_destroy(GTK_WIDGET(static_cast<OpenedWindow*>(data)->window_));
}

void OpenedWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<OpenedWindow*>(data);
  if (self->destroyed_flag_) return;
  self->destroyed_flag_ = true;
  g_signal_handlers_disconnect_by_data(self->view_, self);
  // Called last, with the flag already set: when the owner then deletes this object, the
  // destructor returns at once.
  if (self->destroyed_) self->destroyed_(*self);
}

}  // namespace velarto::gtk
