// Start-up: which windows come up for which start, the relaunch marker, a start that cannot go
// on, and the application-wide handlers for close requests, focus loss, reopen and second launch.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/shell_fixture.h"

namespace velarto::testing {
namespace {

using namespace std::chrono_literals;
using platform::CloseVerdict;
using platform::NavigationVerdict;

// Unlike the fixtures that start the shell in SetUp, this one leaves the start to each test, which
// can then choose the arguments or prepare a failure first.
class StartupTest : public ShellTest {};

TEST_F(StartupTest, OrdinaryStartBuildsTheSplashThenTheMainWindowHidden) {
  ASSERT_EQ(start(), 0);

  EXPECT_TRUE(app.logged_in_order({"build splash visible=1", "build main visible=0"}));
  EXPECT_TRUE(app.existing_window("splash").visible());
  const TestWindow& main = app.existing_window("main");
  EXPECT_FALSE(main.visible());
  // The hidden main window already has its page, so the service loads behind the splash.
  EXPECT_EQ(main.current_url(), service("/me"));
  EXPECT_FALSE(app.logged("show main"));
  EXPECT_FALSE(app.exit_status());
}

TEST_F(StartupTest, ThePopupsFollowTheMainWindowAndTheShortcutsFollowThem) {
  ASSERT_EQ(start({"velarto", "--autostart"}), 0);
  EXPECT_TRUE(app.logged_in_order({"build main visible=0", "build capture visible=0",
                                   "build preview visible=0", "build notify visible=1",
                                   "register_shortcut Super+Shift+Space",
                                   "register_shortcut Super+Shift+Y"}));
  // The four are main, capture, preview and notify. A splash or a quick composer built during this
  // start would make it five.
  EXPECT_EQ(app.entries("build").size(), 4u);
  EXPECT_FALSE(app.existing_window("capture").visible());
  EXPECT_FALSE(app.existing_window("preview").visible());
}

TEST(StartupFlags, OnlyTheExactAutostartArgumentSkipsTheSplash) {
  struct Case {
    std::vector<std::string> arguments;
    bool splash;
  };
  // The argument is compared whole and byte for byte: another case, a trailing space, a value or a
  // stray \xff byte makes it a different one. Its position does not matter as long as it comes
  // after the program name. An empty list, without even that name, must be survived and counts as
  // an ordinary start.
  const Case cases[] = {
      {{"velarto", "--autostart"}, false},
      {{"velarto", "--psn_0_1", "--autostart"}, false},
      {{"velarto"}, true},
      {{}, true},
      // The program name is not an argument.
      {{"--autostart"}, true},
      {{"velarto", "--autostart=1"}, true},
      {{"velarto", "--AUTOSTART"}, true},
      {{"velarto", "-autostart"}, true},
      {{"velarto", "--autostart "}, true},
      {{"velarto", "autostart"}, true},
      {{"velarto", "--autostart\xff"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    TestApp app;
    TestPlatform platform{app};
    app.set_arguments(c.arguments);
    EXPECT_EQ(run(platform), 0);
    EXPECT_EQ(app.window("splash") != nullptr, c.splash);
    // Stops the test here if there is no main window, as the next line dereferences it.
    ASSERT_NE(app.window("main"), nullptr);
    EXPECT_FALSE(app.window("main")->visible());
  }
}

// The name has to be the one the shell looks for; with another name every marker would go
// unnoticed.
std::filesystem::path marker_of(const TestApp& app) {
  return app.data_dir() / "relaunch-after-update";
}

// An empty relaunch marker written `age` before the shell's clock (negative: in the future).
void write_marker(TestApp& app, std::chrono::milliseconds age) {
  std::ofstream(marker_of(app)).close();
  // Reckons from the shell's clock, the one the age is judged by, so the limit can be tested to
  // the millisecond. An age of -1h gives now + 1h. The time is set after the file is closed,
  // because creating it stamps it with the real time.
  const auto written = std::chrono::time_point_cast<std::chrono::nanoseconds>(app.now() - age);
  // File times have a clock of their own in the standard library, hence the conversion from system
  // time.
  std::filesystem::last_write_time(marker_of(app), std::chrono::file_clock::from_sys(written));
}

class RelaunchMarkerTest : public ShellTest {
 protected:
  std::filesystem::path marker() const { return marker_of(app); }
};

TEST(RelaunchMarker, AFreshMarkerSkipsTheSplashAndEveryMarkerIsConsumed) {
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> age;  // none: no marker
    bool splash;
  };
  // The limit is 900 s and inclusive: exactly 900 s still skips the splash, one millisecond more
  // shows it, and so do 20 minutes, which are 1200 s. A marker from the future has a negative age,
  // which is under the limit, so it counts as fresh.
  const Case cases[] = {
      {"no marker", std::nullopt, true},  {"10 minutes old", 10min, false},
      {"exactly 900 s old", 900s, false}, {"just over 900 s old", 900s + 1ms, true},
      {"20 minutes old", 20min, true},    {"dated in the future", -1h, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app;
    TestPlatform platform{app};
    if (c.age) write_marker(app, *c.age);
    std::string errors = stderr_of([&] { EXPECT_EQ(run(platform), 0); });
    EXPECT_EQ(app.window("splash") != nullptr, c.splash);
    // Stale markers are removed along with fresh ones, so none can be met again by a later start.
    EXPECT_FALSE(std::filesystem::exists(marker_of(app)));
    EXPECT_EQ(errors, "");
  }
}

TEST_F(RelaunchMarkerTest, IsConsumedOnAnAutostartToo) {
  // At 20 minutes the marker is too old to skip the splash, so its absence below is owed to the
  // argument alone. The marker must be consumed even though it decides nothing.
  write_marker(app, 20min);
  ASSERT_EQ(start({"velarto", "--autostart"}), 0);
  EXPECT_FALSE(std::filesystem::exists(marker()));
  EXPECT_EQ(app.window("splash"), nullptr);
}

TEST_F(RelaunchMarkerTest, WithoutADataDirectoryTheStartIsOrdinary) {
  // A marker of one minute would skip the splash if it were read, so the splash below shows that
  // it was not.
  write_marker(app, 1min);
  app.fail("app_data_dir", "no home");
  std::string errors = stderr_of([&] { EXPECT_EQ(start(), 0); });
  EXPECT_NE(app.window("splash"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(marker()));
  // The locked directory may stop other markers; this one is ignored without a word.
  EXPECT_EQ(errors.find("relaunch"), std::string::npos) << errors;
}

// Keeps the entries of a directory from being removed: write permission off, and for root, who
// ignores permissions, the immutable attribute.
class UndeletableEntries {
 public:
  // The order matters: Linux refuses a change of permissions on an immutable directory, so the
  // write bit goes first and the attribute follows.
  explicit UndeletableEntries(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    set_immutable(true);
  }
  // Undoes both steps in reverse, for the same reason. Without it the data directory could not be
  // cleaned up after the test.
  ~UndeletableEntries() {
    set_immutable(false);
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }

 private:
  // Failures are passed over, since an ordinary user may not set the attribute and some file
  // systems do not have it. Whoever uses the class has to check whether the lock holds.
  void set_immutable(bool on) {
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      // Changes the one bit and writes the others back as they were read.
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }

  std::filesystem::path dir_;
};

TEST_F(RelaunchMarkerTest, AnUndeletableMarkerStillCountsAndIsLeft) {
  write_marker(app, 10min);
  // Created before the directory is locked, because a locked directory accepts no new files
  // either.
  const auto probe = app.data_dir() / "probe";
  std::ofstream(probe).close();
  // Lives until the end of the test, so the marker is checked while locked, and the lock is lifted
  // on the way out, also when the test is skipped.
  UndeletableEntries locked(app.data_dir());
  std::error_code removed;
  // A probe that can be removed means the lock has no effect here, and the test would then prove
  // nothing about an undeletable marker.
  if (std::filesystem::remove(probe, removed)) {
    GTEST_SKIP() << "this file system lets every entry be removed";
  }

  std::string errors = stderr_of([&] { EXPECT_EQ(start(), 0); });
  // The marker is fresh at 10 minutes, so it skips the splash although it stays on disk. A later
  // start can meet it again until it passes the age limit.
  EXPECT_EQ(app.window("splash"), nullptr);
  EXPECT_NE(app.window("main"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(marker()));
  // The locked directory may stop other markers; this one is ignored without a word.
  EXPECT_EQ(errors.find("relaunch"), std::string::npos) << errors;
}

TEST(StartupFailure, AWindowThatCannotBeBuiltEndsTheStartWithAFailureStatus) {
  struct Case {
    std::vector<std::string> arguments;
    const char* failing;
  };
  // A popup or the notification window is as necessary at the start as the main window. Once the
  // shell runs, a failed popup build is only reported and tried again.
  const Case cases[] = {
      {{"velarto"}, "build splash"},
      {{"velarto"}, "build main"},
      {{"velarto", "--autostart"}, "build main"},
      {{"velarto"}, "build capture"},
      {{"velarto"}, "build preview"},
      {{"velarto", "--autostart"}, "build notify"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    TestApp app;
    TestPlatform platform{app};
    app.set_arguments(c.arguments);
    app.fail(c.failing, "no display");
    // Starts at 0, the value for success, so a status other than that must come from run().
    int status = 0;
    const std::string errors = stderr_of([&] { status = run(platform); });

    EXPECT_NE(status, 0);
    EXPECT_NE(errors.find("no display"), std::string::npos) << errors;
    // Nothing runs after the failed step but the exit.
    const auto log = app.log();
    // Finds the first entry that begins with the failing step; the real entries go on with the
    // visibility, as in "build main visible=0".
    const auto failed = std::find_if(log.begin(), log.end(), [&](const std::string& entry) {
      return entry.starts_with(c.failing);
    });
    // Must hold before the next line, which steps one past the entry found.
    ASSERT_NE(failed, log.end()) << format_log(log);
    // The status passed to the exit has to be the one that run() returns.
    EXPECT_EQ(std::vector<std::string>(failed + 1, log.end()),
              std::vector<std::string>{"exit " + std::to_string(status)});
  }
}

TEST(StartupFailure, AnApplicationThatCannotBeBuiltRunsNoSetup) {
  TestApp app;
  TestPlatform platform{app};
  // Fails the application itself, before any setup. The log then holds "run" alone, without the
  // exit entry that a failed window leaves.
  app.fail("run", "no display server");
  int status = 0;
  const std::string errors = stderr_of([&] { status = run(platform); });

  EXPECT_NE(status, 0);
  EXPECT_EQ(errors, "error while building velarto desktop: no display server\n");
  EXPECT_EQ(app.log(), std::vector<std::string>{"run"});
}

// The handlers, with a plain window standing in for the quick composer, which setup leaves unbuilt.
class ShellHandlersTest : public ShellTest {
 protected:
  void SetUp() override {
    start_in_background();
    // Only the label is set, since the handlers tested here tell windows apart by it.
    platform::WindowAttributes composer;
    composer.label = "quick";
    ASSERT_TRUE(app.build_window(std::move(composer)));
    // A background start leaves the main window hidden, so it is shown here to give the close test
    // something to hide.
    ASSERT_TRUE(app.existing_window("main").show());
    app.clear_log();
  }
};

TEST_F(ShellHandlersTest, ACloseRequestHidesTheWindowAndIsPrevented) {
  for (const char* label : {"main", "capture", "quick"}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(app.request_close(label), CloseVerdict::Prevent);
    EXPECT_EQ(app.take_log(), std::vector<std::string>{std::string("hide ") + label});
    // Hidden is not destroyed: the window must still exist, or it could not be brought back later.
    ASSERT_NE(app.window(label), nullptr);
    EXPECT_FALSE(app.window(label)->visible());
  }
}

TEST_F(ShellHandlersTest, ACloseIsPreventedEvenWhenHidingFails) {
  // The verdict does not depend on the hide. Letting the close through after a failure would
  // destroy the window.
  app.fail("hide main", "busy");
  const std::string errors =
      stderr_of([&] { EXPECT_EQ(app.request_close("main"), CloseVerdict::Prevent); });
  EXPECT_NE(app.window("main"), nullptr);
  EXPECT_EQ(errors, "");
}

TEST_F(ShellHandlersTest, FocusLossHidesOnlyTheCaptureAndPreviewPopups) {
  struct Case {
    const char* label;
    bool hidden;
  };
  // Capture and preview are still hidden at this point and a hide is logged all the same, so the
  // handler goes by the label and not by visibility.
  const Case cases[] = {
      {"capture", true}, {"preview", true}, {"main", false}, {"notify", false}, {"quick", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    app.lose_focus(c.label);
    const std::vector<std::string> expected =
        c.hidden ? std::vector<std::string>{std::string("hide ") + c.label}
                 : std::vector<std::string>{};
    EXPECT_EQ(app.take_log(), expected);
  }
  // Gaining focus arrives through the same kind of event and must leave the popup alone.
  app.gain_focus("capture");
  EXPECT_EQ(app.take_log(), std::vector<std::string>{});
}

// Dock click and second launch bring the main window back where it was: shown, un-minimised and
// focused, never navigated, even when it has left the service.
TEST_F(ShellHandlersTest, ReopenAndSecondLaunchShowTheMainWindowWithoutNavigating) {
  // Takes the main window off the service, so that a navigation back to it would show in the
  // address checked at the end.
  ASSERT_EQ(app.fire_navigation("main", "https://example.org/elsewhere"),
            NavigationVerdict::Proceed);
  const std::vector<std::function<void()>> ways_back = {
      [&] { app.reopen(); },
      [&] {
        // A second launch with "--autostart" shows the main window too: the argument keeps it
        // hidden only when it is given to the first launch.
        app.second_instance({"velarto", "--autostart"});
      },
  };
  for (const auto& bring_back : ways_back) {
    // Hidden and then minimised, the window needs both the show and the un-minimise to become
    // visible again.
    ASSERT_EQ(app.request_close("main"), CloseVerdict::Prevent);
    app.existing_window("main").set_minimized(true);
    app.clear_log();

    bring_back();

    EXPECT_EQ(app.take_log(),
              (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
    const TestWindow& main = app.existing_window("main");
    EXPECT_TRUE(main.visible());
    EXPECT_FALSE(main.minimized());
    EXPECT_EQ(main.current_url(), "https://example.org/elsewhere");
  }
}

TEST_F(StartupTest, ReopenAndSecondLaunchBringTheSplashForwardWhileItIsUp) {
  start_with_splash();
  app.reopen();
  app.second_instance({"velarto"});

  const std::vector<std::string> splash_forward = {"show splash", "unminimize splash",
                                                   "focus splash"};
  // One round for the reopen and one for the second launch. The main window stays hidden, as
  // showing it early would put an unfinished page next to the splash.
  std::vector<std::string> twice = splash_forward;
  twice.insert(twice.end(), splash_forward.begin(), splash_forward.end());
  EXPECT_EQ(app.take_log(), twice);
  EXPECT_FALSE(app.existing_window("main").visible());
}

TEST_F(StartupTest, OtherRunEventsAreLeftAlone) {
  start_in_background();
  for (auto event :
       {platform::RunEvent::Ready, platform::RunEvent::ExitRequested, platform::RunEvent::Exit}) {
    // An exit request in particular gets no answer from the shell, so the platform's own course is
    // left to run.
    app.fire_run_event(event);
  }
  EXPECT_EQ(app.take_log(), std::vector<std::string>{});
}

}  // namespace
}  // namespace velarto::testing
