// Demo and test builds only (VELARTO_TEST_TRUST): the web views trust a server certificate that
// chains to the one extra certificate authority of the build, for its host. Release builds compile
// none of this.
#pragma once

#ifndef VELARTO_TEST_TRUST
#error "test trust is for demo and test builds only"
#endif

#include <webkit2/webkit2.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace velarto::gtk {

// The hosts trusted so far, for the whole application.
class TestTrust {
 public:
  // Trusts `certificate` for the host of `uri` in the view's web context when it chains to the
  // extra authority. Whether it was trusted.
  bool trust_certificate(WebKitWebView* view, const char* uri, GTlsCertificate* certificate);
  // Whether `uri` is https on a host not trusted yet.
  bool host_untrusted(const char* uri) const;

 private:
  std::set<std::string, std::less<>> trusted_hosts_;
};

// One window's part: whether a failed load is loaded again. Only the window's latest navigation is:
// a load that another navigation has replaced is not tried again.
class WindowTestTrust {
 public:
  explicit WindowTestTrust(TestTrust& shared) : shared_(&shared) {}
  void navigation_let_through(std::string_view url) { latest_navigation_ = url; }
  bool reload_after_certificate_error(WebKitWebView* view, const char* uri,
                                      GTlsCertificate* certificate);
  bool reload_after_failure(const GError* error, const char* uri);

 private:
  bool is_latest_navigation(const char* uri) const {
    return uri != nullptr && latest_navigation_ == uri;
  }

  TestTrust* shared_;
  std::string latest_navigation_;
  std::set<std::string, std::less<>> retried_;
};

}  // namespace velarto::gtk
