// One shell window: a GtkWindow holding a WebKitWebView. Its code is spread by concern:
// web_window.cpp (making, lifetime, window signals), web_window_attributes.cpp (the attributes the
// window is built with), web_window_operations.cpp (what the core asks of a window) and
// web_window_page.cpp (page loads, navigation policy, page commands).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/owned.h"
#include "platform/gtk/page_policy.h"
#include "platform/gtk/workarounds.h"
#include "platform/platform.h"
#ifdef VELARTO_TEST_TRUST
#include "platform/gtk/test_trust.h"
#endif

namespace velarto::gtk {

// The shell's own navigation of a window (`navigate`) from the moment it is asked for until its
// document commits or it fails. Meanwhile the page it replaces may not navigate on its own (a
// script or a timer, without the user's act): WebKit lets such a navigation cancel the one under
// way, and a page that navigates in a loop would keep the shell's navigation from ever landing.
// Holding the page off is not always enough: the web process drops the shell's navigation when the
// page asks for one of its own while the shell's still waits for its answer, and a navigation the
// page schedules can stop the shell's load. Either way the shell asks for its navigation again, a
// few times at most, unless the user has navigated since.
class ShellNavigation {
 public:
  void start(std::string href);
  // Whether a navigation the page asks for must wait; `uri` is what it would load.
  bool holds_off(const char* uri, bool user_activated, bool redirect) const;
  // The user's act ends the hold: their navigation replaces the shell's.
  void user_navigated() { href_.reset(); }
  // The navigation action of `uri` was answered.
  void decided(const char* uri, bool proceeds);
  // A load of `uri` started.
  void started(const char* uri);
  void committed();
  // What to load again after a navigation of the page was held off: the shell's own when it was
  // let through but never started, so the web process dropped it.
  std::optional<std::string> retry_after_page();
  // What to load again after the load of `uri` failed: the shell's own when it was cancelled.
  std::optional<std::string> retry_after_failure(const char* uri, bool cancelled);

 private:
  static constexpr int MAX_RETRIES = 3;

  bool is_it(const char* uri) const;
  std::optional<std::string> retry();

  std::optional<std::string> href_;
  bool decided_ = false;
  bool started_ = false;
  int retries_ = 0;
};

class WebWindow final : public platform::Window {
 public:
  // Called when GTK destroys the window, whoever asked for it.
  using DestroyedCallback = std::function<void(const std::string& label)>;

  // With `related`, the web view shares that view's web process; otherwise it starts one of its
  // own in `context`.
  WebWindow(platform::WindowAttributes attributes, WebKitWebContext* context,
            WebKitWebView* related, GtkApplication* app);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  void set_event_handler(std::function<platform::CloseVerdict(platform::WindowEvent)> handler) {
    event_handler_ = std::move(handler);
  }
  void set_destroyed_callback(DestroyedCallback callback) { destroyed_ = std::move(callback); }
  using PageMessageHandler =
      std::function<platform::PageMessageAnswer(const platform::PageMessage&)>;
  void set_page_message_handler(PageMessageHandler handler) {
    page_message_handler_ = std::move(handler);
  }
  // Where the page's allowed new windows open; without one, none does.
  void set_new_window_opener(NewWindowOpener opener) { new_window_opener_ = std::move(opener); }
#ifdef VELARTO_TEST_TRUST
  void set_test_trust(TestTrust& trust) {
    test_trust_.emplace(trust);
  }
#endif
  // Shows the window if it was built visible, and with `load_page` loads its page; otherwise the
  // page waits for `load_initial_page` (or anything the core asks of the page).
  void open(bool load_page);
  // Loads the page the window was built with, unless it has been loaded or replaced already.
  void load_initial_page();
  // Called once, when the window's first load has finished or failed.
  void on_first_load_settled(std::function<void()> callback) {
    first_load_callback_ = std::move(callback);
  }
  bool visible_from_start() const {
    return attributes_.visible;
  }
  bool first_load_settled() const {
    return first_load_done_;
  }
  GtkWindow* gtk_window() const {
    return window_;
  }
  WebKitWebView* web_view() const {
    return view_;
  }
  // Shows `bar` above the web view and binds `keys` in this window. The bar is not this window's:
  // it is taken out again before the window goes, so that a later window can show it.
  void set_menu_bar(GtkWidget* bar, GtkAccelGroup* keys);

