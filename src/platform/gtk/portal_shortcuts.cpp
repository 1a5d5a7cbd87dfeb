/*
 * Binds global shortcuts through asynchronous D-Bus calls to the desktop portal. bind queues a
 * binding and an idle callback opens the one session; its answer stores the session handle,
 * subscribes to the key signals and offers the queued bindings. Each portal method is answered
 * twice, by the call's own reply and later by a Response signal, which finish_request routes to
 * the member function kept in the Request. A binding receives keys only after an answer lists its
 * id. Callbacks hold raw pointers to this object and its requests, so the destructor has to detach
 * them.
 */
#include "platform/gtk/portal_shortcuts.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <string_view>

#include "platform/os/key_positions.h"

namespace velarto::gtk {

namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SHORTCUTS_INTERFACE = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* REQUEST_INTERFACE = "org.freedesktop.portal.Request";
constexpr const char* SESSION_INTERFACE = "org.freedesktop.portal.Session";
// The portal's answer to a request: 0 done, 1 the user cancelled, 2 anything else.
constexpr guint32 RESPONSE_DONE = 0;
constexpr guint32 RESPONSE_CANCELLED = 1;
constexpr guint32 RESPONSE_FAILED = 2;

using OwnedVariant = Unique<GVariant, g_variant_unref>;

// The object a request of this connection with this token answers on: the portal derives it from
// the caller's unique name, so the shell listens there before it asks.
std::string request_path(GDBusConnection* bus, const std::string& token) {
  // Colons and dots are not allowed in an object path. A connection named ":1.42" with the token
  // "velarto1" gives a path ending in "/request/1_42/velarto1".
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (sender.starts_with(':')) sender.erase(0, 1);
  std::ranges::replace(sender, '.', '_');
  return std::string(PORTAL_PATH) + "/request/" + sender + "/" + token;
}

// The same text is used to offer a shortcut, to find it in the portal's answer and to match key
// signals, so ids must differ between bindings: id 7 is "7" in all three places.
std::string portal_id(const platform::Shortcut& shortcut) {
  return std::to_string(shortcut.id);
}

std::string refusal(guint32 response) {
  return response == RESPONSE_CANCELLED ? "the desktop's shortcut request was cancelled"
                                        : "the desktop refused the shortcut";
}

}  // namespace

PortalShortcuts::~PortalShortcuts() {
  // The idle source holds a raw pointer to this object and must not fire after it is gone.
  if (idle_source_ != 0) g_source_remove(idle_source_);
  // A cancelled call still reaches on_call_done later, when its Request has been freed; the
  // cancelled error makes that callback return before it touches the pointer.
  if (cancellable_) g_cancellable_cancel(cancellable_.get());
  // Without a bus no request was sent and nothing was subscribed.
  if (!bus_) return;
  for (const auto& request : requests_) {
    g_dbus_connection_signal_unsubscribe(bus_.get(), request->subscription);
  }
  for (const guint subscription : session_subscriptions_) {
    g_dbus_connection_signal_unsubscribe(bus_.get(), subscription);
  }
  // Nobody waits for the reply to Close. The handle is empty when no session was opened or the
  // desktop has already ended it.
  if (!session_handle_.empty()) {
    g_dbus_connection_call(bus_.get(), PORTAL_NAME, session_handle_.c_str(), SESSION_INTERFACE,
                           "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
  }
}

bool PortalShortcuts::session_needs_portal() {
  // Tested before the GDK display, because under XWayland that display is an X11 one and would
  // give the wrong answer for a Wayland session.
  if (g_getenv("WAYLAND_DISPLAY") != nullptr) return true;
#ifdef GDK_WINDOWING_X11
  return !GDK_IS_X11_DISPLAY(gdk_display_get_default());
#else
  return true;
#endif
}

platform::Result<> PortalShortcuts::bind(const platform::Shortcut& shortcut,
                                         platform::ShortcutHandler handler,
                                         platform::ShortcutLostHandler lost) {
  // Translated before anything is stored, so a failing accelerator leaves no binding behind.
  // Success means only that the shortcut is queued; a later refusal goes to `lost`.
  auto trigger = os::shortcut_trigger_of(shortcut.accelerator);
  if (!trigger) return std::unexpected(trigger.error());
  bindings_.push_back(std::make_unique<Binding>(
      Binding{shortcut, std::move(handler), std::move(lost), std::move(*trigger)}));
  schedule_request();
  return {};
}

// Asked from the loop, so that the shortcuts the start takes go out together and an answer never
// arrives within bind.
void PortalShortcuts::schedule_request() {
  // A nonzero id means a callback is already pending, so three binds before the loop runs lead to
  // one callback and one request.
  if (idle_source_ == 0) idle_source_ = g_idle_add(on_idle, this);
}

gboolean PortalShortcuts::on_idle(gpointer shortcuts) {
  auto& self = *static_cast<PortalShortcuts*>(shortcuts);
  // Cleared first because returning G_SOURCE_REMOVE destroys the source: a stale id would block
  // later scheduling and make the destructor remove a source that no longer exists.
  self.idle_source_ = 0;
  if (!self.session_requested_) {
    self.create_session();
  } else {
    // If the session is still being opened this does nothing, and session_created offers the
    // waiting bindings instead.
    self.bind_requested();
  }
  return G_SOURCE_REMOVE;
}

// Every token is new, so requests never share an answer path: the first is "velarto1", the next
// "velarto2".
std::string PortalShortcuts::next_token() {
  return "velarto" + std::to_string(++tokens_);
}

void PortalShortcuts::create_session() {
  session_requested_ = true;
  OwnedError error;
  // The session bus is connected already: the application registered its name on it.
  bus_ = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus_) return lose_all(std::string("no session bus: ") + error.get()->message);
  cancellable_ = adopt(g_cancellable_new());
  const std::string token = next_token();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token",
                        g_variant_new_string(next_token().c_str()));
  send_request("CreateSession", g_variant_new("(a{sv})", &options), token,
               &PortalShortcuts::session_created);
}

