// The tray menu and the menu bar as the setup sequence builds them, and what their clicks do.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/shell_fixture.h"
#include "text/strings.h"
#include "tray/menu_bar.h"
#include "tray/tray.h"

namespace velarto::testing {
namespace {

using platform::MenuEntry;
using platform::MenuItemKind;
using platform::StandardAction;

// One line per entry: kind, id, label and state, so a table shows the whole menu.
std::string describe(const MenuEntry& entry) {
  // Ordinary and standard entries both fall to the default and are shown by id and label. A
  // separator becomes a bare "---", so its id and label cannot fail a comparison.
  switch (entry.kind) {
    case MenuItemKind::Separator:
      return "---";
    case MenuItemKind::Check:
      return "[" + std::string(entry.checked ? "x" : " ") + "] " + entry.id + " " + entry.label +
             (entry.enabled ? "" : " (disabled)");
    default:
      return entry.id + " " + entry.label + (entry.enabled ? "" : " (disabled)");
  }
}

std::vector<std::string> describe(const std::vector<MenuEntry>& menu) {
  std::vector<std::string> lines;
  for (const MenuEntry& entry : menu) {
    // Every table built here also checks that no entry carries an accelerator. The expectation is
    // not fatal, so the remaining lines are still listed.
    EXPECT_FALSE(entry.accelerator) << entry.id;
    lines.push_back(describe(entry));
  }
  return lines;
}

class TrayTest : public ShellTest {
 protected:
  std::vector<std::string> tray_menu() { return describe(app.tray()->menu); }
  // The cast is unchecked and relies on the test app's handles being TestMenuItem objects. Changes
  // made after the start are read through these handles, not through tray_menu().
  TestMenuItem& tray_item(const std::string& id) {
    return static_cast<TestMenuItem&>(*app.tray_items().at(id));
  }
  TestMenuItem& menu_item(const std::string& id) {
    return static_cast<TestMenuItem&>(*app.app_menu_items().at(id));
  }
};

TEST_F(TrayTest, AFirstRunShowsTheWholeMenuWithLaunchAtLoginSwitchedOn) {
  app.set_preferred_languages({"en-US"});
  ASSERT_EQ(start(), 0);
  ASSERT_TRUE(app.tray());
  EXPECT_EQ(app.tray()->tooltip, "velarto");
  EXPECT_EQ(tray_menu(), (std::vector<std::string>{
                             "open Open velarto", "---", "quick Create a request",
                             "add-task Add a task", "---", "[x] launch-at-login Open at Login",
                             "tray-check-update Check for Updates", "---", "quit Quit"}));
  // The tick in the menu is backed by two files: the autostart entry itself, and the marker that
  // tells a later start that the default has already been applied.
  EXPECT_TRUE(std::filesystem::exists(user_directories.autostart_entry()));
  EXPECT_TRUE(std::filesystem::exists(app.data_dir() / "launch-at-login-initialized"));
  // The tray comes after the shortcuts and before the menu bar.
  EXPECT_TRUE(app.logged_in_order(
      {"register_shortcut Super+Shift+Y", "build_tray", "set_app_menu velarto 0.2.7"}));
}

// Super+Shift+Space belongs to quick capture, and its loss changes the label; a refused
// Super+Shift+Y leaves the plain text. The vi-VN case also shows that a tag with a region finds
// the Vietnamese labels.
TEST_F(TrayTest, TheAddTaskLabelFollowsOnlyTheQuickCaptureShortcut) {
  struct Case {
    const char* failing_shortcut;
    const char* language;
    const char* label;
  };
  const Case cases[] = {
      {"register_shortcut Super+Shift+Space", "en", "Add a task (shortcut unavailable)"},
      {"register_shortcut Super+Shift+Space", "vi-VN", "Thêm công việc (không dùng được phím tắt)"},
      {"register_shortcut Super+Shift+Y", "en", "Add a task"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing_shortcut + std::string(" ") + c.language);
    // Each case needs an app of its own, because the failure and the language must be set before
    // run() registers shortcuts and builds the tray.
    TestApp tested;
    TestPlatform runner{tested};
    tested.set_preferred_languages({c.language});
    tested.fail(c.failing_shortcut);
    (void)stderr_of([&] { ASSERT_EQ(velarto::run(runner), 0); });
    const auto& menu = tested.tray()->menu;
    const auto entry = std::find_if(menu.begin(), menu.end(),
                                    [](const MenuEntry& e) { return e.id == "add-task"; });
    ASSERT_NE(entry, menu.end());
    EXPECT_EQ(entry->label, c.label);
    EXPECT_TRUE(entry->enabled);
  }
}

// A desktop's shortcut service may answer after the start and refuse a shortcut then.
TEST_F(TrayTest, AQuickCaptureShortcutLostAfterTheStartRelabelsAddTaskAndIsReported) {
  app.set_preferred_languages({"en"});
  ASSERT_EQ(start(), 0);
  // Super+Shift+Y goes first: its loss is reported but leaves the label alone, which could no
  // longer be seen once losing Super+Shift+Space has added the suffix.
  EXPECT_EQ(stderr_of([&] { app.lose_shortcut("Super+Shift+Y", "refused by the desktop"); }),
            "[velarto] task preview shortcut unavailable: refused by the desktop\n");
  EXPECT_EQ(tray_item("add-task").label(), "Add a task");
  EXPECT_EQ(stderr_of([&] { app.lose_shortcut("Super+Shift+Space", "refused by the desktop"); }),
            "[velarto] global shortcut unavailable: refused by the desktop\n");
  EXPECT_EQ(tray_item("add-task").label(), "Add a task (shortcut unavailable)");
}

TEST_F(TrayTest, WithoutALoginItemHandleOnlyOpenAtLoginIsGreyedOut) {
  app.set_preferred_languages({"en"});
  app.fail("executable_path");
  ASSERT_EQ(start(), 0);
  const auto menu = tray_menu();
  // Separators count in these positions: open, separator, quick, add-task and separator take 0 to
  // 4, which puts launch-at-login at 5 and the update item at 6.
  EXPECT_EQ(menu.at(5), "[ ] launch-at-login Open at Login (disabled)");
  EXPECT_EQ(menu.at(6), "tray-check-update Check for Updates");
  EXPECT_FALSE(std::filesystem::exists(user_directories.autostart_entry()));

  // A click delivered despite the disabled state must neither write the autostart entry nor touch
  // the item, which would leave a menu_item line in the log.
  app.click_tray("launch-at-login");
  EXPECT_FALSE(std::filesystem::exists(user_directories.autostart_entry()));
  EXPECT_FALSE(app.logged("menu_item launch-at-login"));
}

TEST_F(TrayTest, ASecondRunKeepsTheUsersChoiceAndTheCheckMarkReadsTheRealState) {
  ASSERT_EQ(start(), 0);
  app.click_tray("launch-at-login");  // the user switches it off
  EXPECT_FALSE(std::filesystem::exists(user_directories.autostart_entry()));
  EXPECT_FALSE(tray_item("launch-at-login").checked());

  // The second app stands for the next start. It has its own data directory but shares the
  // fixture's user directories, so both runs look at the same autostart entry.
  TestApp again;
  TestPlatform runner{again};
  // The copy carries the first run's marker over and must come before run(). Without the marker
  // the second app would count as a first run and switch the entry on again.
  std::filesystem::copy(
      app.data_dir(), again.data_dir(),
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(velarto::run(runner), 0);
  EXPECT_FALSE(std::filesystem::exists(user_directories.autostart_entry()));
  EXPECT_FALSE(again.tray()->menu.at(5).checked);

  again.click_tray("launch-at-login");
  EXPECT_TRUE(std::filesystem::exists(user_directories.autostart_entry()));
  EXPECT_TRUE(static_cast<TestMenuItem&>(*again.tray_items().at("launch-at-login")).checked());
}

TEST_F(TrayTest, ClicksOpenTheMainWindowTheComposersOrQuit) {
  start_in_background();

  // "Open" brings the main window back to the service when it was left elsewhere.
  app.existing_window("main").set_current_url("https://elsewhere.example/");
  app.click_tray("open");
  EXPECT_TRUE(app.logged_in_order({"show main", "navigate main " + service("/me")}));

  app.clear_log();
  app.set_preferred_languages({"en"});
  app.click_tray("quick");
  // The first composer click creates the window, so its address and title are read from the
  // attributes. The add-task click below reuses "quick", so it is checked by its navigate and
  // set_title log lines.
  EXPECT_EQ(app.existing_window("quick").attributes().page.location,
            service("/me?new=1&intent=request"));
  EXPECT_EQ(app.existing_window("quick").attributes().title, "Create a request");
  // The title follows the language at the moment of the click.
  app.set_preferred_languages({"vi"});
  app.click_tray("add-task");
  EXPECT_TRUE(app.logged("navigate quick " + service("/me/tasks?new=1")));
  EXPECT_TRUE(app.logged("set_title quick Thêm công việc"));

  // An unset status differs from 0: no earlier click has ended the app, so the 0 below comes from
  // quit.
  EXPECT_FALSE(app.exit_status());
  app.click_tray("quit");
  EXPECT_EQ(app.exit_status(), 0);
}

TEST_F(TrayTest, IdsOfOtherMenusAndUnknownIdsAreIgnored) {
  start_in_background();
  // Ids match exactly: a capital, a trailing space or underscores for hyphens make another id.
  // "check-update" does exist, but in the menu bar; the tray's item is "tray-check-update".
  for (const char* id : {"check-update", "Open", "open ", "", "about", "launch_at_login"}) {
    SCOPED_TRACE(id);
    app.click_tray(id);
    EXPECT_EQ(app.take_log(), std::vector<std::string>{});
    EXPECT_FALSE(app.exit_status());
  }
}

TEST_F(TrayTest, TheUpdateItemsAreRelabelledTogetherAndGoBackToTheirOwnIdleLabels) {
  // Setup is run by hand instead of through start() so that the test keeps the AutoUpdate object
  // and can call it directly.
  auto updates = std::make_shared<AutoUpdate>();
  app.install(shell_handlers(updates));
  app.set_preferred_languages({"en"});
  run_setup(app, updates);
  app.clear_log();

  updates->set_update_items("Checking for Updates…", false);
  // The comparison is exact, order included: tray item before menu bar item, and for each the
  // label before the state. Hence the log is cleared after the setup.
  EXPECT_EQ(app.take_log(),
            (std::vector<std::string>{"menu_item tray-check-update label=Checking for Updates…",
                                      "menu_item tray-check-update enabled=0",
                                      "menu_item check-update label=Checking for Updates…",
                                      "menu_item check-update enabled=0"}));
  // No text means each item's own idle label, so the two differ again: the menu bar's ends in an
  // ellipsis, the tray's does not.
  updates->set_update_items(std::nullopt, true);
  EXPECT_EQ(tray_item("tray-check-update").label(), "Check for Updates");
  EXPECT_EQ(menu_item("check-update").label(), "Check for Updates…");
  EXPECT_TRUE(menu_item("check-update").enabled());
}

TEST(TrayFailure, ATrayOrMenuBarThatCannotBeBuiltEndsTheStart) {
  for (const char* failing : {"build_tray", "set_app_menu"}) {
    SCOPED_TRACE(failing);
    TestApp app;
    TestPlatform platform{app};
    app.fail(failing);
    std::string errors = stderr_of([&] { EXPECT_NE(velarto::run(platform), 0); });
    EXPECT_NE(errors.find("injected failure"), std::string::npos);
    // The tray is built before the menu bar, so its failure must stop the sequence before
    // set_app_menu. The string_view makes this a comparison of text, not of pointers.
    if (std::string_view(failing) == "build_tray") {
      EXPECT_FALSE(app.logged("set_app_menu"));
    }
  }
}

// -- The menu bar -----------------------------------------------------------------------------

std::vector<std::string> titles(const std::vector<MenuEntry>& menu) {
  std::vector<std::string> result;
  for (const MenuEntry& entry : menu) result.push_back(entry.label);
  return result;
}

TEST(MenuBar, HasTheStandardMenusWithTheirActionsInOrder) {
  const auto menu = menu_bar_entries(UiLanguage::En);
  EXPECT_EQ(titles(menu),
            (std::vector<std::string>{"velarto", "File", "Edit", "View", "Window", "Help"}));
  // Standard entries are identified by their action's number, the others by id, with the label
  // after either. A Standard entry must have its action set, as it is dereferenced here.
  const auto actions = [](const MenuEntry& submenu) {
    std::vector<std::string> result;
    for (const MenuEntry& entry : submenu.children) {
      if (entry.kind == MenuItemKind::Separator) {
        result.push_back("---");
      } else if (entry.kind == MenuItemKind::Standard) {
        result.push_back(std::to_string(static_cast<int>(*entry.action)) + " " + entry.label);
      } else {
        result.push_back(entry.id + " " + entry.label);
      }
    }
    return result;
  };
  // Builds the expected text from the enumerator in the same form, so the tables name actions and
  // hold no numbers that depend on the enum's order.
  const auto a = [](StandardAction action, const char* label) {
    return std::to_string(static_cast<int>(action)) + " " + label;
  };
  using enum StandardAction;
  EXPECT_EQ(
      actions(menu[0]),
      (std::vector<std::string>{a(About, "About velarto"), "---", "check-update Check for Updates…",
                                "---", a(Services, "Services"), "---", a(Hide, "Hide velarto"),
                                a(HideOthers, "Hide Others"), "---", a(Quit, "Quit velarto")}));
  EXPECT_EQ(actions(menu[1]), (std::vector<std::string>{a(CloseWindow, "Close Window")}));
  EXPECT_EQ(actions(menu[2]), (std::vector<std::string>{
                                  a(Undo, "Undo"), a(Redo, "Redo"), "---", a(Cut, "Cut"),
                                  a(Copy, "Copy"), a(Paste, "Paste"), a(SelectAll, "Select All")}));
  EXPECT_EQ(actions(menu[3]), (std::vector<std::string>{a(Fullscreen, "Toggle Full Screen")}));
  EXPECT_EQ(actions(menu[4]), (std::vector<std::string>{a(Minimize, "Minimize"), a(Zoom, "Zoom"),
                                                        "---", a(CloseWindow, "Close Window")}));
  EXPECT_TRUE(menu[5].children.empty());
}

TEST(MenuBar, IsLabelledInTheStartUpLanguage) {
  struct Case {
    const char* language;
    std::vector<std::string> titles;
    const char* about;
  };
  // French has no labels of its own here and comes out in Japanese, which shows the fallback. The
  // first title stays "velarto" in both cases.
  const Case cases[] = {
      {"vi",
       {"velarto", "Tệp", "Chỉnh sửa", "Hiển thị", "Cửa sổ", "Trợ giúp"},
       "Giới thiệu về velarto"},
      {"fr-FR",
       {"velarto", "ファイル", "編集", "表示", "ウインドウ", "ヘルプ"},
       "velarto について"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    TestApp app;
    TestPlatform platform{app};
    // Must precede run(), which builds the menu bar in the language it finds.
    app.set_preferred_languages({c.language});
    ASSERT_EQ(velarto::run(platform), 0);
    EXPECT_EQ(titles(app.app_menu()), c.titles);
    EXPECT_EQ(app.app_menu()[0].children[0].label, c.about);
  }
}

TEST(MenuBar, AboutDataNamesTheProductAndVersionOnly) {
  const platform::AboutInfo about = about_info();
  EXPECT_EQ(about.name, "velarto");
  EXPECT_EQ(about.version, "0.2.7");
  EXPECT_FALSE(about.copyright);
  EXPECT_FALSE(about.authors);
}

}  // namespace
}  // namespace velarto::testing
