// The main window: its attributes, bringing it (or the splash) to the front, sending it home, and
// opening a target in it, each with the failures it reports and those it ignores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/service.h"
#include "support/shell_fixture.h"
#include "windows/main_window.h"

namespace velarto::testing {
namespace {

using Log = std::vector<std::string>;

// A text that does not parse records a failure and yields an empty Url, so the calling test still
// runs on to its own checks. ASSERT_TRUE cannot be used here, because it returns no value from a
// function that must return one.
url::Url parsed(std::string_view text) {
  auto url = url::parse(text);
  EXPECT_TRUE(url) << text;
  return url.value_or(url::Url{});
}

class MainWindowTest : public ShellTest {
 protected:
  TestWindow& main() { return app.existing_window("main"); }

  // The main window gone, as after the platform destroyed it.
  void remove_main() {
    // An ASSERT in a helper returns from the helper alone, so after a failure here the test itself
    // goes on. The log is emptied so that later checks of the whole log see just the call under
    // test.
    ASSERT_TRUE(main().destroy());
    app.clear_log();
  }
};

TEST_F(MainWindowTest, IsBuiltWithItsFixedAttributes) {
  start_in_background();
  const platform::WindowAttributes& a = main().attributes();
  EXPECT_EQ(a.page.kind, platform::WindowPage::Kind::External);
  EXPECT_EQ(a.page.location, service("/me"));
  EXPECT_EQ(a.init_script, desktop_bridge_script("main"));
  EXPECT_EQ(a.title, "velarto");
  EXPECT_EQ(a.inner_size, (platform::LogicalSize{1280, 800}));
  EXPECT_EQ(a.min_inner_size, (platform::LogicalSize{480, 480}));
  EXPECT_TRUE(a.resizable && a.minimizable && a.maximizable && a.closable && a.decorations);
  EXPECT_TRUE(a.centered && a.fit_work_area && a.focus_on_show);
  EXPECT_FALSE(a.transparent || a.always_on_top || a.visible_on_all_workspaces || a.skip_taskbar);
  EXPECT_FALSE(a.backdrop);
}

TEST_F(MainWindowTest, WhileTheSplashIsUpOnlyTheSplashComesForward) {
  start_with_splash();
  main().set_current_url("https://example.org/");
  // Main stands on a foreign page, yet return_home makes no difference: neither pass reads its URL
  // or navigates it. take_log() also empties the log, so the second pass again expects three
  // entries and not six.
  for (bool return_home : {false, true}) {
    show_main_window(app, return_home);
    EXPECT_EQ(app.take_log(), (Log{"show splash", "unminimize splash", "focus splash"}));
  }
  EXPECT_FALSE(main().visible());
}

TEST_F(MainWindowTest, AMissingMainWindowIsBuiltVisibleOnItsHomePage) {
  start_in_background();
  remove_main();
  show_main_window(app, true);

  // One entry is the whole log: a window built visible is not shown, unminimised or focused
  // afterwards, and it needs no navigation because it starts on the home page.
  EXPECT_EQ(app.take_log(), Log{"build main visible=1"});
  EXPECT_TRUE(main().visible());
  EXPECT_EQ(main().current_url(), service("/me"));
}

TEST_F(MainWindowTest, AFailedRebuildIsReportedAndTriedAgainNextTime) {
  start_in_background();
  remove_main();
  // Just the first build fails. The null check below confirms that the failure leaves no window
  // behind, so the second call finds main still missing and builds it.
  app.fail_once("build main", "out of memory");

  EXPECT_EQ(stderr_of([&] { show_main_window(app, false); }),
            "[velarto] failed to build main window: out of memory\n");
  EXPECT_EQ(app.window("main"), nullptr);

  show_main_window(app, false);
  EXPECT_NE(app.window("main"), nullptr);
}

TEST_F(MainWindowTest, ReturnHomeSendsBackOnlyAWindowThatLeftTheService) {
  start_in_background();
  struct Case {
    std::string url;
    bool return_home;
    bool sent_home;
  };
  // A page counts as the service's by scheme and host. Plain http fails on the scheme; "evil"
  // joined to the domain without a dot is no subdomain; the domain followed by ".example.org" is
  // another host. A real subdomain, another path and port 8443 stay where they are.
  const Case cases[] = {
      {"https://example.org/article", true, true},
      {"https://example.org/article", false, false},
      {"http://" + service_domain() + "/me", true, true},
      {"https://evil" + service_domain() + "/", true, true},
      {"https://" + service_domain() + ".example.org/", true, true},
      {service_subdomain("auth", "/signed-in"), true, false},
      {service("/me/tasks?id=7"), true, false},
      {"https://" + service_domain() + ":8443/me", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + (c.return_home ? " return_home" : ""));
    main().set_current_url(c.url);
    app.clear_log();

    show_main_window(app, c.return_home);

    // The URL is read before the window is shown and the way home is taken last, so a row sent
    // home logs url, show, unminimize, focus, navigate. Without return_home the URL is not even
    // read.
    Log expected = {"show main", "unminimize main", "focus main"};
    if (c.return_home) expected.insert(expected.begin(), "url main");
    if (c.sent_home) expected.push_back("navigate main " + service("/me"));
    EXPECT_EQ(app.take_log(), expected);
    EXPECT_EQ(main().current_url(), c.sent_home ? service("/me") : c.url);
  }
}

TEST_F(MainWindowTest, AnUnreadableUrlLeavesTheWindowWhereItIs) {
  start_in_background();
  main().set_current_url("https://example.org/");
  // Without this failure the foreign page would be sent home, as in the table above. An unread URL
  // means no navigation and, unlike a failed navigation, no message.
  app.fail_once("url main", "web view busy");

  EXPECT_EQ(stderr_of([&] { show_main_window(app, true); }), "");
  EXPECT_FALSE(app.logged("navigate"));
  EXPECT_TRUE(main().visible());
}

TEST_F(MainWindowTest, AFailedReturnHomeIsReportedAndTheWindowStaysShown) {
  start_in_background();
  main().set_current_url("https://example.org/");
  app.fail_once("navigate main", "offline");

  EXPECT_EQ(stderr_of([&] { show_main_window(app, true); }),
            "[velarto] failed to restore main window: offline\n");
  EXPECT_TRUE(main().visible());
  EXPECT_EQ(main().current_url(), "https://example.org/");
}

TEST_F(MainWindowTest, EachShowStepFailsAloneAndSilently) {
  start_in_background();
  for (const char* failing : {"show main", "unminimize main", "focus main"}) {
    SCOPED_TRACE(failing);
    // The pass before sent the window home and may have unminimised it, so both states are set
    // again. On a service page the final navigation would not happen and the expected log would
    // not match.
    main().set_current_url("https://example.org/");
    main().set_minimized(true);
    app.clear_log();
    app.fail_once(failing, "refused");

    EXPECT_EQ(stderr_of([&] { show_main_window(app, true); }), "");
    // The failing step is logged too, and the steps after it still run, so the log is the same
    // whichever one fails.
    EXPECT_EQ(app.take_log(), (Log{"url main", "show main", "unminimize main", "focus main",
                                   "navigate main " + service("/me")}));
  }
}

TEST_F(MainWindowTest, AShowUnminimisesAMinimisedWindow) {
  start_in_background();
  main().set_minimized(true);
  show_main_window(app, false);
  EXPECT_TRUE(main().visible());
  EXPECT_FALSE(main().minimized());
  EXPECT_TRUE(main().focused());
}

TEST_F(MainWindowTest, OpenActivatesNavigatesThenShows) {
  start_in_background();
  const std::string target = service("/me/tasks/42");
  open_in_main_window(app, parsed(target));

  // Here the navigation comes before the show, the reverse of a return home, and main's current
  // URL is not read first.
  EXPECT_EQ(app.take_log(), (Log{"activate", "navigate main " + target, "show main",
                                 "unminimize main", "focus main"}));
  EXPECT_EQ(main().current_url(), target);
}

TEST_F(MainWindowTest, OpenBuildsAMissingMainWindowAndThenNavigatesIt) {
  start_in_background();
  remove_main();
  const std::string target = service("/requests/9");
  open_in_main_window(app, parsed(target));

  // The rebuilt window would start on its home page, so it is still navigated to the target, then
  // goes through the usual show steps although it was built visible.
  EXPECT_EQ(app.take_log(), (Log{"activate", "build main visible=1", "navigate main " + target,
                                 "show main", "unminimize main", "focus main"}));
}

TEST_F(MainWindowTest, OpenStopsWhenTheMainWindowCannotBeBuilt) {
  start_in_background();
  remove_main();
  app.fail_once("build main", "out of memory");

  EXPECT_EQ(stderr_of([&] { open_in_main_window(app, parsed(service("/me"))); }),
            "[velarto] failed to build main window: out of memory\n");
  EXPECT_EQ(app.take_log(), (Log{"activate", "build main visible=1"}));
}

TEST_F(MainWindowTest, AFailedOpenIsReportedAndTheWindowIsStillShown) {
  start_in_background();
  app.fail_once("navigate main", "offline");

  EXPECT_EQ(stderr_of([&] { open_in_main_window(app, parsed(service("/me/tasks/1"))); }),
            "[velarto] failed to open in main window: offline\n");
  EXPECT_TRUE(app.logged_in_order({"navigate main", "show main", "unminimize main", "focus main"}));
  EXPECT_TRUE(main().visible());
  EXPECT_EQ(main().current_url(), service("/me"));
}

TEST_F(MainWindowTest, OpenShowsTheMainWindowEvenWhileTheSplashIsUp) {
  start_with_splash();
  const std::string target = service("/me/tasks/5");
  open_in_main_window(app, parsed(target));

  // In this state show_main_window() would bring the splash forward instead. An open shows main
  // and leaves the splash in existence.
  EXPECT_TRUE(main().visible());
  EXPECT_EQ(main().current_url(), target);
  EXPECT_FALSE(app.logged("show splash"));
  EXPECT_NE(app.window("splash"), nullptr);
}

TEST_F(MainWindowTest, ActivationFromAnotherThreadIsPostedToTheMainThread) {
  start_in_background();
  app.set_on_main_thread(false);
  activate_app(app);
  EXPECT_EQ(app.take_log(), Log{"post"});
  // Until the queue is drained the activation has only been posted; draining runs it, and only
  // then is "activate" logged.
  app.drain();
  EXPECT_EQ(app.take_log(), Log{"activate"});
}

TEST_F(MainWindowTest, AnActivationThatCannotBePostedIsReportedAndTheOpenGoesOn) {
  start_in_background();
  app.set_on_main_thread(false);
  // With the loop gone, posting fails. The message comes from the activation alone, and the
  // navigation and show that follow still take effect.
  app.set_loop_gone(true);
  const std::string target = service("/me/tasks/3");

  EXPECT_EQ(stderr_of([&] { open_in_main_window(app, parsed(target)); }),
            "[velarto] failed to activate app: the event loop has gone\n");
  EXPECT_EQ(main().current_url(), target);
  EXPECT_TRUE(main().visible());
}

}  // namespace
}  // namespace velarto::testing