void PortalShortcuts::session_created(guint32 response, GVariant* results) {
  // A text in the interface's description, an object path in some portals.
  OwnedVariant handle(g_variant_lookup_value(results, "session_handle", nullptr));
  // The type is checked before the text is read, and the path syntax before it is used, since both
  // the Closed subscription and the "o" in the BindShortcuts parameters need a valid object path.
  if (response != RESPONSE_DONE || !handle ||
      !(g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH)) ||
      !g_variant_is_object_path(g_variant_get_string(handle.get(), nullptr))) {
    return lose_all("the desktop opened no shortcut session");
  }
  // Stored before the next two calls: listen_to_session subscribes on this path, and
  // bind_requested returns at once while it is empty.
  session_handle_ = g_variant_get_string(handle.get(), nullptr);
  listen_to_session();
  bind_requested();
}

void PortalShortcuts::listen_to_session() {
  // These signals come from the portal's common object rather than the session's, so on_key_signal
  // compares the session handle itself. Closed is filtered by the session's own path.
  for (const char* signal : {"Activated", "Deactivated"}) {
    session_subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus_.get(), PORTAL_NAME, SHORTCUTS_INTERFACE, signal, PORTAL_PATH, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_key_signal, this, nullptr));
  }
  session_subscriptions_.push_back(g_dbus_connection_signal_subscribe(
      bus_.get(), PORTAL_NAME, SESSION_INTERFACE, "Closed", session_handle_.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_session_closed, this, nullptr));
}

// Offers every shortcut not offered yet, one request at a time.
void PortalShortcuts::bind_requested() {
  // Returning early loses nothing: the pending answer, for the session or for the earlier request,
  // calls this method again.
  if (session_handle_.empty() || binding_in_flight_) return;
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  bool any = false;
  for (const auto& binding : bindings_) {
    if (binding->requested) continue;
    // Marked when offered, not when bound, so a refused shortcut is not offered again with the
    // next request.
    binding->requested = true;
    any = true;
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description",
                          g_variant_new_string(binding->shortcut.description.c_str()));
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                          g_variant_new_string(binding->trigger.c_str()));
    g_variant_builder_add(&shortcuts, "(sa{sv})", portal_id(binding->shortcut).c_str(),
                          &properties);
  }
  if (!any) {
    // A builder that is not turned into a variant has to be cleared to release its memory. This is
    // also where the cycle between shortcuts_bound and this method ends.
    g_variant_builder_clear(&shortcuts);
    return;
  }
  const std::string token = next_token();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  binding_in_flight_ = true;
  GVariant* parameters =
      g_variant_new("(oa(sa{sv})sa{sv})", session_handle_.c_str(), &shortcuts, "", &options);
  send_request("BindShortcuts", parameters, token, &PortalShortcuts::shortcuts_bound);
}

void PortalShortcuts::shortcuts_bound(guint32 response, GVariant* results) {
  // Must be reset before the bind_requested call at the end, which would otherwise return without
  // offering anything.
  binding_in_flight_ = false;
  std::vector<std::string> bound;
  if (response == RESPONSE_DONE) {
    GVariantIter* shortcuts = nullptr;
    // An answer without a list leaves `bound` empty, so the offered shortcuts still waiting count
    // as not bound.
    if (g_variant_lookup(results, "shortcuts", "a(sa{sv})", &shortcuts)) {
      const char* id = nullptr;
      GVariant* properties = nullptr;
      // "&s" borrows the id from the variant, hence the copy into `bound`, while "@a{sv}" hands
      // over a reference that must be released on each round.
      while (g_variant_iter_next(shortcuts, "(&s@a{sv})", &id, &properties)) {
        bound.emplace_back(id);
        g_variant_unref(properties);
      }
      g_variant_iter_free(shortcuts);
    }
  }
  for (const auto& binding : bindings_) {
    // Bindings added while the request was in flight are left alone. If 1 and 2 were offered, 3
    // came later and the answer lists only 1, then 1 is bound, 2 is lost and 3 goes out with the
    // next request.
    if (!binding->requested || binding->bound || !binding->lost) continue;
    if (std::ranges::find(bound, portal_id(binding->shortcut)) != bound.end()) {
      binding->bound = true;
    } else {
      lose(*binding,
           response == RESPONSE_DONE ? "the desktop did not bind the shortcut" : refusal(response));
    }
  }
  bind_requested();
}

