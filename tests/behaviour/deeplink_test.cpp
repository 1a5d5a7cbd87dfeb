// Deep links into the running shell: which window a sign-in or integration callback reaches and
// how it is brought forward, the links given at launch, the new-URL event with every kind of bad
// payload, and payloads far larger than any real one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "deeplink/deeplink.h"
#include "support/shell_fixture.h"
#include "windows/quick_composer.h"

namespace velarto::testing {
namespace {

using Log = std::vector<std::string>;

// An unparsable text is recorded as a non-fatal failure naming it, and the empty Url returned
// instead lets the test run on without reading a missing value.
url::Url parsed(std::string_view text) {
  auto link = url::parse(text);
  EXPECT_TRUE(link) << text;
  return link.value_or(url::Url{});
}

// The query is pasted in as given, with no encoding, so callers pass it in the form a link
// carries; a '#' in it starts a fragment, which one of the eight-megabyte cases relies on.
std::string sign_in(std::string_view query) {
  return "velarto://auth-callback?" + std::string(query);
}

// The JSON text of an array of strings (none here needs escaping).
std::string json_array(const std::vector<std::string>& texts) {
  std::string json = "[";
  // A size above 1 means something already follows the opening bracket, so a comma is due. {"a",
  // "b"} gives ["a","b"], and an empty first text still counts because its two quotes were added.
  for (const auto& text : texts) json += (json.size() > 1 ? ",\"" : "\"") + text + "\"";
  return json + "]";
}

class DeepLinkTest : public ShellTest {
 protected:
  // Clearing the log last makes the next assertion see only what the link caused, not the opening
  // of the composer.
  void open_composer() {
    open_quick_composer(app, REQUEST_COMPOSER_PATH, "Create a request", is_request_composer_url);
    app.clear_log();
  }
  // Picks the navigations out of the log without emptying it, so a test that fires several events
  // has to clear the log after each one that navigates, or the old entry is counted again.
  Log navigations() const { return app.entries("navigate"); }
};

TEST_F(DeepLinkTest, ASignInLinkActivatesTheShellThenShowsAndNavigatesItsWindow) {
  start_in_background();
  EXPECT_TRUE(route_deep_link(app, parsed(sign_in("code=abc"))));

  // The whole log is compared, so both the order and the absence of other calls are checked: the
  // window is brought forward before it is navigated.
  EXPECT_EQ(app.take_log(), (Log{"activate", "show main", "unminimize main", "focus main",
                                 "navigate main " + service("/auth/callback?code=abc")}));
  EXPECT_TRUE(app.existing_window("main").visible());
}

TEST_F(DeepLinkTest, WindowQuickReachesTheComposerOnlyWhileItExists) {
  start_in_background();
  const std::string link = sign_in("code=abc&window=quick&next=/me/tasks");
  // The window parameter only selects the window and is dropped from the target, while next is
  // carried over percent-encoded: /me/tasks becomes %2Fme%2Ftasks.
  const std::string target = service("/auth/callback?code=abc&next=%2Fme%2Ftasks");

  open_composer();
  EXPECT_TRUE(route_deep_link(app, parsed(link)));
  EXPECT_EQ(app.take_log(), (Log{"activate", "show quick", "unminimize quick", "focus quick",
                                 "navigate quick " + target}));

  // The rest makes sense only once the composer is gone, hence ASSERT. The same link then falls
  // back to the main window with an unchanged target.
  ASSERT_TRUE(app.existing_window("quick").destroy());
  app.clear_log();
  EXPECT_TRUE(route_deep_link(app, parsed(link)));
  EXPECT_EQ(navigations(), Log{"navigate main " + target});
}

TEST_F(DeepLinkTest, WhileTheSplashIsUpTheHiddenMainWindowIsNavigatedBehindIt) {
  start_with_splash();
  EXPECT_TRUE(route_deep_link(app, parsed(sign_in("code=abc"))));

  // The two roles split here: the splash is the window brought forward, while the navigation still
  // goes to main, which has to stay hidden.
  EXPECT_EQ(app.take_log(), (Log{"activate", "show splash", "unminimize splash", "focus splash",
                                 "navigate main " + service("/auth/callback?code=abc")}));
  EXPECT_FALSE(app.existing_window("main").visible());
}

TEST_F(DeepLinkTest, AnIntegrationLinkOpensItsPageInTheMainWindowEvenWhenTheComposerIsUp) {
  start_in_background();
  open_composer();
  EXPECT_TRUE(route_deep_link(
      app, parsed("velarto://integration-callback?code=c1&state=s1&provider=slack")));

  // The query is rebuilt rather than copied: desktop=1 is added, state comes before code although
  // the link has them the other way round, and the provider moves into the path.
  const std::string target = service("/api/integrations/slack/callback?desktop=1&state=s1&code=c1");
  // Unlike a sign-in link, an integration link navigates first and brings the window forward
  // afterwards.
  EXPECT_EQ(app.take_log(), (Log{"activate", "navigate main " + target, "show main",
                                 "unminimize main", "focus main"}));
}

TEST_F(DeepLinkTest, ARefusedLinkTouchesNoWindowAndSaysNothing) {
  start_with_splash();
  // All four parse as URLs, so the refusal comes from the routing itself: an error beside the
  // code, a provider that is not accepted, an unknown host and a foreign scheme.
  for (const char* text : {"velarto://auth-callback?code=abc&error=x",
                           "velarto://integration-callback?provider=github&state=s&code=c",
                           "velarto://other?code=abc", "https://example.org/?code=abc"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(route_deep_link(app, parsed(text))); }), "");
    EXPECT_EQ(app.take_log(), Log{});
  }
}