  const std::string& label() const override {
    return attributes_.label;
  }
  platform::Result<bool> is_visible() override;
  platform::Result<bool> is_minimized() override;
  platform::Result<> show() override;
  platform::Result<> hide() override;
  platform::Result<> unminimize() override;
  platform::Result<> set_focus() override;
  platform::Result<> set_title(std::string_view title) override;
  platform::Result<> set_inner_size(platform::LogicalSize size) override;
  platform::Result<> set_position(platform::LogicalPosition position) override;
  platform::Result<platform::PhysicalSize> outer_size() override;
  platform::Result<double> scale_factor() override;
  platform::Result<> set_ignore_cursor_events(bool ignore) override;
  platform::Result<> set_backdrop(std::optional<platform::Backdrop> backdrop) override;
  platform::Result<> apply_native_settings(const platform::NativeWindowSettings& settings) override;
  platform::Result<std::optional<url::Url>> url() override;
  platform::Result<> navigate(const url::Url& url) override;
  platform::Result<> eval(std::string_view script) override;
  platform::Result<> destroy() override;

 private:
  WebKitWebView* new_view(WebKitWebContext* context, WebKitWebView* related);
  void connect_signals();
  platform::Result<> alive() const;
  void apply_attributes();
  void apply_size();
  void apply_kind();
  void apply_transparency();
  void follow_screen_blending();
  void stop_following_the_screen();
  void take_status_level();
  static platform::LogicalSize fitted_into_work_area(platform::LogicalSize size);
  void fix_size(platform::LogicalSize size);
  void let_through(std::string_view url);
  void open_new_window(const char* uri, bool user_activated);
  gboolean decide_navigation_action(WebKitNavigationPolicyDecision* decision);
  void answer_page_message(JSCValue* message, WebKitScriptMessageReply* reply);
  void take_out_menu_bar();

  void cancel_pending_show();
  static gboolean on_pending_show(gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_map(GtkWidget*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static gboolean on_draw(GtkWidget*, cairo_t*, gpointer self);
  static void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self);
  static void on_composited_changed(GdkScreen*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static gboolean on_page_command(WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar*, GTlsCertificate*,
                                                 GTlsCertificateFlags, gpointer self);

  platform::WindowAttributes attributes_;
  GtkWindow* window_ = nullptr;                  // GTK's until destroyed
  WebKitWebView* view_ = nullptr;                // the window's child
  WebKitUserContentManager* content_ = nullptr;  // the view's
  Owned<GtkWidget> menu_bar_;
  bool destroyed_flag_ = false;
  bool ignore_cursor_events_ = false;
  bool status_level_ = false;  // stacked by the shell, above the window manager's windows
  guint pending_show_ = 0;     // a transparent window built visible, shown from the loop
  workaround::FailedLoadMark load_mark_;
  ShellNavigation shell_navigation_;
  bool initial_page_pending_ = true;  // until loaded, or replaced by a navigation
  bool first_load_done_ = false;
  std::function<void()> first_load_callback_;
  std::optional<platform::Backdrop> backdrop_;
  std::function<platform::CloseVerdict(platform::WindowEvent)> event_handler_;
  DestroyedCallback destroyed_;
  PageMessageHandler page_message_handler_;
  NewWindowOpener new_window_opener_;
#ifdef VELARTO_TEST_TRUST
  std::optional<WindowTestTrust> test_trust_;
#endif
};

}  // namespace velarto::gtk
