// The two global shortcuts: registration and its failures, and the toggles of the quick capture
// and task preview popups with their different orders of showing and placing.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "support/shell_fixture.h"
#include "tray/shortcuts.h"

namespace velarto::testing {
namespace {

using Log = std::vector<std::string>;
using platform::KeyState;

// The accelerators as they appear in the log and as press_shortcut() takes them. The registration
// test ties each one to its id and description.
constexpr const char* SPACE = "Super+Shift+Space";
constexpr const char* Y = "Super+Shift+Y";

// One placement on the default 1920 × 1080 display with the pointer in its middle.
Log placement(const std::string& label, const std::string& position) {
  // The pointer is at 960,540, half of 1920 and half of 1080. The outer size and the scale factor
  // are read before the position is set, as the position is computed from them; a caller that
  // resizes the window must therefore do so before placing it.
  return {"pointer_position",    "primary_display",       "display_at 960,540",
          "outer_size " + label, "scale_factor " + label, "set_position " + label + " " + position};
}

// Joins the parts in order, so that a test can set the placement block wherever its popup is
// placed: between showing and focusing for the capture, before showing for the preview.
Log concat(std::initializer_list<Log> parts) {
  Log all;
  for (const Log& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class ShortcutsTest : public ShellTest {
 protected:
  void SetUp() override { start_in_background(); }
  bool shown(std::string_view label) { return app.existing_window(label).visible(); }
};

TEST_F(ShortcutsTest, BothAreRegisteredInOrderWithTheirOwnIds) {
  EXPECT_EQ(app.shortcuts(),
            (std::vector<platform::Shortcut>{{SPACE, QUICK_CAPTURE_SHORTCUT_ID, "Quick capture"},
                                             {Y, TASK_PREVIEW_SHORTCUT_ID, "Task preview"}}));
}

TEST_F(ShortcutsTest, QuickCaptureIsShownBeforeItIsPlaced) {
  // Visibility is asked first, since it decides between summoning and hiding. The other popup is
  // hidden before this one appears, and focus comes last, once the window stands in its place.
  app.press_shortcut(SPACE);
  EXPECT_EQ(app.take_log(), concat({{"is_visible capture", "hide preview", "activate",
                                     "show capture", "unminimize capture"},
                                    placement("capture", "690,924"),
                                    {"focus capture"}}));
  EXPECT_TRUE(shown("capture"));
}

TEST_F(ShortcutsTest, TaskPreviewIsMadeCompactAndPlacedBeforeItIsShown) {
  // The compact size has to be set before the placement reads the outer size. At 540 wide the
  // preview is centred at (1920 - 540) / 2 = 690, the x in the expected position.
  app.press_shortcut(Y);
  EXPECT_EQ(
      app.take_log(),
      concat({{"is_visible preview", "hide capture", "activate", "set_inner_size preview 540x340"},
              placement("preview", "690,80"),
              {"show preview", "unminimize preview", "focus preview"}}));
  EXPECT_TRUE(shown("preview"));
}

TEST_F(ShortcutsTest, OnlyAPressActsAndASecondPressHides) {
  // The first pair names its type because the loop needs one to deduce the list's element type;
  // the second pair then converts to it.
  for (const auto& [accelerator, label] :
       {std::pair<const char*, std::string>{SPACE, "capture"}, {Y, "preview"}}) {
    SCOPED_TRACE(label);
    // A release on a hidden popup does not even ask for its visibility, hence the empty log.
    app.press_shortcut(accelerator, KeyState::Released);
    EXPECT_EQ(app.take_log(), Log{});
    app.press_shortcut(accelerator);
    // This release comes while the popup is up. If it acted, it would hide the popup, and the next
    // press would show it again instead of logging the plain hide expected below.
    app.press_shortcut(accelerator, KeyState::Released);
    app.clear_log();
    app.press_shortcut(accelerator);
    EXPECT_EQ(app.take_log(), (Log{"is_visible " + label, "hide " + label}));
    EXPECT_FALSE(shown(label));
  }
}

TEST_F(ShortcutsTest, SummoningOnePopupHidesTheOther) {
  // Both directions are needed, as each shortcut has its own handler and each must hide the
  // other's popup.
  app.press_shortcut(Y);
  app.press_shortcut(SPACE);
  EXPECT_TRUE(shown("capture"));
  EXPECT_FALSE(shown("preview"));
  app.press_shortcut(Y);
  EXPECT_TRUE(shown("preview"));
  EXPECT_FALSE(shown("capture"));
}

TEST_F(ShortcutsTest, AnEventForAnotherShortcutIsIgnored) {
  // The handlers are called directly with the shortcut they own and the one the event names. The
  // event with id 99 carries the right accelerator and description and is still ignored, so the id
  // has to match too.
  const platform::Shortcut own = quick_capture_shortcut();
  quick_capture_shortcut_handler(app, own, task_preview_shortcut(), KeyState::Pressed);
  quick_capture_shortcut_handler(app, own, {SPACE, 99, "Quick capture"}, KeyState::Pressed);
  task_preview_shortcut_handler(app, task_preview_shortcut(), own, KeyState::Pressed);
  EXPECT_EQ(app.take_log(), Log{});
}

TEST_F(ShortcutsTest, AnUnanswerableVisibilityCountsAsHidden) {
  app.press_shortcut(SPACE);
  // The capture is visible at this point, so an answered query would make the press hide it.
  // Clearing the log leaves the prepared failure in force. Showing a visible popup again does
  // little harm, whereas hiding on a guess could leave the user without it.
  app.fail_once("is_visible capture", "no answer");
  app.clear_log();
  app.press_shortcut(SPACE);
  EXPECT_FALSE(app.logged("hide capture"));
  EXPECT_TRUE(app.logged("show capture"));
  EXPECT_TRUE(shown("capture"));
}

TEST_F(ShortcutsTest, ThePreviewComesBackCompactWhateverSizeItHad) {
  app.press_shortcut(Y);
  // Navigating the preview to its expanded page grows the window from 540x340 to 540x420, which
  // gives the next summons a size to undo.
  app.fire_navigation("preview", service("/desktop/task-preview?desktop-preview=expanded"));
  EXPECT_EQ(app.existing_window("preview").inner_size(), (platform::LogicalSize{540, 420}));
  // The first press hides the expanded preview, the second summons it and sets the compact size
  // again.
  app.press_shortcut(Y);
  app.press_shortcut(Y);
  EXPECT_EQ(app.existing_window("preview").inner_size(), (platform::LogicalSize{540, 340}));
}

TEST_F(ShortcutsTest, AMissingPopupIsBuiltAgainAndAFailedBuildShowsNothing) {
  struct Case {
    const char* accelerator;
    std::string label;
    std::string other;
    std::string message;
  };
  const Case cases[] = {
      {SPACE, "capture", "preview", "[velarto] failed to build quick capture window: gone\n"},
      {Y, "preview", "capture", "[velarto] failed to build task preview window: gone\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The second case shows the capture that the first case destroyed and had rebuilt, so the end
    // of one round is a precondition of the next.
    ASSERT_TRUE(app.existing_window(c.label).destroy());
    ASSERT_TRUE(app.existing_window(c.other).show());
    app.clear_log();
    app.fail_once("build " + c.label, "gone");

    EXPECT_EQ(stderr_of([&] { app.press_shortcut(c.accelerator); }), c.message);
    // With no window there is no visibility to ask, so the log opens with hiding the other popup.
    // The failed build then ends the press before "activate": the application is not brought
    // forward for a popup that does not exist.
    EXPECT_EQ(app.take_log(), (Log{"hide " + c.other, "build " + c.label + " visible=0"}));
    EXPECT_EQ(app.window(c.label), nullptr);

    // The failure was good for one build, so the same press now succeeds, and without a word on
    // stderr.
    EXPECT_EQ(stderr_of([&] { app.press_shortcut(c.accelerator); }), "");
    EXPECT_TRUE(app.logged_in_order(
        {"build " + c.label + " visible=0", "activate", "show " + c.label, "focus " + c.label}));
    EXPECT_TRUE(shown(c.label));
  }
}

TEST(ShortcutRegistration, ATakenShortcutIsReportedOnceAndTheStartCompletes) {
  struct Case {
    const char* taken;
    bool quick_capture_registered;
    std::string message;
    const char* still_working;
  };
  const Case cases[] = {
      {SPACE, false, "[velarto] global shortcut unavailable: held by another app\n", Y},
      {Y, true, "[velarto] task preview shortcut unavailable: held by another app\n", SPACE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.taken);
    TestApp app;
    TestPlatform platform{app};
    app.set_arguments({"velarto", "--autostart"});
    // Has to be set before run(), because the shortcuts are registered during the start.
    app.fail(std::string("register_shortcut ") + c.taken, "held by another app");
    // Starts at -1, so that the 0 expected below can only come from run().
    int status = -1;
    EXPECT_EQ(stderr_of([&] { status = run(platform); }), c.message);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(app.exit_status());
    // Both registrations are attempted in either case: a refusal of the first does not keep the
    // second from being tried.
    EXPECT_TRUE(app.logged_in_order(
        {"register_shortcut Super+Shift+Space", "register_shortcut Super+Shift+Y"}));

    app.press_shortcut(c.still_working);
    EXPECT_TRUE(app.logged("focus"));

    // A second application registers outside run(), to read the result that run() does not hand
    // out. quick_capture is false when Super+Shift+Space is taken and stays true when only
    // Super+Shift+Y is. The enclosing stderr_of() keeps the repeated message out of the test
    // output.
    TestApp fresh;
    fresh.fail(std::string("register_shortcut ") + c.taken, "held by another app");
    stderr_of([&] {
      EXPECT_EQ(register_global_shortcuts(fresh)->quick_capture, c.quick_capture_registered);
    });
  }
}

// Where the desktop gives the shell no global shortcut, the user binds keys to the command line.
TEST(PopupOptions, AFirstLaunchForAPopupStartsQuietlyAndShowsIt) {
  for (const auto& [option, label] :
       {std::pair<const char*, const char*>{"--quick-capture", "capture"},
        {"--task-preview", "preview"}}) {
    SCOPED_TRACE(option);
    TestApp app;
    TestPlatform platform{app};
    // The option alone, without "--autostart", is enough to skip the splash and keep the main
    // window hidden.
    app.set_arguments({"velarto", option});
    ASSERT_EQ(run(platform), 0);
    EXPECT_EQ(app.window("splash"), nullptr);
    EXPECT_FALSE(app.existing_window("main").visible());
    EXPECT_TRUE(app.existing_window(label).visible());
    // Shown once the shell is whole: after the tray and the menu bar.
    EXPECT_TRUE(app.logged_in_order(
        {"build_tray", "set_app_menu velarto 0.2.7", "show " + std::string(label)}));
  }
}

TEST_F(ShortcutsTest, AnotherLaunchForAPopupTogglesItAndOtherwiseShowsTheMainWindow) {
  app.second_instance({"velarto", "--task-preview"});
  EXPECT_TRUE(shown("preview"));
  // The option takes the same path as the key: it hides the other popup, and given once more it
  // hides its own.
  app.second_instance({"velarto", "--quick-capture"});
  EXPECT_TRUE(shown("capture"));
  EXPECT_FALSE(shown("preview"));
  app.second_instance({"velarto", "--quick-capture"});
  EXPECT_FALSE(shown("capture"));
  // None of the three launches so far may have brought up the main window; the last launch below
  // is the first that does.
  EXPECT_FALSE(shown("main"));
  // The program name is no option, and an unknown option is a plain launch.
  app.second_instance({"--quick-capture", "--preview"});
  // Had the first element been read as an option, the capture, hidden by now, would have come up.
  EXPECT_FALSE(shown("capture"));
  EXPECT_TRUE(shown("main"));
}

}  // namespace
}  // namespace velarto::testing