TEST_F(DeepLinkTest, WithNoWindowToReachTheLinkIsReportedAndCountsAsHandled) {
  start_in_background();
  // The composer was never opened, so with main destroyed neither the requested window nor the
  // fallback exists.
  ASSERT_TRUE(app.existing_window("main").destroy());
  app.clear_log();

  bool handled = false;
  // Comparing the complete message also proves that the code from the link is not printed.
  EXPECT_EQ(stderr_of([&] {
              handled = route_deep_link(app, parsed(sign_in("code=secret-code&window=quick")));
            }),
            "[velarto] window is unavailable for auth callback\n");
  // Handled means the link was recognised as ours, not that it arrived.
  EXPECT_TRUE(handled);
  EXPECT_EQ(app.take_log(), Log{});
}

TEST_F(DeepLinkTest, AFailedNavigationIsReportedWithoutTheCode) {
  start_in_background();
  app.fail_once("navigate main", "web view gone");

  bool handled = false;
  EXPECT_EQ(stderr_of([&] { handled = route_deep_link(app, parsed(sign_in("code=secret-code"))); }),
            "[velarto] failed to navigate auth callback: web view gone\n");
  EXPECT_TRUE(handled);
  // The window was already shown when the navigation failed, and it is not hidden again.
  EXPECT_TRUE(app.existing_window("main").visible());
}

TEST_F(DeepLinkTest, LaunchLinksAreRoutedAfterTheWindowsUpToTheFirstHandledOne) {
  // The first three entries are passed over: no URL, a foreign scheme, and a sign-in link with a
  // state parameter. Routing stops at code=first, so the two links after it are never used. An
  // unparsable entry is merely skipped here, whereas in an event payload it voids the whole array.
  app.set_launch_urls({"not a url", "https://example.org/", sign_in("code=abc&state=x"),
                       sign_in("code=first"), sign_in("code=second"),
                       "velarto://integration-callback?provider=slack&state=s&code=c"});
  ASSERT_EQ(start({"velarto", "--autostart"}), 0);

  const std::string target = "navigate main " + service("/auth/callback?code=first");
  // The launch links are routed once the windows are built and before the handler for later links
  // is registered.
  EXPECT_TRUE(app.logged_in_order(
      {"build notify", "launch_urls", target, "on_deep_link_event", "register_shortcut"}));
  EXPECT_EQ(navigations(), Log{target});
}

