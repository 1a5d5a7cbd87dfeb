// The notification card: idle and click-through from start-up, shown and dismissed by its page,
// opening its target in the main window, and the backdrop that is switched on the main thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/shell_fixture.h"
#include "windows/notify_window.h"

namespace velarto::testing {
namespace {

using Log = std::vector<std::string>;
using platform::NavigationVerdict;

// These strings are built before main() runs, in the order written, so PAGE has to come before the
// two that extend it.
const std::string PAGE = service("/desktop/notify");
const std::string SHOW = PAGE + "?desktop-notify=show";
const std::string DISMISS = PAGE + "?desktop-notify=dismiss";

// The inputs are read in this order before the card is moved. The x value is the display width
// less the card's width and a margin: 1920 - 380 - 12 = 1528. The same margin of 12 gives y.
const Log PLACE_TOP_RIGHT = {"pointer_position",    "primary_display",
                             "display_at 960,540",  "outer_size notify",
                             "scale_factor notify", "set_position notify 1528,12"};

class NotifyTest : public ShellTest {
 protected:
  TestWindow& card() { return app.existing_window("notify"); }
  NavigationVerdict page_asks(const std::string& url) { return app.fire_navigation("notify", url); }
};

TEST_F(NotifyTest, AtStartTheCardIsVisibleIdleAndAtTheTopRight) {
  ASSERT_EQ(start({"velarto", "--autostart"}), 0);
  Log expected = {"build notify visible=1", "native_settings notify clear=477 set=329 level=25",
                  "ignore_cursor_events notify 1"};
  expected.insert(expected.end(), PLACE_TOP_RIGHT.begin(), PLACE_TOP_RIGHT.end());
  expected.emplace_back("register_shortcut");
  // Start-up logs other work too, so only the order is checked: the card is made click-through
  // before it is placed, and both come before the shortcut is registered.
  EXPECT_TRUE(app.logged_in_order(expected));
  EXPECT_TRUE(card().visible());
  EXPECT_FALSE(card().focused());
  EXPECT_TRUE(card().ignores_cursor_events());
  EXPECT_FALSE(card().backdrop());
}

TEST_F(NotifyTest, NativeSettingsThatCannotBeMadeAreSkippedSilently) {
  app.fail("native_settings", "not an AppKit window");
  std::string errors = stderr_of([&] { EXPECT_EQ(start({"velarto", "--autostart"}), 0); });
  EXPECT_EQ(errors, "");
  // The steps after the failed native settings are still carried out: the card ignores the pointer
  // and has been given a position.
  EXPECT_TRUE(card().ignores_cursor_events());
  EXPECT_TRUE(card().position());
}

TEST_F(NotifyTest, ShowMakesTheCardClickableWithOneBackdropWithoutTakingFocus) {
  start_in_background();
  // A second show repeats the whole sequence, so the card is placed afresh each time, and it still
  // ends with a single backdrop value. No focus step is logged, and the action URL does not
  // replace the card's page.
  for (int time = 0; time < 2; ++time) {
    EXPECT_EQ(page_asks(SHOW), NavigationVerdict::Cancel);
    Log expected = {"ignore_cursor_events notify 0", "backdrop notify 6/18"};
    expected.insert(expected.end(), PLACE_TOP_RIGHT.begin(), PLACE_TOP_RIGHT.end());
    expected.emplace_back("show notify");
    EXPECT_EQ(app.take_log(), expected);
    EXPECT_EQ(card().backdrop(), NOTIFY_BACKDROP);
    EXPECT_FALSE(card().ignores_cursor_events());
    EXPECT_FALSE(card().focused());
    EXPECT_EQ(card().current_url(), PAGE);
  }
}

TEST_F(NotifyTest, DismissMakesItClickThroughAndRemovesTheBackdropWithoutHiding) {
  start_in_background();
  page_asks(SHOW);
  app.clear_log();
  EXPECT_EQ(page_asks(DISMISS), NavigationVerdict::Cancel);
  // No hide is logged. An idle card stays on screen without a backdrop and lets clicks through,
  // the state it had after start-up.
  EXPECT_EQ(app.take_log(), (Log{"ignore_cursor_events notify 1", "backdrop notify none"}));
  EXPECT_TRUE(card().visible());
  EXPECT_TRUE(card().ignores_cursor_events());
  EXPECT_FALSE(card().backdrop());
}

TEST_F(NotifyTest, OpenDismissesTheCardThenOpensThePathInTheMainWindow) {
  start_in_background();
  page_asks(SHOW);
  app.clear_log();
  EXPECT_EQ(page_asks(PAGE + "?desktop-notify=open&href=%2Fme%2Ftasks%3Fd%3D7"),
            NavigationVerdict::Cancel);
  // The href is decoded to "/me/tasks?d=7" and put on the service's origin. The card is dismissed
  // before main is touched.
  EXPECT_EQ(app.take_log(), (Log{"ignore_cursor_events notify 1", "backdrop notify none",
                                 "activate", "navigate main " + service("/me/tasks?d=7"),
                                 "show main", "unminimize main", "focus main"}));

  // A path that could name another host is no action.
  EXPECT_EQ(page_asks(PAGE + "?desktop-notify=open&href=//evil.example/"),
            NavigationVerdict::Cancel);
  // "//evil.example/" begins with a slash but names a host when resolved as a URL. The whole
  // action is refused, so the card is not even dismissed.
  EXPECT_EQ(app.take_log(), Log{});
}

TEST_F(NotifyTest, TheCardLoadsNothingButItsOwnPage) {
  start_in_background();
  struct Case {
    std::string url;
    NavigationVerdict verdict;
  };
  // The address must match exactly: an empty query or a fragment is enough to refuse it. The
  // telephone link is not handed to the desktop either, as the main window would do.
  const Case cases[] = {
      {PAGE, NavigationVerdict::Proceed},
      {PAGE + "?", NavigationVerdict::Cancel},
      {PAGE + "#card", NavigationVerdict::Cancel},
      {service("/me/tasks"), NavigationVerdict::Cancel},
      {"https://example.org/", NavigationVerdict::Cancel},
      {"tel:+123", NavigationVerdict::Cancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(page_asks(c.url), c.verdict);
    EXPECT_EQ(app.take_log(), Log{});
  }
}

TEST_F(NotifyTest, AFailedBackdropIsReportedOnlyWhenPuttingItOn) {
  start_in_background();
  // This failure lasts, so it meets both the show and the dismissal. The show reports it and still
  // makes the card clickable; the dismissal keeps quiet.
  app.fail("backdrop notify", "no compositor");
  EXPECT_EQ(stderr_of([&] { page_asks(SHOW); }),
            "[velarto] failed to apply notify vibrancy: no compositor\n");
  EXPECT_TRUE(card().visible());
  EXPECT_FALSE(card().ignores_cursor_events());
  EXPECT_EQ(stderr_of([&] { page_asks(DISMISS); }), "");
}

TEST_F(NotifyTest, FromAnotherThreadTheBackdropWaitsForTheMainThread) {
  start_in_background();
  app.set_on_main_thread(false);
  set_notify_backdrop(app, app.find_window("notify"), true);
  EXPECT_EQ(app.take_log(), Log{"post"});
  // Posting changes nothing by itself; the backdrop appears once the main thread's queue is
  // drained.
  EXPECT_FALSE(card().backdrop());
  app.drain();
  EXPECT_EQ(card().backdrop(), NOTIFY_BACKDROP);

  app.set_loop_gone(true);
  EXPECT_EQ(stderr_of([&] { set_notify_backdrop(app, app.find_window("notify"), false); }), "");
  // The removal could not be posted, so the old backdrop stays, and since it was being taken off
  // nothing is reported.
  EXPECT_EQ(card().backdrop(), NOTIFY_BACKDROP);
}

TEST_F(NotifyTest, ShowBuildsAMissingCardAgainOrReportsWhyItCannot) {
  start_in_background();
  ASSERT_TRUE(card().destroy());
  app.clear_log();
  app.fail_once("build notify", "no display");
  EXPECT_EQ(stderr_of([&] { show_notify(app); }),
            "[velarto] failed to build notify window: no display\n");
  // A failed build ends the show: nothing after the attempt is logged.
  EXPECT_EQ(app.take_log(), Log{"build notify visible=1"});

  show_notify(app);
  // The new card first gets its idle set-up, click-through and placed, and only then the show
  // steps. That is why the pointer setting and the position each occur twice.
  EXPECT_TRUE(app.logged_in_order({"build notify visible=1", "ignore_cursor_events notify 1",
                                   "set_position notify", "ignore_cursor_events notify 0",
                                   "backdrop notify 6/18", "set_position notify", "show notify"}));
  EXPECT_EQ(card().backdrop(), NOTIFY_BACKDROP);
}

}  // namespace
}  // namespace velarto::testing