// Calls a portal method that answers through a Request object: subscribes to that object's
// Response first, so that no answer can come before the shell listens. `parameters` is a new
// (floating) variant, which the call takes over.
void PortalShortcuts::send_request(const char* method, GVariant* parameters,
                                   const std::string& token,
                                   void (PortalShortcuts::*answered)(guint32, GVariant*)) {
  // Both callbacks receive the Request's raw address, which stays the same when the unique_ptr
  // moves into requests_.
  auto request = std::make_unique<Request>(Request{this, 0, answered});
  const std::string path = request_path(bus_.get(), token);
  request->subscription = g_dbus_connection_signal_subscribe(
      bus_.get(), PORTAL_NAME, REQUEST_INTERFACE, "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_response, request.get(), nullptr);
  g_dbus_connection_call(bus_.get(), PORTAL_NAME, PORTAL_PATH, SHORTCUTS_INTERFACE, method,
                         parameters, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
                         cancellable_.get(), on_call_done, request.get());
  requests_.push_back(std::move(request));
}

// The call itself failed: no portal, or one without global shortcuts.
void PortalShortcuts::on_call_done(GObject* bus, GAsyncResult* result, gpointer request_data) {
  OwnedError error;
  OwnedVariant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  // A good reply only acknowledges the request; the outcome comes through on_response.
  if (reply) return;
  // Must come before any use of `request_data`: the destructor cancels the calls and frees the
  // requests.
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* request = static_cast<Request*>(request_data);
  // Taken now because finish_request frees the Request. With null results it does not call the
  // answer method, so the in-flight flag is reset here.
  PortalShortcuts& self = *request->shortcuts;
  OwnedText message(g_dbus_error_get_remote_error(error.get()));
  self.finish_request(request, 0, nullptr);
  self.binding_in_flight_ = false;
  self.lose_all(std::string("the desktop offers no global shortcuts (") +
                (message ? message.get() : error.get()->message) + ")");
}

void PortalShortcuts::on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar*, GVariant* parameters, gpointer request_data) {
  auto* request = static_cast<Request*>(request_data);
  // A malformed answer counts as a failure with nothing in it.
  guint32 response = RESPONSE_FAILED;
  GVariant* results = nullptr;
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
  }
  // An empty dictionary stands in for missing results, since null would tell finish_request that
  // the call failed and the answer method would never run.
  OwnedVariant owned_results(results != nullptr ? results
                                                : g_variant_ref_sink(g_variant_new_array(
                                                      G_VARIANT_TYPE("{sv}"), nullptr, 0)));
  request->shortcuts->finish_request(request, response, owned_results.get());
}

// Forgets the request, then hands its answer on (results null: the call failed).
void PortalShortcuts::finish_request(Request* request, guint32 response, GVariant* results) {
  const auto found = std::ranges::find_if(
      requests_, [request](const auto& kept) { return kept.get() == request; });
  if (found == requests_.end()) return;
  g_dbus_connection_signal_unsubscribe(bus_.get(), request->subscription);
  // Copied out because erasing frees the Request. The erase comes before the call, as the answer
  // method may send a new request and so grow requests_, which would invalidate `found`.
  const auto answered = request->answered;
  requests_.erase(found);
  if (results != nullptr) (this->*answered)(response, results);
}

void PortalShortcuts::key_event(const char* id, platform::KeyState state) {
  for (const auto& binding : bindings_) {
    if (binding->bound && portal_id(binding->shortcut) == id) {
      binding->handler(binding->shortcut, state);
      return;
    }
  }
}

void PortalShortcuts::on_key_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* signal, GVariant* parameters, gpointer shortcuts) {
  auto& self = *static_cast<PortalShortcuts*>(shortcuts);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
  const char* session = nullptr;
  const char* id = nullptr;
  g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
  // Key signals for another session are ignored.
  if (self.session_handle_ != session) return;
  // Only Activated and Deactivated are subscribed to this callback, so anything else is a release.
  self.key_event(id, std::string_view(signal) == "Activated" ? platform::KeyState::Pressed
                                                             : platform::KeyState::Released);
}

void PortalShortcuts::on_session_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar*, GVariant*, gpointer shortcuts) {
  auto& self = *static_cast<PortalShortcuts*>(shortcuts);
  // Emptied so that the destructor does not close a session that has already ended.
  self.session_handle_.clear();
  self.lose_all("the desktop ended the shortcut session");
}

// Clearing `bound` stops key events for the binding. The handler is moved out before it is called,
// so a loss reported from within it finds nothing left to call.
void PortalShortcuts::lose(Binding& binding, const std::string& why) {
  binding.bound = false;
  // Each binding's loss is told once.
  if (auto lost = std::exchange(binding.lost, nullptr)) lost(platform::Error{why});
}

void PortalShortcuts::lose_all(const std::string& why) {
  for (const auto& binding : bindings_) lose(*binding, why);
}

}  // namespace velarto::gtk
