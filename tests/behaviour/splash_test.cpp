// The start-up splash: its window, the swap for the main window once a page of the service has
// loaded, and what survives each failure on the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/shell_fixture.h"
#include "windows/splash.h"

namespace velarto::testing {
namespace {

using Log = std::vector<std::string>;
using platform::PageLoad;

// The entry that evaluating the script in the splash leaves in the log. Setting dataset.ready puts
// a data-ready attribute on the root element, which the page's styles can react to.
const std::string READY_SCRIPT = "eval splash document.documentElement.dataset.ready = 'true'";
// The wait runs on a spawned thread, so the main thread stays free while the splash fades, and the
// last entry hands the swap back to the main thread.
const Log FADE = {READY_SCRIPT, "spawn", "sleep 200ms", "post"};
// The main window is shown before the splash is destroyed, so there is no moment without a window.
// Focus comes last, when the splash can no longer hold it.
const Log FINISH = {"show main", "unminimize main", "destroy splash", "focus main"};

class SplashTest : public ShellTest {
 protected:
  void SetUp() override { start_with_splash(); }
  TestWindow& main() { return app.existing_window("main"); }
  bool splash_up() const { return app.window("splash") != nullptr; }
};

TEST_F(SplashTest, IsALocalFixedWindowWithoutHooksOrBridge) {
  const platform::WindowAttributes& a = app.existing_window("splash").attributes();
  EXPECT_EQ(a.page.kind, platform::WindowPage::Kind::Packaged);
  EXPECT_EQ(a.page.location, "index.html");
  EXPECT_EQ(a.title, "velarto");
  EXPECT_EQ(a.inner_size, (platform::LogicalSize{1280, 800}));
  EXPECT_FALSE(a.resizable || a.minimizable || a.maximizable || a.closable);
  EXPECT_TRUE(a.decorations && a.visible && a.focus_on_show && a.centered && a.fit_work_area);
  EXPECT_FALSE(a.init_script);
  // The splash reports no page loads, so its own page finishing cannot set off the swap.
  EXPECT_FALSE(a.on_navigation || a.on_new_window || a.on_page_load);
}

TEST_F(SplashTest, AServicePageLoadedInTheMainWindowFadesThenSwapsTheSplash) {
  app.load_page("main", service("/me"));

  // The fade has begun; the swap waits for the main thread.
  EXPECT_EQ(app.take_log(), FADE);
  EXPECT_TRUE(splash_up());
  EXPECT_FALSE(main().visible());

  // Runs the one posted task, which is the whole swap; until then the main window stays hidden.
  EXPECT_EQ(app.drain(), 1u);
  EXPECT_EQ(app.take_log(), FINISH);
  EXPECT_FALSE(splash_up());
  EXPECT_TRUE(main().visible());
  EXPECT_TRUE(main().focused());
}

TEST_F(SplashTest, TheSwapComesFromTheTimerThreadThroughTheMainThread) {
  // The timer now waits on a thread of its own, so the main loop has to run until the posted swap
  // arrives. The thread is joined before the window state is checked.
  app.use_real_threads();
  app.load_page("main", service("/me"));
  ASSERT_TRUE(app.run_main_loop_until([&] { return !splash_up(); }));
  app.join_threads();
  EXPECT_TRUE(main().visible());
  EXPECT_TRUE(main().focused());
}

TEST(SplashReady, OnlyAFinishedLoadOfTheExactServiceOriginEndsIt) {
  struct Case {
    PageLoad event;
    std::string url;
    bool ends;
  };
  // Scheme, host and port must all match. Port 443 is the default for https, so naming it changes
  // nothing, while 8443, plain http and the auth subdomain are other origins. The path is free: a
  // sign-in callback ends the splash as well as "/me" does. A load that has only started does not
  // count, and an address that cannot be parsed is no match.
  const Case cases[] = {
      {PageLoad::Finished, service("/auth/callback?code=1"), true},
      {PageLoad::Finished, "https://" + service_domain() + ":443/me", true},
      {PageLoad::Started, service("/me"), false},
      {PageLoad::Finished, service_subdomain("auth", "/me"), false},
      {PageLoad::Finished, "http://" + service_domain() + "/me", false},
      {PageLoad::Finished, "https://" + service_domain() + ":8443/me", false},
      {PageLoad::Finished, "https://github.com/login", false},
      {PageLoad::Finished, "about:blank", false},
      {PageLoad::Finished, "not a url", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Every case needs its own application, since a load that counts destroys the splash for good.
    TestApp app;
    TestPlatform platform{app};
    ASSERT_EQ(run(platform), 0);
    app.clear_log();

    app.fire_page_load("main", c.event, c.url);
    app.drain();

    // Checked both ways: a load that does not count must leave no entry at all, not even the start
    // of the fade.
    EXPECT_EQ(app.take_log().empty(), !c.ends);
    EXPECT_EQ(app.window("splash") == nullptr, c.ends);
  }
}

TEST(SplashAbsent, AServicePageLoadOnABackgroundStartChangesNothing) {
  TestApp app;
  TestPlatform platform{app};
  app.set_arguments({"velarto", "--autostart"});
  ASSERT_EQ(run(platform), 0);
  app.clear_log();

  app.load_page("main", service("/me"));
  app.drain();

  // Without a splash the load must not run the swap, or a start in the background would throw the
  // main window onto the screen.
  EXPECT_EQ(app.log(), Log{});
  EXPECT_FALSE(app.existing_window("main").visible());
}

TEST_F(SplashTest, AFailedFadeStillSwapsTheSplash) {
  // The script only drives the fade. The wait and the post follow even when it fails, because
  // otherwise the main window would never be shown.
  app.fail("eval splash", "page gone");
  app.load_page("main", service("/me"));
  app.drain();

  EXPECT_TRUE(app.logged_in_order({"eval splash", "spawn", "sleep 200ms", "post"}));
  EXPECT_FALSE(splash_up());
  EXPECT_TRUE(main().visible());
}

TEST_F(SplashTest, AFinishThatCannotBePostedIsReportedAndTheSplashStays) {
  // The swap is lost for good here: nothing is queued, so drain() runs 0 tasks and the user keeps
  // the splash.
  app.set_loop_gone(true);
  EXPECT_EQ(stderr_of([&] { app.load_page("main", service("/me")); }),
            "[velarto] failed to finish startup splash: the event loop has gone\n");
  EXPECT_EQ(app.drain(), 0u);
  EXPECT_TRUE(splash_up());
  EXPECT_FALSE(main().visible());
}

TEST(SplashFinish, EachStepFailsAloneAndSilently) {
  for (const char* failing : {"show main", "unminimize main", "destroy splash", "focus main"}) {
    SCOPED_TRACE(failing);
    TestApp app;
    TestPlatform platform{app};
    ASSERT_EQ(run(platform), 0);
    app.clear_log();
    app.fail_once(failing, "refused");

    EXPECT_EQ(stderr_of([&] { finish_startup_splash(app); }), "");
    // A failing step is logged like any other, so the full list shows that the steps after it ran
    // as well. With "show main" refused, for instance, the splash is still destroyed and the main
    // window still focused.
    EXPECT_EQ(app.take_log(), FINISH);
  }
}

TEST_F(SplashTest, WithoutAMainWindowTheFinishDoesNothing) {
  ASSERT_TRUE(main().destroy());
  app.clear_log();

  // The main window is looked up before anything is touched. Destroying the splash first would
  // leave the user with no window at all.
  finish_startup_splash(app);
  EXPECT_EQ(app.log(), Log{});
  EXPECT_TRUE(splash_up());
}

TEST_F(SplashTest, ASecondFinishFindsNoSplashAndOnlyShowsTheMainWindowAgain) {
  app.load_page("main", service("/me"));
  // The second page loads before the queue is drained, while the splash is still up, so it starts
  // a fade of its own and a second swap is queued.
  app.load_page("main", service("/me/tasks"));
  EXPECT_EQ(app.drain(), 2u);

  Log expected = FADE;
  expected.insert(expected.end(), FADE.begin(), FADE.end());
  expected.insert(expected.end(), FINISH.begin(), FINISH.end());
  // The second swap finds the splash gone and skips only that step.
  expected.insert(expected.end(), {"show main", "unminimize main", "focus main"});
  EXPECT_EQ(app.take_log(), expected);
}

TEST(SplashDeathTest, AWaitThatCannotStartStopsTheProcess) {
  // Built outside the dying child, so that this process removes its data directory.
  TestApp app;
  TestPlatform platform{app};
  ASSERT_EQ(run(platform), 0);
  // Set after the start, so that it meets the thread of the fade. The load then runs in a child
  // process, whose stderr must contain the message.
  app.fail("spawn", "no more threads");
  EXPECT_DEATH(app.load_page("main", service("/me")), "no more threads");
}

}  // namespace
}  // namespace velarto::testing
