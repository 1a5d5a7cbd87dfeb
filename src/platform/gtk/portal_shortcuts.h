// Global shortcuts through the XDG desktop portal (org.freedesktop.portal.GlobalShortcuts): the
// way to system-wide keys in a Wayland session, where an X11 key grab only sees the keys typed into
// X11 windows. The desktop binds the shortcuts (it may ask the user first, or choose other keys)
// and reports their presses and releases.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/owned.h"
#include "platform/platform.h"

namespace velarto::gtk {

class PortalShortcuts {
 public:
  PortalShortcuts() = default;
  ~PortalShortcuts();
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  // Whether this session's global keys are the portal's: a Wayland session, the shell running
  // through XWayland included.
  static bool session_needs_portal();

  // Takes the shortcut; the portal is asked once the loop runs, for every shortcut taken until
  // then in one request. Fails only on an accelerator the portal cannot be offered; `lost` hears
  // when the desktop has no shortcut service, refuses the shortcut or ends the session.
  platform::Result<> bind(const platform::Shortcut& shortcut, platform::ShortcutHandler handler,
                          platform::ShortcutLostHandler lost);

 private:
  struct Binding {
    platform::Shortcut shortcut;
    platform::ShortcutHandler handler;
    platform::ShortcutLostHandler lost;
    std::string trigger;
    bool requested = false;
    bool bound = false;
  };
  // A portal request in flight: its Response signal and what to do with the answer.
  struct Request {
    PortalShortcuts* shortcuts = nullptr;
    guint subscription = 0;
    void (PortalShortcuts::*answered)(guint32 response, GVariant* results) = nullptr;
  };

  void schedule_request();
  static gboolean on_idle(gpointer shortcuts);
  void create_session();
  void session_created(guint32 response, GVariant* results);
  void bind_requested();
  void shortcuts_bound(guint32 response, GVariant* results);
  void send_request(const char* method, GVariant* parameters, const std::string& token,
                    void (PortalShortcuts::*answered)(guint32, GVariant*));
  void finish_request(Request* request, guint32 response, GVariant* results);
  void lose(Binding& binding, const std::string& why);
  void lose_all(const std::string& why);
  void key_event(const char* id, platform::KeyState state);
  void listen_to_session();
  std::string next_token();

  static void on_call_done(GObject* bus, GAsyncResult* result, gpointer request);
  static void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer request);
  static void on_key_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* signal, GVariant* parameters, gpointer shortcuts);
  static void on_session_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant*, gpointer shortcuts);

  Owned<GDBusConnection> bus_;
  Owned<GCancellable> cancellable_;
  guint idle_source_ = 0;
  bool session_requested_ = false;
  bool binding_in_flight_ = false;
  std::string session_handle_;
  std::vector<guint> session_subscriptions_;
  std::vector<std::unique_ptr<Request>> requests_;
  std::vector<std::unique_ptr<Binding>> bindings_;
  unsigned int tokens_ = 0;
};

}  // namespace velarto::gtk
