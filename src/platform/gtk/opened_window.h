// A window a page opened (a target=_blank link, window.open): a plain toplevel whose web view
// shares the web process of the page that asked for it. Its page is judged by the hooks of the
// window that asked, so a mail link in it still goes to the system, but it is a plain page: its
// loads are reported to nobody, and it has no desktop bridge and no way to send the shell commands.
// The backend owns it; the core never sees it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/gtk/page_policy.h"

namespace velarto::gtk {

class OpenedWindow {
 public:
  // Called when GTK destroys the window: its page closed it, or the user did.
  using DestroyedCallback = std::function<void(OpenedWindow& window)>;

  // New windows its page asks for open through `opener`, judged by the same `rules`.
  OpenedWindow(WebKitWebView* requester, PageRules rules, NewWindowOpener opener,
               DestroyedCallback destroyed);
  ~OpenedWindow();
  OpenedWindow(const OpenedWindow&) = delete;
  OpenedWindow& operator=(const OpenedWindow&) = delete;

  // Shows the window and loads `uri` in it.
  void open(const std::string& uri);

 private:
  void connect_signals();

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_title_changed(WebKitWebView*, GParamSpec*, gpointer self);
  static void on_page_closed(WebKitWebView*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  PageRules rules_;
  NewWindowOpener opener_;
  DestroyedCallback destroyed_;
  GtkWindow* window_ = nullptr;    // GTK's until destroyed
  WebKitWebView* view_ = nullptr;  // the window's child
  bool destroyed_flag_ = false;
};

}  // namespace velarto::gtk
