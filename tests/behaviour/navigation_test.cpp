// The navigation policy as the windows apply it: what a navigation or new-window request in a
// window does, what is handed to the desktop's handler, and where the window stays.
#include <gtest/gtest.h>

#include <chrono>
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

// Gives the whole log expected of one request: a single hand-over to the desktop, or an empty log
// when no URL is given. Comparing it with take_log() therefore also catches a second launch or any
// other logged action.
std::vector<std::string> opened(std::optional<std::string> url) {
  if (!url) return {};
  return {"open_external " + *url};
}

class NavigationTest : public ShellTest {
 protected:
  void SetUp() override { start_in_background(); }
};

TEST_F(NavigationTest, MainWindowNavigationsProceedStopOrGoToTheDesktop) {
  // The callback is encoded once as a parameter of this URL, and the table encodes the whole URL
  // again as a parameter of the hand-off page. The callback's "://" is thus "%3A%2F%2F" here and
  // "%253A%252F%252F" there. The desktop must receive this text exactly, so the shell has to undo
  // one layer and no more.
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
  // Web pages load in the main window, foreign ones included. Mail and telephone links are stopped
  // and handed over, while the other schemes that are stopped go nowhere. The hand-off page is
  // itself never loaded: its inner URL is opened when it is the GitHub authorization, and
  // example.org in the same place is dropped.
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
      // A document without a response cannot be told from a frame's, and shows nothing.
      {"about:blank", NavigationVerdict::Proceed, std::nullopt},
      {service("/auth/desktop-oauth?url=") + url::form_urlencode(github_authorize),
       NavigationVerdict::Cancel, github_authorize},
      {service("/auth/desktop-oauth?url=https%3A%2F%2Fexample.org%2F"), NavigationVerdict::Cancel,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // A row that proceeds moves the window to its URL, so each row starts again from the same
    // page. The last check of a cancelled row relies on this.
    app.existing_window("main").set_current_url(service("/me"));
    app.clear_log();

    EXPECT_EQ(app.fire_navigation("main", c.url), c.verdict);
    EXPECT_EQ(app.take_log(), opened(c.opened));
    EXPECT_EQ(app.existing_window("main").current_url(),
              c.verdict == NavigationVerdict::Proceed ? c.url : service("/me"));
  }
}

TEST_F(NavigationTest, SubFramesShowTheirOwnDocumentsAndTheTopFrameKeepsItsRules) {
  // The schemes matter here: data and blob documents, used again below by their index, are stopped
  // in a top frame but allowed in a frame inside the page. Adding an entry before them would
  // change what the second loop tests.
  const std::string frames[] = {"about:blank",
                                "about:srcdoc",
                                "data:text/html,<p>editor</p>",
                                "blob:" + service("/0f8fad5b-d9cb-469f-a165-70867728950e"),
                                "https://payments.example.org/widget",
                                service("/frame")};
  // The preview and notify windows refuse other pages in their top frame, yet the payments widget
  // loads in a sub-frame of each. The window's own URL must not follow the frame's.
  for (const char* label : {"main", "capture", "preview", "notify"}) {
    SCOPED_TRACE(label);
    const std::string page = app.existing_window(label).current_url();
    for (const auto& frame : frames) {
      SCOPED_TRACE(frame);
      EXPECT_EQ(app.fire_navigation(label, frame, {.frame = platform::NavigationFrame::Sub}),
                NavigationVerdict::Proceed);
      EXPECT_EQ(app.existing_window(label).current_url(), page);
    }
    // The same documents may not replace the top frame's page.
    for (const std::string& top : {frames[2], frames[3]}) {
      SCOPED_TRACE(top);
      EXPECT_EQ(app.fire_navigation(label, top), NavigationVerdict::Cancel);
    }
    EXPECT_EQ(app.take_log(), std::vector<std::string>{});
  }
}

// Sent by the top frame, the first URL would hide the capture popup. From a sub-frame it is still
// cancelled, so the action URL does not load as a page, but it has no effect.
TEST_F(NavigationTest, ADesktopActionAskedForByASubFrameIsNotTaken) {
  const platform::NavigationFrame sub = platform::NavigationFrame::Sub;
  (void)app.existing_window("capture").show();
  app.clear_log();
  EXPECT_EQ(
      app.fire_navigation("capture", service("/desktop/quick-capture?desktop-capture=created"),
                          {.frame = sub}),
      NavigationVerdict::Cancel);
  EXPECT_EQ(
      app.fire_navigation("preview", service("/desktop/task-preview?desktop-preview=expanded"),
                          {.frame = sub}),
      NavigationVerdict::Cancel);
  EXPECT_EQ(app.fire_navigation("notify", service("/desktop/notify?desktop-notify=dismiss"),
                                {.frame = sub}),
            NavigationVerdict::Cancel);
  EXPECT_EQ(app.take_log(), std::vector<std::string>{});
  EXPECT_TRUE(app.existing_window("capture").visible());
}

