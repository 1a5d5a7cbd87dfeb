// The navigation policy as the windows apply it: what a navigation or new-window request in a
// window does, what is handed to the desktop's handler, and where the window stays.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/build_config.h"
#include "navigation/navigation.h"
#include "support/shell_fixture.h"

namespace velarto::testing {
namespace {

using platform::NavigationVerdict;
using platform::NewWindowVerdict;

std::vector<std::string> opened(std::optional<std::string> url) {
  if (!url) return {};
  return {"open_external " + *url};
}

class NavigationTest : public ShellTest {
 protected:
  void SetUp() override { start_in_background(); }
};

TEST_F(NavigationTest, MainWindowNavigationsProceedStopOrGoToTheDesktop) {
  const std::string github_authorize =
      "https://" + std::string(config::GITHUB_AUTHORIZATION_HOST) +
      "/login/oauth/authorize?client_id=abc&redirect_uri=" +
      url::form_urlencode("https://proj." + std::string(config::SUPABASE_PROJECT_SUFFIX) +
                          "/auth/v1/callback");
  struct Case {
    std::string url;
    NavigationVerdict verdict;
    std::optional<std::string> opened;
  };
  const Case cases[] = {
      {"mailto:someone@example.org", NavigationVerdict::Cancel, "mailto:someone@example.org"},
      {"tel:+81312345678", NavigationVerdict::Cancel, "tel:+81312345678"},
      {"https://example.org/article", NavigationVerdict::Proceed, std::nullopt},
      {"http://example.org/", NavigationVerdict::Proceed, std::nullopt},
      {service("/me/tasks"), NavigationVerdict::Proceed, std::nullopt},
      {"velarto://auth-callback?code=abc", NavigationVerdict::Cancel, std::nullopt},
      {"slack://open", NavigationVerdict::Cancel, std::nullopt},
      {"data:text/html,hello", NavigationVerdict::Cancel, std::nullopt},
      {"blob:" + service("/0f0e-11"), NavigationVerdict::Cancel, std::nullopt},
      {"about:blank", NavigationVerdict::Cancel, std::nullopt},
      {service("/auth/desktop-oauth?url=") + url::form_urlencode(github_authorize),
       NavigationVerdict::Cancel, github_authorize},
      {service("/auth/desktop-oauth?url=https%3A%2F%2Fexample.org%2F"), NavigationVerdict::Cancel,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    app.existing_window("main").set_current_url(service("/me"));
    app.clear_log();

    EXPECT_EQ(app.fire_navigation("main", c.url), c.verdict);
    EXPECT_EQ(app.take_log(), opened(c.opened));
    EXPECT_EQ(app.existing_window("main").current_url(),
              c.verdict == NavigationVerdict::Proceed ? c.url : service("/me"));
  }
}

TEST_F(NavigationTest, AHandlerThatCannotStartIsReported) {
  app.fail("open_external", "no handler for mailto");
  NavigationVerdict verdict = NavigationVerdict::Proceed;
  EXPECT_EQ(stderr_of([&] { verdict = app.fire_navigation("main", "mailto:a@example.org"); }),
            "[velarto] failed to open external URL: no handler for mailto\n");
  EXPECT_EQ(verdict, NavigationVerdict::Cancel);
}

TEST_F(NavigationTest, OnlyWebMailAndTelephoneUrlsReachTheDesktopHandler) {
  struct Case {
    const char* url;
    std::optional<std::string> opened;
  };
  const Case cases[] = {
      {"https://example.org/a?b=c#d", "https://example.org/a?b=c#d"},
      {"HTTP://Example.ORG/", "http://example.org/"},
      {"mailto:a@example.org?subject=Hi%20there", "mailto:a@example.org?subject=Hi%20there"},
      {"tel:+1-555-0100", "tel:+1-555-0100"},
      {"ftp://example.org/file", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"velarto://auth-callback", std::nullopt},
      {"data:,x", std::nullopt},
      {"httpx://example.org/", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto url = url::parse(c.url);
    ASSERT_TRUE(url);
    open_external_url(app, *url);
    EXPECT_EQ(app.take_log(), opened(c.opened));
  }
}

struct NewWindowCase {
  std::string url;
  NewWindowVerdict verdict;
  std::optional<std::string> opened;
};

TEST_F(NavigationTest, MainWindowAllowsNewWindowsForTheServiceAndItsSubdomains) {
  const NewWindowCase cases[] = {
      {service("/me/tasks"), NewWindowVerdict::Allow, std::nullopt},
      {service_subdomain("docs", "/guide"), NewWindowVerdict::Allow, std::nullopt},
      {"https://example.org/", NewWindowVerdict::Deny, "https://example.org/"},
      {"http://" + service_domain() + "/me", NewWindowVerdict::Deny,
       "http://" + service_domain() + "/me"},
      {"mailto:a@example.org", NewWindowVerdict::Deny, "mailto:a@example.org"},
      {"ftp://files.example.org/a", NewWindowVerdict::Deny, std::nullopt},
      {"javascript:alert(1)", NewWindowVerdict::Deny, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(app.fire_new_window("main", c.url), c.verdict);
    EXPECT_EQ(app.take_log(), opened(c.opened));
  }
}

// The rule of the quick capture popup and the quick composer.
TEST_F(NavigationTest, SameOriginRuleAllowsOnlyTheExactServiceOrigin) {
  const NewWindowCase cases[] = {
      {service("/desktop/help"), NewWindowVerdict::Allow, std::nullopt},
      {"https://" + service_domain() + ":443/x", NewWindowVerdict::Allow, std::nullopt},
      {service_subdomain("docs", "/guide"), NewWindowVerdict::Deny,
       service_subdomain("docs", "/guide")},
      {"https://example.org/", NewWindowVerdict::Deny, "https://example.org/"},
      {"ftp://files.example.org/a", NewWindowVerdict::Deny, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(app.fire_new_window("capture", c.url), c.verdict);
    EXPECT_EQ(app.take_log(), opened(c.opened));
  }
}

// The rule of the task preview and notification popups.
TEST_F(NavigationTest, DenyRuleDeniesEvenServicePagesAndOpensNothing) {
  for (const std::string& url : {service("/me"), std::string("https://example.org/")}) {
    EXPECT_EQ(app.fire_new_window("preview", url), NewWindowVerdict::Deny);
  }
  EXPECT_EQ(app.take_log(), std::vector<std::string>{});
}

}  // namespace
}  // namespace velarto::testing
