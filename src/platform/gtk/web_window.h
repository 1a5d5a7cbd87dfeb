// One shell window: a GtkWindow holding a WebKitWebView.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/platform.h"

namespace velarto::gtk {

class WebWindow final : public platform::Window {
 public:
  // Called when GTK destroys the window, whoever asked for it.
  using DestroyedCallback = std::function<void(const std::string& label)>;
  // Demo and test builds: whether a certificate that failed may be trusted after all, and whether
  // a cancelled load should be tried again.
  struct TestTrust {
    std::function<bool(const char* uri, GTlsCertificate*)> verify;
    std::function<bool(const char* uri)> retry_cancelled;
  };

  WebWindow(platform::WindowAttributes attributes, WebKitWebContext* context, GtkApplication* app);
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
  void set_test_trust(TestTrust trust) { test_trust_ = std::move(trust); }
  void load_initial_page();
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  // Shows `bar` above the web view and binds `keys` in this window. The bar is not this window's:
  // it is taken out again before the window goes, so that a later window can show it.
  void set_menu_bar(GtkWidget* bar, GtkAccelGroup* keys);

  const std::string& label() const override { return attributes_.label; }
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
  platform::Result<std::string> url() override;
  platform::Result<> navigate(const url::Url& url) override;
  platform::Result<> eval(std::string_view script) override;
  platform::Result<> destroy() override;

 private:
  platform::Result<> alive() const;
  void apply_attributes();
  static platform::LogicalSize fitted_into_work_area(platform::LogicalSize size);
  void fix_size(platform::LogicalSize size);
  void apply_input_shape();
  bool still_has_input_focus() const;
  bool is_latest_navigation(const char* uri) const;
  void take_out_menu_bar();

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_map(GtkWidget*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static gboolean on_draw(GtkWidget*, cairo_t*, gpointer self);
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
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  bool destroyed_flag_ = false;
  bool ignore_cursor_events_ = false;
  bool load_failed_ = false;
  std::string latest_navigation_;  // the URL of the last navigation let through
  std::set<std::string, std::less<>> retried_;
  std::optional<platform::Backdrop> backdrop_;
  std::function<platform::CloseVerdict(platform::WindowEvent)> event_handler_;
  DestroyedCallback destroyed_;
  PageMessageHandler page_message_handler_;
  TestTrust test_trust_;
};

}  // namespace velarto::gtk
