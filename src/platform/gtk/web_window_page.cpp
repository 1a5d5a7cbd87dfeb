// What a shell window's page does: navigations and new windows judged by the window's hooks, page
// loads reported to them, and commands from the page answered.
#include <string>
#include <string_view>

#include "platform/gtk/web_window.h"

namespace velarto::gtk {

std::optional<url::Url> parse_view_uri(const char* uri) {
  if (uri == nullptr) return std::nullopt;
  auto parsed = url::parse(uri);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Demo and test builds try a failed load again only while it is the latest navigation.
void WebWindow::let_through([[maybe_unused]] std::string_view url) {
#ifdef VELARTO_TEST_TRUST
  if (test_trust_) test_trust_->navigation_let_through(url);
#endif
}

// One window per label: an allowed new window opens its page in this window.
void WebWindow::open_new_window_here(const char* uri) {
  if (!attributes_.on_new_window) return;
  const auto url = parse_view_uri(uri);
  if (url && attributes_.on_new_window(*url) == platform::NewWindowVerdict::Allow) {
    webkit_web_view_load_uri(view_, uri);
  }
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
    webkit_policy_decision_ignore(decision);
    self->open_new_window_here(uri);
    return TRUE;
  }
  // WebKitGTK 4.1 does not say whether a navigation is for the top frame or an iframe, so every
  // navigation is judged: a top-level navigation is never let through unjudged.
  if (!self->attributes_.on_navigation) {
    self->let_through(url);
    return FALSE;
  }
  const auto parsed = parse_view_uri(uri);
  if (parsed && self->attributes_.on_navigation(*parsed) == platform::NavigationVerdict::Proceed) {
    self->let_through(url);
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  return workaround::judge_window_open(
      action, [self](const char* uri) { self->open_new_window_here(uri); });
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  const auto& on_page_load = self->attributes_.on_page_load;
  const auto report = [&](platform::PageLoad load) {
    if (!on_page_load) return;
    if (const auto url = parse_view_uri(webkit_web_view_get_uri(view))) on_page_load(load, *url);
  };
  if (event == WEBKIT_LOAD_STARTED) {
    self->load_mark_.started();
    report(platform::PageLoad::Started);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (self->load_mark_.finished_is_page()) report(platform::PageLoad::Finished);
  }
}

gboolean WebWindow::on_load_failed([[maybe_unused]] WebKitWebView* view, WebKitLoadEvent,
                                   [[maybe_unused]] gchar* uri, GError* error, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->load_mark_.failed(error);
#ifdef VELARTO_TEST_TRUST
  if (self->test_trust_ && self->test_trust_->reload_after_failure(error, uri)) {
    webkit_web_view_load_uri(view, uri);
  }
#endif
  // No error page: it would load as a page of its own.
  return TRUE;
}

gboolean WebWindow::on_load_failed_with_tls_errors([[maybe_unused]] WebKitWebView* view,
                                                   [[maybe_unused]] gchar* uri,
                                                   [[maybe_unused]] GTlsCertificate* certificate,
                                                   GTlsCertificateFlags, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->load_mark_.certificate_failed();
#ifdef VELARTO_TEST_TRUST
  if (self->test_trust_ &&
      self->test_trust_->reload_after_certificate_error(view, uri, certificate)) {
    webkit_web_view_load_uri(view, uri);
  }
#endif
  return TRUE;
}

gboolean WebWindow::on_page_command(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer data) {
  static_cast<WebWindow*>(data)->answer_page_message(message, reply);
  return TRUE;
}

// The core answers; the page's promise settles with its answer.
void WebWindow::answer_page_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  if (!page_message_handler_) {
    webkit_script_message_reply_return_error_message(reply, "no command handler");
    return;
  }
  const char* uri = webkit_web_view_get_uri(view_);
  const OwnedText json(jsc_value_to_json(message, 0));
  const platform::PageMessageAnswer answer =
      page_message_handler_({attributes_.label, uri != nullptr ? uri : "",
                             json ? std::string_view(json.get()) : std::string_view()});
  if (!answer.ok) {
    webkit_script_message_reply_return_error_message(reply, answer.value.c_str());
    return;
  }
  auto result =
      adopt(jsc_value_new_from_json(jsc_value_get_context(message), answer.value.c_str()));
  webkit_script_message_reply_return_value(reply, result.get());
}

}  // namespace velarto::gtk