TEST_F(DeepLinkTest, AShellThatCannotReadItsLaunchLinksDoesNotStart) {
  // The failure ends the start with status 1, so the steps that follow reading the links must not
  // appear in the log.
  app.fail("launch_urls", "no D-Bus session");
  const std::string errors = stderr_of([&] { EXPECT_EQ(start(), 1); });

  EXPECT_EQ(errors, "[velarto] failed to read launch deep links: no D-Bus session\n");
  EXPECT_FALSE(app.logged("on_deep_link_event"));
  EXPECT_FALSE(app.logged("register_shortcut"));
}

// Links that arrive while the shell runs come as the platform's new-URL event, to the handler
// the setup registered: the links in order up to the first handled one, or nothing at all.
TEST_F(DeepLinkTest, TheEventPayloadMustBeAFlatJsonArrayOfUrls) {
  start_in_background();
  const std::string a = sign_in("code=a");
  const std::string routed_a = "navigate main " + service("/auth/callback?code=a");
  const std::string routed_first = "navigate main " + service("/auth/callback?code=first");
  struct Case {
    std::string payload;
    Log navigations;
  };
  // The rows with an empty list are refused as a whole. For example, [a, "not a url"] navigates
  // nowhere although a alone would be routed, so the array has to be checked to its end before any
  // link in it is acted on. The last row builds its NUL with a count because appending the literal
  // "\0" would add nothing.
  const Case cases[] = {
      {json_array({a}), {routed_a}},
      {json_array({"https://example.org/", a, sign_in("code=b")}), {routed_a}},
      {json_array({sign_in("code=first"), sign_in("code=second")}), {routed_first}},
      {json_array({sign_in("code=abc&state=x"), "mailto:a@b.example", sign_in("code=first")}),
       {routed_first}},
      {json_array({sign_in("code=first"), "not a url"}), {}},
      {R"( [ "velarto:\/\/auth-callback?code=\u0061" ] )", {routed_a}},
      {"[]", {}},
      {"", {}},
      {"[", {}},
      {json_array({a}).substr(0, json_array({a}).size() - 1), {}},
      {json_array({a}) + " x", {}},
      {json_array({a}) + "[]", {}},
      {json_array({a, "not a url"}), {}},
      {json_array({a, ""}), {}},
      {"[\"" + a + "\",1]", {}},
      {"[\"" + a + "\",null]", {}},
      {"[\"" + a + "\",[\"" + a + "\"]]", {}},
      {"[\"" + a + "\",{}]", {}},
      {"[\"" + a + "\",]", {}},
      {"[[\"" + a + "\"]]", {}},
      {"{\"urls\":[\"" + a + "\"]}", {}},
      {"\"" + a + "\"", {}},
      {"[\"" + a + "\xff\"]", {}},
      {json_array({a}) + std::string(1, '\0'), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(stderr_of([&] { app.fire_deep_link_event(c.payload); }), "");
    EXPECT_EQ(navigations(), c.navigations);
    // Without this, a navigation from one row would show up in the result of the next.
    app.clear_log();
  }
}

// Megabytes of outside input, shaped to make a quadratic walk or an unbounded nesting stack show:
// routed or refused like small payloads, in time for the test.
TEST_F(DeepLinkTest, MegabytePayloadsAreRoutedOrRefusedLikeSmallOnes) {
  start_in_background();
  const std::string routed = "navigate main " + service("/auth/callback?code=last");
  constexpr int COUNT = 200'000;

  std::string many = "[";
  // Each element is five bytes, so the array is about a megabyte. "x:" passes as a URL but is not
  // handled, which makes the routing walk past all 200,000 to reach the last link.
  for (int i = 0; i < COUNT; ++i) many += "\"x:\",";
  app.fire_deep_link_event(many + "\"" + sign_in("code=last") + "\"]");
  EXPECT_EQ(navigations(), Log{routed});
  app.clear_log();

  // The same array with a number at the very end is refused, although the offending element comes
  // after everything else.
  app.fire_deep_link_event(many + "\"" + sign_in("code=last") + "\",0]");
  EXPECT_EQ(navigations(), Log{});

  // Eight million opening brackets: a reader that recursed once per bracket could run out of
  // stack.
  app.fire_deep_link_event(std::string(40 * COUNT, '['));
  EXPECT_EQ(navigations(), Log{});

  std::string query = "code=first";
  // The link with 200,000 window parameters is passed over, so the expected navigation is that of
  // the link after it.
  for (int i = 0; i < COUNT; ++i) query += "&window=main";
  app.fire_deep_link_event(json_array({sign_in(query), sign_in("code=last")}));
  EXPECT_EQ(navigations(), Log{routed});
}

// Eight megabytes in one link, or around or inside the JSON of a small one: the answer a small
// payload of the same shape gets, and nothing on standard error.
TEST_F(DeepLinkTest, EightMegabyteEventsGetTheAnswerOfSmallOnes) {
  start_in_background();
  constexpr std::size_t SIZE = 8 << 20;
  const std::string big(SIZE, 'a');
  const std::string routed_a = "navigate main " + service("/auth/callback?code=a");
  std::string escaped_code;  // "a" written as a JSON escape, 8 MB of them
  // Each escape is six characters, so 8,388,608 / 6 gives 1,398,101 copies, two bytes short of
  // SIZE; the link and the JSON around them make up the rest.
  for (std::size_t i = 0; i < SIZE / 6; ++i) escaped_code += "\\u0061";
  std::string encoded_code;  // "A" percent-encoded
  for (std::size_t i = 0; i < SIZE / 3; ++i) encoded_code += "%41";

  // Payload and expectation are functions so that the multi-megabyte strings are built for one row
  // at a time. They capture by reference, so the strings above must outlive the table.
  struct Case {
    const char* name;
    std::function<std::string()> payload;
    std::function<Log()> navigations;
  };
  const auto none = [] { return Log{}; };
  const Case cases[] = {
      {"a sign-in code of 8 MB", [&] { return json_array({sign_in("code=" + big)}); },
       [&] { return Log{"navigate main " + service("/auth/callback?code=" + big)}; }},
      {"a percent-encoded sign-in code",
       [&] { return json_array({sign_in("code=" + encoded_code)}); },
       [&] {
         // Each three-character %41 arrives as a single A and is not encoded again, so the
         // expected code is a third as long.
         return Log{"navigate main " +
                    service("/auth/callback?code=" + std::string(encoded_code.size() / 3, 'A'))};
       }},
      {"a code written in JSON escapes",
       [&] { return "[\"" + sign_in("code=") + escaped_code + "\"]"; },
       [&] {
         return Log{"navigate main " +
                    service("/auth/callback?code=" + std::string(escaped_code.size() / 6, 'a'))};
       }},
      {"white space around a small link",
       [&] {
         return std::string(SIZE, ' ') + json_array({sign_in("code=a")}) + std::string(SIZE, '\n');
       },
       [&] { return Log{routed_a}; }},
      {"an integration state of 8 MB",
       [&] {
         // A state this long is refused, whereas a sign-in code of the same size is routed.
         return json_array({"velarto://integration-callback?provider=slack&code=c&state=" + big});
       },
       none},
      {"a path of 8 MB", [&] { return json_array({"velarto://auth-callback/" + big + "?code=a"}); },
       none},
      {"a host part of 8 MB", [&] { return json_array({"velarto://" + big + "?code=a"}); }, none},
      {"a fragment of 8 MB", [&] { return json_array({sign_in("code=a#" + big)}); }, none},
      {"a string of 8 MB that is no URL", [&] { return json_array({big}); }, none},
      {"a string of 8 MB that never ends", [&] { return "[\"" + sign_in("code=") + big; }, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string payload = c.payload();
    // Guards the table itself: a row whose payload came out small would prove nothing.
    ASSERT_GE(payload.size(), SIZE);
    EXPECT_EQ(stderr_of([&] { app.fire_deep_link_event(payload); }), "");
    const Log expected = c.navigations();
    const Log got = navigations();
    // EXPECT_EQ would print both lists on failure, megabytes of text, so only the count and the
    // first length are reported.
    EXPECT_TRUE(got == expected) << "navigated " << got.size() << " times, the first "
                                 << (got.empty() ? 0 : got.front().size()) << " bytes long";
    app.clear_log();
  }
}

}  // namespace
}  // namespace velarto::testing