TEST_F(NavigationTest, NothingGoesToTheDesktopWithoutTheUsersAct) {
  // The same form of link is handed over in the table test, where the request counts as the user's
  // act. The missing act is thus the only ground for refusing it here.
  const std::string hand_off =
      service("/auth/desktop-oauth?url=") +
      url::form_urlencode("https://" + std::string(config::GITHUB_AUTHORIZATION_HOST) +
                          "/login/oauth/authorize?client_id=attacker&redirect_uri=" +
                          url::form_urlencode("https://proj." +
                                              std::string(config::SUPABASE_PROJECT_SUFFIX) +
                                              "/auth/v1/callback"));
  // This is an https page, but not one the main window loads: even after a click it is cancelled
  // and goes to the desktop, as the end of the test shows.
  const std::string supabase_start = "https://proj." +
                                     std::string(config::SUPABASE_PROJECT_SUFFIX) +
                                     "/auth/v1/authorize?provider=github&redirect_to=" +
                                     url::form_urlencode("velarto://auth-callback");
  for (const std::string& url : {std::string("mailto:victim@example.com?body=hi"),
                                 std::string("tel:+81312345678"), hand_off, supabase_start}) {
    SCOPED_TRACE(url);
    for (const char* label : {"main", "capture"}) {
      EXPECT_EQ(app.fire_navigation(label, url, {.user_activated = false}),
                NavigationVerdict::Cancel);
    }
  }
  for (const std::string& url : {std::string("mailto:victim@example.com"),
                                 std::string("https://example.org/"), supabase_start}) {
    SCOPED_TRACE(url);
    // The last argument says that no user act lies behind the request. With one, the example.org
    // URL would be denied as a window but opened on the desktop.
    EXPECT_EQ(app.fire_new_window("main", url, false), NewWindowVerdict::Deny);
  }
  // One check after both loops is enough, because any launch in any pass would have left an entry.
  EXPECT_EQ(app.take_log(), std::vector<std::string>{});

  // The user's click hands the same link over.
  EXPECT_EQ(app.fire_navigation("main", supabase_start), NavigationVerdict::Cancel);
  // fire_navigation() without options stands for the user's own act in the top frame, so the URL
  // refused above is now launched.
  EXPECT_EQ(app.take_log(), opened(supabase_start));
}

TEST_F(NavigationTest, AWindowLaunchesOtherProgramsAFewTimesASecondAtMost) {
  for (int i = 0; i < 15; ++i)
    (void)app.fire_navigation("main", "tel:+8131234567" + std::to_string(i % 10));
  // Launches beyond the limit are dropped and not queued, so the log of the burst stops at the
  // limit. The capture window can still launch right after it.
  EXPECT_EQ(app.take_log().size(), ExternalLaunchGate::MAX_LAUNCHES_PER_SECOND);
  // Each window has a gate of its own.
  EXPECT_EQ(app.fire_navigation("capture", "mailto:team@example.org"), NavigationVerdict::Cancel);
  EXPECT_EQ(app.take_log(), opened("mailto:team@example.org"));

  // A gate of the test's own is given made-up times, so the exact limits can be checked without
  // waiting.
  ExternalLaunchGate gate;
  const auto start = ExternalLaunchGate::Clock::now();
  for (std::size_t i = 0; i < ExternalLaunchGate::MAX_LAUNCHES_PER_SECOND; ++i) {
    EXPECT_TRUE(gate.admit(true, start + std::chrono::milliseconds(100 * i)));
  }
  // The limit covers the last 1000 ms, not whole clock seconds. At 999 ms the launch made at 0
  // still counts and the gate is full. At 1000 ms it has dropped out, which leaves one place. At
  // 1050 ms that place is taken and the launch made at 100 ms still counts.
  EXPECT_FALSE(gate.admit(true, start + std::chrono::milliseconds(999)));
  EXPECT_TRUE(gate.admit(true, start + std::chrono::milliseconds(1000)));
  EXPECT_FALSE(gate.admit(true, start + std::chrono::milliseconds(1050)));
  // Ten seconds later the gate has room again, so this refusal comes from the missing user act
  // alone.
  EXPECT_FALSE(gate.admit(false, start + std::chrono::seconds(10)));
}

TEST_F(NavigationTest, AHandlerThatCannotStartIsReported) {
  app.fail("open_external", "no handler for mailto");
  // Starting from the opposite value proves that the lambda really ran and set the verdict. The
  // navigation is cancelled even when the launch fails.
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
      // The mail program gets the recipients, subject and body, as written, and nothing else.
      {"mailto:victim@example.com?attach=/home/victim/.ssh/id_rsa&body=hi",
       "mailto:victim@example.com?body=hi"},
      {"mailto:a@example.org?Subject=A+B&CC=b@example.org&X-Attach=f&%61ttach=g&bcc=c@x.org",
       "mailto:a@example.org?Subject=A+B&CC=b@example.org&bcc=c@x.org"},
      {"mailto:?to=a@example.org&attachment=%2Fetc%2Fpasswd&&body=x#frag",
       "mailto:?to=a@example.org&body=x"},
      {"mailto://a@example.org/b?attach=c&body=d#e", "mailto://a@example.org/b?body=d"},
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
    // The URL is dereferenced next, so a failed parse has to end the test here.
    ASSERT_TRUE(url);
    open_external_url(app, *url);
    EXPECT_EQ(app.take_log(), opened(c.opened));
  }
}

// Denying a window and opening its URL outside are separate results: a denied URL may go to the
// desktop or nowhere. An allowed one has no opened value, because the shell then launches nothing.
struct NewWindowCase {
  std::string url;
  NewWindowVerdict verdict;
  std::optional<std::string> opened;
};

TEST_F(NavigationTest, MainWindowAllowsNewWindowsForTheServiceAndItsSubdomains) {
  // Being on the service's host is not enough: over plain http the request is denied as a window
  // and opened outside. Denied ftp and javascript URLs are not passed on, since the desktop
  // handler does not take these schemes.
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
  // Port 443 is the default for https, so naming it leaves the origin unchanged. The docs
  // subdomain, which the main window would allow, is another origin and is opened outside.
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
  // The web URL would be opened outside from the main or capture window; here a denial is the end
  // of it, so the log stays empty for both.
  EXPECT_EQ(app.take_log(), std::vector<std::string>{});
}

}  // namespace
}  // namespace velarto::testing
