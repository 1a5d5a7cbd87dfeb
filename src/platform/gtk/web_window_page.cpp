// What a shell window's page does: navigations and new windows judged by the window's hooks, page
// loads reported to them, and commands from the page answered.
#include <string>
#include <string_view>
#include <utility>

#include "platform/gtk/page_channel.h"
#include "platform/gtk/web_window.h"

namespace velarto::gtk {

void ShellNavigation::start(std::string href) {
  href_ = std::move(href);
  decided_ = false;
  started_ = false;
  retries_ = 0;
}

bool ShellNavigation::is_it(const char* uri) const {
  if (!href_ || uri == nullptr) return false;
  const auto parsed = parse_view_uri(uri);
  return parsed && parsed->href() == *href_;
}

bool ShellNavigation::holds_off(const char* uri, bool user_activated, bool redirect) const {
  return href_ && !user_activated && !redirect && !is_it(uri);
}

void ShellNavigation::decided(const char* uri, bool proceeds) {
  if (!is_it(uri)) return;
  if (proceeds) {
    decided_ = true;
  } else {
    href_.reset();
  }
}

void ShellNavigation::started(const char* uri) {
  if (decided_ && is_it(uri)) started_ = true;
}

// Once the shell's navigation was decided, the next document to commit is its own (or one the
// user asked for since).
void ShellNavigation::committed() {
  if (decided_) href_.reset();
}

std::optional<std::string> ShellNavigation::retry() {
  if (retries_ == MAX_RETRIES) {
    href_.reset();
    return std::nullopt;
  }
  ++retries_;
  decided_ = false;
  started_ = false;
  return href_;
}

std::optional<std::string> ShellNavigation::retry_after_page() {
  if (!href_ || !decided_ || started_) return std::nullopt;
  return retry();
}

std::optional<std::string> ShellNavigation::retry_after_failure(const char* uri, bool cancelled) {
  if (!is_it(uri)) return std::nullopt;
  if (!cancelled) {
    href_.reset();
    return std::nullopt;
  }
  // Cancelled before it started: an earlier load of the same page that the shell's latest replaced.
  if (!started_) return std::nullopt;
  return retry();
}

// Demo and test builds try a failed load again only while it is the latest navigation.
void WebWindow::let_through([[maybe_unused]] std::string_view url) {
#ifdef VELARTO_TEST_TRUST
  if (test_trust_) test_trust_->navigation_let_through(url);
#endif
}

// The page stays; an allowed new window opens its page in a window of its own, judged by this
// window's hooks.
void WebWindow::open_new_window(const char* uri, bool user_activated) {
  open_new_window_if_allowed(view_, uri, user_activated,
                             {attributes_.on_navigation, attributes_.on_new_window},
                             new_window_opener_);
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision),
                           self->attributes_.on_navigation);
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    webkit_policy_decision_ignore(decision);
    self->open_new_window(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)),
                          webkit_navigation_action_is_user_gesture(action));
    return TRUE;
  }
  return self->decide_navigation_action(navigation);
}

// A navigation is judged before its request leaves, when nobody can tell yet whether it is for
// the top frame or a sub-frame; the hook hears of it again once its response says which.
gboolean WebWindow::decide_navigation_action(WebKitNavigationPolicyDecision* navigation) {
  auto* decision = WEBKIT_POLICY_DECISION(navigation);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool user_activated = webkit_navigation_action_is_user_gesture(action);
  if (shell_navigation_.holds_off(uri, user_activated,
                                  webkit_navigation_action_is_redirect(action))) {
    webkit_policy_decision_ignore(decision);
    if (const auto again = shell_navigation_.retry_after_page()) {
      webkit_web_view_load_uri(view_, again->c_str());
    }
    return TRUE;
  }
  if (user_activated) shell_navigation_.user_navigated();
  const bool proceeds = navigation_may_start(attributes_.on_navigation, uri, user_activated);
  shell_navigation_.decided(uri, proceeds);
  if (proceeds) {
    let_through(uri != nullptr ? uri : "");
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  return workaround::judge_window_open(action, [self, action](const char* uri) {
    self->open_new_window(uri, webkit_navigation_action_is_user_gesture(action));
  });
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
    self->shell_navigation_.started(webkit_web_view_get_uri(view));
    report(platform::PageLoad::Started);
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    self->shell_navigation_.committed();
  } else if (event == WEBKIT_LOAD_FINISHED) {
    // Also after a failed load.
    if (self->load_mark_.finished_is_page()) report(platform::PageLoad::Finished);
    if (!self->first_load_done_) {
      self->first_load_done_ = true;
      if (auto settled = std::exchange(self->first_load_callback_, nullptr)) settled();
    }
  }
}

gboolean WebWindow::on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error,
                                   gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->load_mark_.failed(error);
  const bool cancelled =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  if (const auto again = self->shell_navigation_.retry_after_failure(uri, cancelled)) {
    webkit_web_view_load_uri(view, again->c_str());
    return TRUE;
  }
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
  const auto sent = read_channel_message(message);
  if (!sent) {
    webkit_script_message_reply_return_error_message(reply, "invalid command message");
    return;
  }
  const platform::PageMessageAnswer answer =
      page_message_handler_({attributes_.label, sent->page_url, sent->json});
  if (!answer.ok) {
    webkit_script_message_reply_return_error_message(reply, answer.value.c_str());
    return;
  }
  auto result =
      adopt(jsc_value_new_from_json(jsc_value_get_context(message), answer.value.c_str()));
  webkit_script_message_reply_return_value(reply, result.get());
}

}  // namespace velarto::gtk
