// The quick composer: built on first use, then reused; navigated only when it does not already
// show the requested composer, and retitled every time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/service.h"
#include "support/shell_fixture.h"
#include "windows/quick_composer.h"

namespace velarto::testing {
namespace {

using Log = std::vector<std::string>;

// Closes the log of a first build and of a reuse alike. An open that lacks these three entries
// never put the composer in front of the user.
const Log BRING_UP = {"show quick", "unminimize quick", "focus quick"};

class QuickComposerTest : public ShellTest {
 protected:
  // A background start leaves the composer unbuilt and the log empty: the first test expects
  // "activate" as the very first entry after it.
  void SetUp() override { start_in_background(); }
  void open_request() {
    open_quick_composer(app, REQUEST_COMPOSER_PATH, "Create a request", is_request_composer_url);
  }
  void open_task() {
    open_quick_composer(app, TASK_COMPOSER_PATH, "Add a task", is_task_composer_url);
  }
  TestWindow& composer() { return app.existing_window("quick"); }
  // The log of bringing up an existing composer: read, perhaps navigated, retitled, shown.
  static Log reused(std::optional<std::string> navigated_to, const std::string& title) {
    // The page address is read on every reuse, because it decides whether a navigation follows.
    Log log = {"activate", "url quick"};
    if (navigated_to) log.push_back("navigate quick " + *navigated_to);
    log.push_back("set_title quick " + title);
    log.insert(log.end(), BRING_UP.begin(), BRING_UP.end());
    return log;
  }
};

TEST_F(QuickComposerTest, TheFirstOpenBuildsAnOrdinaryAlwaysOnTopWindow) {
  open_request();
  EXPECT_EQ(app.take_log(), (Log{"activate", "build quick visible=1", "show quick",
                                 "unminimize quick", "focus quick"}));
  const platform::WindowAttributes& a = composer().attributes();
  EXPECT_EQ(a.page.location, service("/me?new=1&intent=request"));
  EXPECT_EQ(a.title, "Create a request");
  // Sizes here are logical, so they do not depend on the scale of the display.
  EXPECT_EQ(a.inner_size, (platform::LogicalSize{480, 640}));
  EXPECT_EQ(a.init_script, desktop_bridge_script("quick"));
  EXPECT_TRUE(a.resizable && a.always_on_top && a.decorations && a.shadow && a.visible);
  EXPECT_TRUE(a.minimizable && a.maximizable && a.focus_on_show);
  EXPECT_FALSE(a.transparent || a.visible_on_all_workspaces || a.skip_taskbar || a.centered);
  EXPECT_FALSE(a.backdrop);

  // Its page is under the navigation policy and the same-origin rule.
  EXPECT_EQ(app.fire_navigation("quick", "mailto:team@example.org"),
            platform::NavigationVerdict::Cancel);
  EXPECT_EQ(app.fire_new_window("quick", service_subdomain("help", "/")),
            platform::NewWindowVerdict::Deny);
  // Both refused addresses count: the cancelled mailto link and the denied help page were each
  // handed to the system, which makes two entries.
  EXPECT_EQ(app.entries("open_external").size(), 2u);
}

TEST_F(QuickComposerTest, OpeningTheComposerItShowsOnlyBringsItForward) {
  open_request();
  app.clear_log();
  open_request();
  EXPECT_EQ(app.take_log(), reused(std::nullopt, "Create a request"));
}

TEST_F(QuickComposerTest, AComposerOnAnyOtherPageIsSentToTheRequestedOne) {
  open_request();
  struct Case {
    std::string current;
    bool task;  // the click: "Add a task", or else "Create a request"
    bool navigated;
  };
  // The match goes by path and query values, not by text: "intent=request&new=1&draft=3" has
  // another order and an extra value and still counts as the request composer. A tasks page with
  // "intent=request" is neither composer, so both clicks navigate away from it. The www host and
  // example.org fail on the host alone, whatever their path and query say.
  const Case cases[] = {
      {service("/me?new=1&intent=request"), true, true},
      {service("/me/tasks?new=1"), true, false},
      {service("/me?intent=request&new=1&draft=3"), false, false},
      {service("/me/tasks?new=1&intent=request"), true, true},
      {service("/me/tasks?new=1&intent=request"), false, true},
      {service_subdomain("www", "/me?new=1&intent=request"), false, true},
      {"https://example.org/me/tasks?new=1", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current + (c.task ? " add a task" : " create a request"));
    // One window serves all the cases, and the case before may have navigated it, so each case
    // sets its own starting page.
    composer().set_current_url(c.current);
    app.clear_log();
    c.task ? open_task() : open_request();
    const std::string target = service(c.task ? "/me/tasks?new=1" : "/me?new=1&intent=request");
    EXPECT_EQ(app.take_log(), reused(c.navigated ? std::optional(target) : std::nullopt,
                                     c.task ? "Add a task" : "Create a request"));
    EXPECT_EQ(composer().title(), c.task ? "Add a task" : "Create a request");
  }
}

TEST_F(QuickComposerTest, AnUnreadableUrlLeavesThePageAndStillRetitlesAndShows) {
  open_request();
  app.clear_log();
  // The failed read is still logged as "url quick", so the expected log is that of a reuse without
  // navigation. An address that cannot be read is no ground for leaving the page, which may hold a
  // half-written entry.
  app.fail_once("url quick", "busy");
  open_task();
  EXPECT_EQ(app.take_log(), reused(std::nullopt, "Add a task"));
}

TEST_F(QuickComposerTest, AFailedSwitchIsReportedAndTheComposerStillComesUp) {
  open_request();
  app.clear_log();
  app.fail_once("navigate quick", "offline");
  EXPECT_EQ(stderr_of([&] { open_task(); }),
            "[velarto] failed to switch quick composer: offline\n");
  // The log records the attempt, so the navigation entry is there although it failed. Title and
  // page then disagree: the window is called "Add a task" while the next check finds the request
  // page still in it.
  EXPECT_EQ(app.take_log(), reused(service("/me/tasks?new=1"), "Add a task"));
  EXPECT_EQ(composer().current_url(), service("/me?new=1&intent=request"));
}

TEST_F(QuickComposerTest, AFailedBuildIsReportedAndTriedAgainNextTime) {
  // Fails one build only, so the second open below meets a working one. After the failure the log
  // stops at the build entry: there is no window to show or focus.
  app.fail_once("build quick", "no display");
  EXPECT_EQ(stderr_of([&] { open_task(); }),
            "[velarto] failed to build quick window: no display\n");
  EXPECT_EQ(app.take_log(), (Log{"activate", "build quick visible=1"}));

  // With no window left behind by the failed build, this open builds one directly on the tasks
  // page and has nothing to navigate.
  open_task();
  EXPECT_EQ(composer().current_url(), service("/me/tasks?new=1"));
  EXPECT_TRUE(composer().visible());
}

}  // namespace
}  // namespace velarto::testing
