/*
 * Checks a server certificate against the build's extra authority and records the hosts that pass,
 * then decides whether a window's failed load is tried again. The host set is shared between
 * windows, while the latest navigation and the retries belong to one window.
 */
#include "platform/gtk/test_trust.h"

#include "config/build_config.h"
#include "platform/gtk/owned.h"
#include "platform/gtk/workarounds.h"

namespace velarto::gtk {

namespace {

OwnedUri parse(const char* uri) {
  return OwnedUri(uri != nullptr ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr);
}

}  // namespace

bool TestTrust::trust_certificate(WebKitWebView* view, const char* uri,
                                  GTlsCertificate* certificate) {
  if (uri == nullptr || certificate == nullptr) return false;
  OwnedError error;
  auto anchor = adopt(g_tls_certificate_new_from_file(
      std::string(config::EXTRA_TRUSTED_CA_FILE).c_str(), error.out()));
  if (!anchor) return false;
  const OwnedUri parsed = parse(uri);
  // The host text belongs to `parsed`, which must outlive it.
  const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
  if (host == nullptr) return false;
  auto identity = adopt(g_network_address_new(host, 443));
  // Zero means that no check failed, neither the chain to the anchor nor the match with the host.
  const bool trusted = g_tls_certificate_verify(certificate, identity.get(), anchor.get()) == 0;
  if (trusted) {
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view),
                                                      certificate, host);
    trusted_hosts_.insert(host);
  }
  return trusted;
}

bool TestTrust::host_untrusted(const char* uri) const {
  const OwnedUri parsed = parse(uri);
  if (!parsed) return false;
  const char* host = g_uri_get_host(parsed.get());
  // Other schemes, a missing host and an unparsable URI all give false.
  return host != nullptr && g_strcmp0(g_uri_get_scheme(parsed.get()), "https") == 0 &&
         !trusted_hosts_.contains(host);
}

bool WindowTestTrust::reload_after_certificate_error(WebKitWebView* view, const char* uri,
                                                     GTlsCertificate* certificate) {
  // The certificate is checked first, so its host is recorded even when a newer navigation means
  // this load is not repeated.
  return shared_->trust_certificate(view, uri, certificate) && is_latest_navigation(uri);
}

bool WindowTestTrust::reload_after_failure(const GError* error, const char* uri) {
  // Tested first, which also keeps a null URI from going further.
  return is_latest_navigation(uri) &&
         workaround::retry_cancelled_first_load(error, uri, shared_->host_untrusted(uri), retried_);
}

}  // namespace velarto::gtk
