// Service URLs, the two membership tests every window rule rests on, and the bridge script the
// service pages read their window from.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "../support/service_urls.h"
#include "config/build_config.h"
#include "service/service.h"

namespace velarto::testing {
namespace {

// The expected addresses come from the test support helper service(), while service_url() is the
// function under test. The row "/a b" shows that the result is parsed and normalised rather than
// plainly concatenated: the space comes back as "%20".
TEST(ServiceUrl, AppendsThePathToTheOriginAndParsesIt) {
  struct Case {
    const char* path;
    std::string href;
  };
  const Case cases[] = {
      {"/me", service("/me")},
      {"/me/tasks?new=1", service("/me/tasks?new=1")},
      {"/me?new=1&intent=request", service("/me?new=1&intent=request")},
      {"/", service("/")},
      {"/a b", service("/a%20b")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const url::Url url = service_url(c.path);
    EXPECT_EQ(url.href(), c.href);
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.hostname(), service_domain());
  }
  EXPECT_EQ(service_url("/me/tasks?new=1").query(), "new=1");
  // An address without a question mark has no query at all, which is nullopt and not an empty
  // string.
  EXPECT_EQ(service_url("/me").query(), std::nullopt);
}

// A service URL needs https and the service host or a name under it, on whatever port; a service
// origin also needs the exact host and the default port. So ":443" passes both, ":8443" passes
// just the first, and "evil" put straight before the domain passes neither, because the suffix
// must start at a dot with a label before it.
TEST(ServiceMembership, ServiceUrlTakesSubdomainsAndServiceOriginOnlyTheExactOrigin) {
  std::string upper = service_domain();
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string url;
    bool service_url;
    bool service_origin;
  };
  const Case cases[] = {
      {service("/"), true, true},
      {service("/me/tasks?id=1#top"), true, true},
      {"https://" + upper + "/me", true, true},
      {"https://" + service_domain() + ":443/", true, true},
      {"https://" + service_domain() + ":8443/", true, false},
      {service_subdomain("x", "/"), true, false},
      {service_subdomain("auth", "/callback"), true, false},
      {service_subdomain("a.b", "/"), true, false},
      {"https://." + service_domain() + "/", false, false},
      {"https://evil" + service_domain() + "/", false, false},
      {"https://" + service_domain() + ".evil.example/", false, false},
      {"https://" + service_domain() + "x/", false, false},
      {"http://" + service_domain() + "/", false, false},
      {"http://www." + service_domain() + "/", false, false},
      {"wss://" + service_domain() + "/", false, false},
      {"mailto:someone@" + service_domain(), false, false},
      {"tel:+15550100", false, false},
      {"data:text/html,x", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto url = url::parse(c.url);
    // Even the refused rows must parse, so a false answer below comes from the membership
    // functions and not from a malformed address.
    ASSERT_TRUE(url);
    EXPECT_EQ(is_service_url(*url), c.service_url);
    EXPECT_EQ(is_service_origin(*url), c.service_origin);
  }
}

TEST(DesktopBridgeScript, IsTheTwentyLineTemplateWithOriginAndLabel) {
  const std::string origin(config::SERVICE_ORIGIN_TEXT);
  for (const char* label : {"main", "quick", "capture"}) {
    SCOPED_TRACE(label);
    const std::string expected =
        "if (window.location.origin === \"" + origin +
        "\") {\n"
        "  Object.defineProperty(window, \"__VELARTO_DESKTOP__\", {\n"
        "    value: true,\n"
        "    configurable: false,\n"
        "    enumerable: false,\n"
        "    writable: false\n"
        "  });\n"
        "  Object.defineProperty(window, \"__VELARTO_DESKTOP_WINDOW__\", {\n"
        "    value: \"" +
        std::string(label) +
        "\",\n"
        "    configurable: false,\n"
        "    enumerable: false,\n"
        "    writable: false\n"
        "  });\n"
        "  Object.defineProperty(window, "
        "\"__VELARTO_DESKTOP_INTEGRATION_CALLBACK__\", {\n"
        "    value: true,\n"
        "    configurable: false,\n"
        "    enumerable: false,\n"
        "    writable: false\n"
        "  });\n"
        "}";
    // The whole text is compared, so a change in spacing or property flags fails too. With
    // writable and configurable false, page code can neither overwrite nor redefine these
    // properties.
    EXPECT_EQ(desktop_bridge_script(label), expected);
  }
}

}  // namespace
}  // namespace velarto::testing
