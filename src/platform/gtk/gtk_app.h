// The application handle the core drives: the shell's windows by label, main-thread dispatch and
// the desktop services, each carried out by the part of the backend that owns it.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/app_menus.h"
#include "platform/gtk/global_keys.h"
#include "platform/gtk/opened_window.h"
#include "platform/gtk/owned.h"
#include "platform/gtk/portal_shortcuts.h"
#include "platform/gtk/web_context.h"
#include "platform/gtk/web_window.h"
#include "platform/platform.h"
#ifdef VELARTO_TEST_TRUST
#include "platform/gtk/test_trust.h"
#endif

namespace velarto::gtk {

// The first instance's run makes one of these, gives it the launch URLs, runs the GTK loop, sends
// the Exit event, then calls shut_down() and reads exit_status(). The object is never deleted,
// because detached workers may still hold on to it after the loop has ended, so its methods have
// to allow for a loop that is gone.
class GtkApp final : public platform::App {
 public:
  GtkApp(GtkApplication* application, std::vector<std::string> arguments,
         std::filesystem::path executable, platform::AppHandlers handlers);
  // run_primary() never deletes the object, so clean-up that has to happen at exit belongs in
  // shut_down(), not here.
  ~GtkApp() override;

  // Lets go of every window, menu and the web context once the loop has ended.
  void shut_down();
  int exit_status() const { return exit_status_; }
  // The signal callbacks read the handlers through a pointer taken from this reference, so it has
  // to refer to the member itself and not to a copy.
  platform::AppHandlers& handlers() { return handlers_; }
  // Called before the loop starts, so the list is in place when the setup handler runs. It holds
  // the arguments with a colon and no leading dash: of `--autostart a:b` only `a:b` arrives.
  void set_launch_urls(std::vector<std::string> urls) { launch_urls_ = std::move(urls); }
  // Takes the URIs of GApplication's open signal, which also brings in the links of a second
  // launch.
  void deliver_urls(std::vector<std::string> urls);

  platform::Result<platform::WindowRef> build_window(
      platform::WindowAttributes attributes) override;
  platform::WindowRef find_window(std::string_view label) override;
  bool on_main_thread() const override;
  platform::Result<> run_on_main_thread(std::function<void()> task) override;
  platform::Result<> spawn_detached(std::string_view name, std::function<void()> task) override;
  void sleep_for(std::chrono::milliseconds duration) override;
  std::chrono::system_clock::time_point now() override;
  void exit(int status) override;
  void restart() override;
  void activate() override;
  platform::Result<std::filesystem::path> app_data_dir() override;
  platform::Result<std::filesystem::path> executable_path() override;
  std::vector<std::string> preferred_languages() override;
  std::vector<std::string> arguments() override;
  platform::Result<std::pair<double, double>> pointer_position() override;
  platform::Result<platform::Display> primary_display() override;
  platform::Result<std::optional<platform::Display>> display_at(
      platform::LogicalPosition point) override;
  platform::Result<> open_external(std::string_view url) override;
  platform::Result<std::vector<std::string>> launch_urls() override;
  void on_deep_link_event(std::function<void(std::string_view)> handler) override;
  platform::Result<> register_shortcut(const platform::Shortcut& shortcut,
                                       platform::ShortcutHandler handler,
                                       platform::ShortcutLostHandler lost) override;
  platform::Result<platform::MenuItems> build_tray(platform::TraySettings settings) override;
  platform::Result<platform::MenuItems> set_app_menu(std::vector<platform::MenuEntry> menu,
                                                     platform::AboutInfo about,
                                                     std::string_view host_label) override;
  platform::Result<std::size_t> show_alert(const platform::AlertRequest& request) override;
  std::shared_ptr<platform::LoginItemFacility> login_items() override;

 private:
  void watch(WebWindow& window);
  WebWindow* window_of_same_origin(const platform::WindowPage& page) const;
  void schedule_first_load(const std::shared_ptr<WebWindow>& window, WebWindow* related);
  void load_pages_waiting_for(const std::string& label);
  void forget(const std::string& label);
  NewWindowOpener new_window_opener();
  void open_page_window(WebKitWebView* requester, const std::string& uri, const PageRules& rules);
  void forget_page_window(OpenedWindow& window);
  std::vector<WebWindow*> shell_windows() const;
  GtkWindow* active_window() const;

  // Keeps the GtkApplication alive after GtkPlatform::run() has dropped its own reference on
  // returning.
  Owned<GtkApplication> application_;
  std::vector<std::string> arguments_;
  std::filesystem::path executable_;
  platform::AppHandlers handlers_;
  std::thread::id main_thread_;
  std::atomic<bool> loop_gone_ = false;
  // Becomes the result of run_primary(); 0 stands unless another status is stored.
  std::atomic<int> exit_status_ = 0;
  WebContext web_context_;
#ifdef VELARTO_TEST_TRUST
  // Present only with the macro defined, which changes the class layout: every source that
  // includes this header must be built with the same setting.
  TestTrust test_trust_;
#endif
  GlobalKeys keys_;
  PortalShortcuts portal_shortcuts_;
  // Labels are unique keys; std::less<> lets a std::string_view be looked up without building a
  // std::string.
  std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;
  // The windows pages opened: unlabelled, so the core's look-up by label never finds them.
  std::vector<std::unique_ptr<OpenedWindow>> page_windows_;
  // Labels of the windows whose first page waits for the first page of the window labelled by
  // the key.
  std::map<std::string, std::vector<std::string>, std::less<>> waiting_for_;
  std::vector<std::string> launch_urls_;
  // Empty until a handler is stored; calling an empty std::function throws, so it has to be tested
  // first.
  std::function<void(std::string_view)> deep_link_handler_;
  AppMenus menus_;
};

}  // namespace velarto::gtk
