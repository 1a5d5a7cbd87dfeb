// The floating popups: what they are built with, where they are placed on several displays, and
// what the quick capture and task preview pages can make the shell do.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "service/service.h"
#include "support/shell_fixture.h"
#include "windows/popup.h"

namespace velarto::testing {
namespace {

using Log = std::vector<std::string>;
using platform::NavigationVerdict;
using platform::NewWindowVerdict;

// The id is in lower case, the form that the open-task action accepts; a test below sends it in
// upper case and nothing happens.
const std::string TASK = "0f8fad5b-d9cb-469f-a165-70867728950e";

class PopupTest : public ShellTest {
 protected:
  TestWindow& window(std::string_view label) { return app.existing_window(label); }
  // A popup on screen, with the log emptied.
  void shown(std::string_view label) {
    // Showing first makes a later hide observable, and emptying the log keeps this show out of
    // what the test compares.
    ASSERT_TRUE(window(label).show());
    app.clear_log();
  }
};

TEST_F(PopupTest, FloatingPopupsAreBuiltWithTheirAttributesInTheLanguageOfTheMoment) {
  // The languages are set before the start because the windows, and with them their titles, are
  // built there. The first entry wins: the titles are Vietnamese although English is also listed.
  app.set_preferred_languages({"vi-VN", "en-US"});
  start_in_background();
  struct Case {
    const char* label;
    const char* page;
    const char* title;
    platform::LogicalSize size;
    bool visible;
    bool focusable;
    std::optional<platform::Backdrop> backdrop;
  };
  // The notification card differs from the other two: it is visible from the start, takes no focus
  // when shown and has no backdrop among its attributes, because showing it puts the backdrop on
  // later.
  const Case cases[] = {
      {"capture",
       "/desktop/quick-capture",
       "Thêm công việc",
       {540, 132},
       false,
       true,
       platform::Backdrop{6, 20}},
      {"preview",
       "/desktop/task-preview",
       "Xem ngay",
       {540, 340},
       false,
       true,
       platform::Backdrop{6, 20}},
      {"notify", "/desktop/notify", "Thông báo", {380, 116}, true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const platform::WindowAttributes& a = window(c.label).attributes();
    EXPECT_EQ(a.page.kind, platform::WindowPage::Kind::External);
    EXPECT_EQ(a.page.location, service(c.page));
    EXPECT_EQ(a.title, c.title);
    EXPECT_EQ(a.inner_size, c.size);
    EXPECT_EQ(a.visible, c.visible);
    EXPECT_EQ(a.focus_on_show, c.focusable);
    EXPECT_EQ(a.backdrop, c.backdrop);
    EXPECT_EQ(a.init_script, desktop_bridge_script(c.label));
    EXPECT_FALSE(a.decorations || a.shadow || a.resizable || a.minimizable || a.maximizable);
    EXPECT_TRUE(a.transparent && a.always_on_top && a.visible_on_all_workspaces);
    EXPECT_TRUE(a.closable && a.centered && a.skip_taskbar);
    EXPECT_FALSE(a.fit_work_area || a.min_inner_size);
    // Both handlers must be present on each popup, since the page actions and the new-window rules
    // tested below act through them.
    EXPECT_TRUE(a.on_navigation && a.on_new_window);
  }
}

TEST_F(PopupTest, OnlyTheCapturePopupLetsTheServiceOriginOpenANewWindow) {
  start_in_background();
  struct Case {
    const char* label;
    std::string url;
    NewWindowVerdict verdict;
    bool opened_outside;
  };
  // For the capture popup, a denied web page still opens on the desktop. The preview and notify
  // popups deny the same page and drop it, so the verdict alone would not tell the two rules
  // apart.
  const Case cases[] = {
      {"capture", service("/me/tasks"), NewWindowVerdict::Allow, false},
      {"capture", service_subdomain("help", "/"), NewWindowVerdict::Deny, true},
      {"capture", "https://example.org/", NewWindowVerdict::Deny, true},
      {"preview", service("/me/tasks"), NewWindowVerdict::Deny, false},
      {"preview", "https://example.org/", NewWindowVerdict::Deny, false},
      {"notify", service("/me/tasks"), NewWindowVerdict::Deny, false},
      {"notify", "https://example.org/", NewWindowVerdict::Deny, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.url);
    EXPECT_EQ(app.fire_new_window(c.label, c.url), c.verdict);
    EXPECT_EQ(app.take_log(), c.opened_outside ? Log{"open_external " + c.url} : Log{});
  }
}

// A 2× primary display (logical 0..1920) with a 1× display to its right (logical 1920..3200) and
// a narrow 1× one beyond that (logical 3200..3500).
const std::vector<platform::Display> DISPLAYS = {
    {"primary", {0, 0}, {3840, 2110}, 2},
    {"side", {1920, 0}, {1280, 1000}, 1},
    {"narrow", {3200, 0}, {300, 500}, 1},
};

TEST_F(PopupTest, APopupGoesToItsAnchorOnTheDisplayUnderThePointer) {
  app.set_displays(DISPLAYS);
  start_in_background();
  struct Case {
    const char* name;
    std::pair<double, double> pointer;  // physical, read at the primary display's scale
    const char* label;
    PlacementAnchor anchor;
    std::optional<std::pair<platform::PhysicalSize, double>> last_on;  // reported size, scale
    std::string position;
  };
  // The pointer is halved by the primary scale: 4000,200 is 2000,100, on the side display. Capture
  // is centred at 1920 + (1280 - 540) / 2 = 2290 and sits 24 above the bottom: 1000 - 132 - 24 =
  // 844. On the primary display, 2110 / 2 = 1055 high, that gives 690,899. On the narrow one
  // centring would give 3200 + (300 - 540) / 2 = 3080, off its left edge, so x is held at 3200; so
  // is the card's, which would be 3108.
  const Case cases[] = {
      {"capture, side", {4000, 200}, "capture", PlacementAnchor::BottomCentre, {}, "2290,844"},
      {"preview, side", {4000, 200}, "preview", PlacementAnchor::TopCentre, {}, "2290,80"},
      {"notify, side", {4000, 200}, "notify", PlacementAnchor::TopRight, {}, "2808,12"},
      {"capture, primary", {400, 400}, "capture", PlacementAnchor::BottomCentre, {}, "690,899"},
      {"capture last on the side display, primary",
       {400, 400},
       "capture",
       PlacementAnchor::BottomCentre,
       {{{540, 132}, 1}},
       "690,899"},
      {"capture, narrow", {6600, 200}, "capture", PlacementAnchor::BottomCentre, {}, "3200,344"},
      {"notify, narrow", {6600, 200}, "notify", PlacementAnchor::TopRight, {}, "3200,12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.set_pointer(c.pointer);
    TestWindow& popup = window(c.label);
    // A window's physical size has to be divided by the scale of the display it was last on, not
    // the one it goes to. Capture reporting 540 at scale 1 is 540 wide; halved by the primary
    // scale it would be centred at 825 instead of 690. Rows without values clear what an earlier
    // row set.
    popup.set_reported_outer_size(c.last_on ? std::optional(c.last_on->first) : std::nullopt);
    popup.set_reported_scale_factor(c.last_on ? std::optional(c.last_on->second) : std::nullopt);
    const platform::LogicalSize size = popup.inner_size();
    app.clear_log();

    place_popup(app, popup, c.anchor);

    EXPECT_EQ(app.entries("set_position"),
              Log{"set_position " + std::string(c.label) + " " + c.position});
    // Placing moves the popup and must not resize it, even when it is wider than the display, as
    // on the narrow one.
    EXPECT_EQ(popup.inner_size(), size);
  }
}

TEST_F(PopupTest, APlacementThatCannotReadItsInputsLeavesThePopupAlone) {
  app.set_displays(DISPLAYS);
  start_in_background();
  // Each pass breaks a different step of the placement, from reading the pointer to setting the
  // position. None is reported, and the popup is not moved by a guess from the inputs that could
  // be read.
  for (const char* failing : {"pointer_position", "primary_display", "display_at",
                              "outer_size capture", "scale_factor capture", "set_position"}) {
    SCOPED_TRACE(failing);
    app.fail_once(failing, "no seat");
    // The position is taken anew in each pass, so the check compares against the state just before
    // the failing call.
    const auto before = window("capture").position();
    EXPECT_EQ(
        stderr_of([&] { place_popup(app, window("capture"), PlacementAnchor::BottomCentre); }), "");
    EXPECT_EQ(window("capture").position(), before);
  }
  // A pointer between displays finds none.
  app.set_pointer({3900, -10});
  app.clear_log();
  place_popup(app, window("capture"), PlacementAnchor::BottomCentre);
  // Halved, the pointer is at 1950,-5: within the side display's width but above its top edge.
  // With no display found, the placement stops before it asks for the popup's size.
  EXPECT_FALSE(app.logged("outer_size") || app.logged("set_position"));
}

TEST_F(PopupTest, ACaptureActionHidesThePanelAndKeepsItsPage) {
  start_in_background();
  const std::string page = service("/desktop/quick-capture");
  // The value is decoded before it is compared: "%69" is the letter i, so the third one is also
  // "dismiss".
  for (const char* value : {"created", "dismiss", "d%69smiss"}) {
    SCOPED_TRACE(value);
    // The pass before hid the popup, so it has to be shown again for the next hide to mean
    // anything.
    shown("capture");
    EXPECT_EQ(app.fire_navigation("capture", page + "?desktop-capture=" + value),
              NavigationVerdict::Cancel);
    EXPECT_EQ(app.take_log(), Log{"hide capture"});
    EXPECT_FALSE(window("capture").visible());
    EXPECT_EQ(window("capture").current_url(), page);
  }
  // Hiding may fail; the action URL is still never loaded.
  shown("capture");
  app.fail_once("hide capture");
  EXPECT_EQ(stderr_of([&] {
              EXPECT_EQ(app.fire_navigation("capture", page + "?desktop-capture=created"),
                        NavigationVerdict::Cancel);
            }),
            "");
}

TEST_F(PopupTest, EverythingElseInTheCapturePageGoesThroughTheNavigationPolicy) {
  start_in_background();
  const std::string page = service("/desktop/quick-capture");
  struct Case {
    std::string url;
    NavigationVerdict verdict;
    bool opened_outside;
  };
  // An action must be the only parameter and carry no fragment. With "&from=shortcut" or "#done"
  // added, the URL is an ordinary service page and loads, and the popup stays up. Foreign web
  // pages may load here as well. The hand-off page with "url=x" names nothing that can be opened,
  // so it is cancelled without a launch.
  const Case cases[] = {
      {page + "?desktop-capture=created&from=shortcut", NavigationVerdict::Proceed, false},
      {page + "?desktop-capture=created#done", NavigationVerdict::Proceed, false},
      {"https://example.org/", NavigationVerdict::Proceed, false},
      {"mailto:team@example.org", NavigationVerdict::Cancel, true},
      {"velarto://auth-callback", NavigationVerdict::Cancel, false},
      {service("/auth/desktop-oauth?url=x"), NavigationVerdict::Cancel, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    shown("capture");
    EXPECT_EQ(app.fire_navigation("capture", c.url), c.verdict);
    EXPECT_EQ(app.take_log(), c.opened_outside ? Log{"open_external " + c.url} : Log{});
    // Together with the log this proves that the near-action URLs did not hide the popup.
    EXPECT_TRUE(window("capture").visible());
  }
}

TEST_F(PopupTest, OpenTaskHidesThePreviewAndOpensTheTaskInTheMainWindow) {
  start_in_background();
  shown("preview");
  const std::string page = service("/desktop/task-preview");
  EXPECT_EQ(app.fire_navigation("preview", page + "?desktop-preview=open-task&task=" + TASK),
            NavigationVerdict::Cancel);
  // The preview is hidden before the main window is opened on the task, whose id becomes the d
  // parameter of the tasks page. Cancelling the action URL leaves the preview on its own page for
  // the next time.
  EXPECT_EQ(app.take_log(),
            (Log{"hide preview", "activate", "navigate main " + service("/me/tasks?d=" + TASK),
                 "show main", "unminimize main", "focus main"}));
  EXPECT_EQ(window("preview").current_url(), page);

  // The same id in upper case is no action at all.
  shown("preview");
  EXPECT_EQ(app.fire_navigation("preview", page + "?desktop-preview=open-task&task=" +
                                               "0F8FAD5B-D9CB-469F-A165-70867728950E"),
            NavigationVerdict::Cancel);
  // The refusal comes before any effect: the preview is not hidden and main is not navigated,
  // though the URL is still cancelled.
  EXPECT_EQ(app.take_log(), Log{});
}

TEST_F(PopupTest, OpenMainHidesThePreviewAndSendsTheMainWindowHome) {
  start_in_background();
  // Main has to be away from the service, or the return home would find nothing to do and log no
  // navigation.
  window("main").set_current_url("https://example.org/elsewhere");
  shown("preview");
  EXPECT_EQ(
      app.fire_navigation("preview", service("/desktop/task-preview?desktop-preview=open-main")),
      NavigationVerdict::Cancel);
  // Unlike open-task, this runs the show with a return home: main's URL is read first, the
  // navigation comes last, and no "activate" is logged.
  EXPECT_EQ(app.take_log(), (Log{"hide preview", "url main", "show main", "unminimize main",
                                 "focus main", "navigate main " + service("/me")}));
}

TEST_F(PopupTest, ThePreviewGrowsAndShrinksAtItsBottomEdgeOnly) {
  start_in_background();
  shown("preview");
  const std::string page = service("/desktop/task-preview");
  EXPECT_EQ(app.fire_navigation("preview", page + "?desktop-preview=expanded"),
            NavigationVerdict::Cancel);
  // Only the height changes, from 340 to 420 at the same width of 540. No position is set, so the
  // top edge stays and the bottom edge moves. Compact goes back to the size the popup was built
  // with.
  EXPECT_EQ(app.take_log(), Log{"set_inner_size preview 540x420"});
  EXPECT_EQ(app.fire_navigation("preview", page + "?desktop-preview=compact"),
            NavigationVerdict::Cancel);
  EXPECT_EQ(app.take_log(), Log{"set_inner_size preview 540x340"});
  EXPECT_EQ(app.fire_navigation("preview", page + "?desktop-preview=dismiss"),
            NavigationVerdict::Cancel);
  EXPECT_EQ(app.take_log(), Log{"hide preview"});
}

TEST_F(PopupTest, ThePreviewLoadsNothingButItsOwnPage) {
  start_in_background();
  const std::string page = service("/desktop/task-preview");
  struct Case {
    std::string url;
    NavigationVerdict verdict;
  };
  // The explicit port 443 is the https default and so the same address. An empty query, a fragment
  // or another subdomain makes it a different one. Unlike the capture popup, the preview refuses
  // foreign web pages and other service pages too.
  const Case cases[] = {
      {page, NavigationVerdict::Proceed},
      {"https://" + service_domain() + ":443/desktop/task-preview", NavigationVerdict::Proceed},
      {page + "?", NavigationVerdict::Cancel},
      {page + "?tab=today", NavigationVerdict::Cancel},
      {page + "#top", NavigationVerdict::Cancel},
      {service("/me/tasks"), NavigationVerdict::Cancel},
      {service_subdomain("www", "/desktop/task-preview"), NavigationVerdict::Cancel},
      {"https://example.org/", NavigationVerdict::Cancel},
      {"mailto:team@example.org", NavigationVerdict::Cancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(app.fire_navigation("preview", c.url), c.verdict);
    // Even the mail link leaves no entry: this popup cancels it without handing it to the desktop,
    // where main and capture would pass it on.
    EXPECT_EQ(app.take_log(), Log{});
  }
}

}  // namespace
}  // namespace velarto::testing
