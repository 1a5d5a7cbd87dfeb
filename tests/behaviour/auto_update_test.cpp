// The update controller: the checker's schedule, the automatic and the manual checks, the
// restart after ten idle minutes, and what the update items and dialogs show on the way.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "support/shell_fixture.h"
#include "text/strings.h"
#include "update/auto_update.h"

namespace velarto::testing {
namespace {

using namespace std::chrono_literals;

// Answers checks from a queue the test fills and records what it is asked to install. Tests steer
// it through its public fields, and can run code in the middle of a check through `during_check`.
class FakeUpdateService : public UpdateService {
 public:
  updater::UpdateOutcome check_and_download() override {
    ++checks;
    // Runs after the count goes up and before an outcome is taken, so the controller is still in
    // its checking state while the callback looks at it.
    if (during_check) during_check();
    // An empty queue gives a default outcome, which the tests rely on as "nothing found". Tests
    // without an update therefore queue nothing.
    if (outcomes.empty()) return {};
    updater::UpdateOutcome outcome = outcomes.front();
    outcomes.pop_front();
    return outcome;
  }
  platform::Result<> install(const updater::UpdateRelease& release,
                             const std::vector<std::uint8_t>& package) override {
    // Recorded before the error is considered, so failed attempts count as well. The entry joins
    // version and package bytes, as in "1.2.3:pkg".
    installs.push_back(updater::to_string(release.version) + ":" +
                       std::string(package.begin(), package.end()));
    if (install_error) return platform::fail(*install_error);
    return {};
  }
  bool bundle_is_writable() override { return writable; }
  updater::InstallKind install_kind() override { return kind; }
  // The same queue of outcomes, without the download.
  updater::Result<std::optional<updater::UpdateRelease>> check_only() override {
    // Goes through check_and_download, so `checks` and `during_check` work the same for copies
    // that only look for a version.
    auto outcome = check_and_download();
    if (auto* found = std::get_if<updater::Downloaded>(&outcome)) return found->release;
    if (auto* failure = std::get_if<updater::Failed>(&outcome)) {
      return std::unexpected(failure->error);
    }
    return std::nullopt;
  }

  std::deque<updater::UpdateOutcome> outcomes;
  // Called on whichever thread runs the check, which the threaded tests make use of.
  std::function<void()> during_check;
  int checks = 0;
  std::vector<std::string> installs;
  // While set, each install fails with this text; resetting it lets the next one succeed.
  std::optional<std::string> install_error;
  bool writable = true;
  updater::InstallKind kind = updater::InstallKind::Bundle;
};

updater::Downloaded downloaded(std::string_view version) {
  updater::Downloaded outcome;
  outcome.release.version = updater::parse_version(version).value();
  outcome.release.current_version = updater::parse_version("0.2.7").value();
  // These three bytes are the "pkg" that the install records end in.
  outcome.package = {'p', 'k', 'g'};
  return outcome;
}

updater::Failed failed(std::string error) {
  return updater::Failed{Error{std::move(error)}};
}

// Sets up the whole shell with a scripted update service. The tests then play the checker by
// calling tick() and the user by calling pick(), and both return what was written to standard
// error.
class AutoUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.set_preferred_languages({"en"});
    // Language and arguments are set before setup runs, since the expected labels are English and
    // the idle count needs windows that are out of sight.
    app.set_arguments({"velarto", "--autostart"});  // every window hidden
    app.install(shell_handlers(updates));
    app.handlers().setup(app);
    // Setup's checker thread is held back rather than run, so time moves only when a test makes
    // it. The assertion also shows that setup started no other thread.
    ASSERT_EQ(app.deferred_threads(), std::vector<std::string>{"update checker"});
    app.clear_log();
  }

  std::string tray_label() {
    return static_cast<TestMenuItem&>(*app.tray_items().at("tray-check-update")).label();
  }
  std::string menu_label() {
    return static_cast<TestMenuItem&>(*app.app_menu_items().at("check-update")).label();
  }
  bool items_enabled() {
    // True only when both items are enabled, so its negation alone does not prove that both are
    // disabled.
    return static_cast<TestMenuItem&>(*app.tray_items().at("tray-check-update")).enabled() &&
           static_cast<TestMenuItem&>(*app.app_menu_items().at("check-update")).enabled();
  }
  // One checker tick, a minute after the last.
  std::string tick() {
    return stderr_of([&] {
      // The clock moves before the tick. The first tick thus lands exactly on the due time given
      // to `checker` below.
      app.advance(UPDATE_CHECKER_TICK);
      update_checker_tick(app, *updates, checker);
    });
  }
  std::string pick() {
    return stderr_of([&] { app.click_tray("tray-check-update"); });
  }
  std::filesystem::path relaunch_marker() const { return app.data_dir() / RELAUNCH_MARKER; }

  UserDirectoriesOverride user_directories;
  std::shared_ptr<FakeUpdateService> fake = std::make_shared<FakeUpdateService>();
  // Shares the service with `fake`, so a test can change outcomes while the controller is using
  // it.
  std::shared_ptr<AutoUpdate> updates = std::make_shared<AutoUpdate>(fake);
  TestApp app;
  // Declared after `app` because its initializer reads the clock of `app`, and members are
  // initialized in declaration order.
  UpdateChecker checker{app.now() + UPDATE_CHECKER_TICK};
};

TEST_F(AutoUpdateTest, ChecksAtTheFirstTickThenEverySixHoursOnTheWallClock) {
  EXPECT_EQ(tick(), "");
  EXPECT_EQ(fake->checks, 1);
  // These 359 ticks reach one minute short of six hours after the first check; the 360th, below,
  // completes them and checks again.
  for (int minute = 1; minute < 360; ++minute) (void)tick();
  EXPECT_EQ(fake->checks, 1);
  (void)tick();
  EXPECT_EQ(fake->checks, 2);
  // Setting the clock forward brings the next check forward.
  app.advance(7h);
  (void)tick();
  EXPECT_EQ(fake->checks, 3);
  // Nothing found: labels, state and standard error stay as they were.
  EXPECT_EQ(tray_label(), "Check for Updates");
  // The menu bar's label ends in an ellipsis and the tray's does not, so the two are compared
  // separately.
  EXPECT_EQ(menu_label(), "Check for Updates…");
  EXPECT_EQ(updates->phase(), UpdatePhase::Idle);
  EXPECT_TRUE(app.alerts().empty());
}

TEST_F(AutoUpdateTest, AFailedAutomaticCheckWritesOneLineAndShowsNothing) {
  fake->outcomes.push_back(failed("connection refused"));
  // The exact match also proves that nothing else was written during the tick.
  EXPECT_EQ(tick(), "[velarto] update check failed: connection refused\n");
  EXPECT_EQ(updates->phase(), UpdatePhase::Idle);
  EXPECT_EQ(tray_label(), "Check for Updates");
  EXPECT_TRUE(app.alerts().empty());
}

TEST_F(AutoUpdateTest, AnInstalledUpdateRestartsAfterTenIdleTicksWithAFreshMarker) {
  fake->outcomes.push_back(downloaded("1.2.3"));
  (void)tick();
  // The automatic check installs within the same tick; only the restart waits for idle time.
  EXPECT_EQ(fake->installs, std::vector<std::string>{"1.2.3:pkg"});
  EXPECT_EQ(tray_label(), "Restart to Update (1.2.3)");
  EXPECT_EQ(menu_label(), "Restart to Update (1.2.3)");
  EXPECT_TRUE(items_enabled());
  EXPECT_EQ(updates->phase(), UpdatePhase::Ready);
  EXPECT_EQ(updates->idle_minutes(), 1u);  // the check's own tick counts

  // The user keeps the main window up for a while: each such tick starts the count again.
  TestWindow& main = app.existing_window("main");
  // Raises the idle count from 1 to 6, still below ten, so that the reset to 0 further down is a
  // real change.
  for (int i = 0; i < 5; ++i) (void)tick();
  ASSERT_TRUE(main.show());
  (void)tick();
  EXPECT_EQ(updates->idle_minutes(), 0u);
  // A visible but minimized window is not in use.
  main.set_minimized(true);
  // Nine ticks take the count from 0 to 9 with no restart; the tenth, below, reaches the limit.
  for (int i = 0; i < 9; ++i) (void)tick();
  EXPECT_FALSE(app.exit_status());
  EXPECT_EQ(tick(), "");
  EXPECT_EQ(app.exit_status(), platform::RESTART_STATUS);
  // The automatic restart leaves a marker behind, unlike the restarts that follow a user's pick in
  // the other tests.
  EXPECT_TRUE(std::filesystem::exists(relaunch_marker()));
  EXPECT_EQ(fake->checks, 1) << "no check while an update waits";
}

TEST_F(AutoUpdateTest, AnUpdateTheBundleCannotTakeWaitsForTheUsersRestart) {
  // With a bundle that cannot be written, the automatic check downloads but does not try to
  // install.
  fake->writable = false;
  fake->outcomes.push_back(downloaded("1.2.3"));
  (void)tick();
  EXPECT_TRUE(fake->installs.empty());
  EXPECT_EQ(tray_label(), "Restart to Update (1.2.3)");
  // Three times the idle limit, so a restart that was merely late would show up as well.
  for (int i = 0; i < 30; ++i) (void)tick();
  EXPECT_FALSE(app.exit_status()) << "never restarts by itself";

  // The user's pick installs; a failure keeps offering the restart and the next pick retries.
  fake->install_error = "Authentication failed or was cancelled";
  EXPECT_EQ(pick(),
            "[velarto] failed to install update 1.2.3: Authentication failed or was cancelled\n");
  EXPECT_EQ(updates->phase(), UpdatePhase::Ready);
  EXPECT_EQ(tray_label(), "Restart to Update (1.2.3)");
  EXPECT_FALSE(app.exit_status());

  fake->install_error.reset();
  EXPECT_EQ(pick(), "");
  // The failed attempt and the retry are both recorded, hence two.
  EXPECT_EQ(fake->installs.size(), 2u);
  EXPECT_EQ(app.exit_status(), platform::RESTART_STATUS);
  // The user asked for this restart, so no marker is written.
  EXPECT_FALSE(std::filesystem::exists(relaunch_marker()));
}

TEST_F(AutoUpdateTest, AFailedInstallAtTheAutomaticRestartTakesItsMarkerBack) {
  fake->outcomes.push_back(downloaded("1.2.3"));
  fake->install_error = "disk full";
  // The bundle is writable here, so the install is tried at once and its failure reported in the
  // same tick.
  EXPECT_EQ(tick(), "[velarto] failed to install update 1.2.3: disk full\n");
  // Not installed: the idle restart never comes; picking it retries and fails the same way.
  for (int i = 0; i < 12; ++i) (void)tick();
  // Twelve further ticks exceed the ten-minute limit, so the missing restart is due to the failed
  // install and not to too little time.
  EXPECT_FALSE(app.exit_status());

  // The idle restart only follows an installed update, so its install-at-restart path is
  // driven directly: a failure there takes the fresh marker back.
  PendingUpdate pending;
  pending.version = "1.2.4";
  pending.release = downloaded("1.2.4").release;
  // Puts the controller in the Ready phase by hand, with a version different from the one above,
  // so the error line can only come from this call.
  updates->set_update_phase(UpdatePhase::Ready, pending);
  const std::string errors = stderr_of([&] { install_and_restart(app, *updates, true); });
  EXPECT_EQ(errors, "[velarto] failed to install update 1.2.4: disk full\n");
  EXPECT_FALSE(std::filesystem::exists(relaunch_marker()));
  // Still Ready after the failure, so the update remains on offer.
  EXPECT_EQ(updates->phase(), UpdatePhase::Ready);
}

TEST_F(AutoUpdateTest, ALeftOverRelaunchMarkerIsReportedAndTheRestartGoesOn) {
  // Creates an empty marker file, as if an earlier restart had left it.
  std::ofstream(relaunch_marker()).close();
  fake->outcomes.push_back(downloaded("1.2.3"));
  std::string errors;
  // The installing tick counts as the first idle minute, so ten ticks in all reach the restart.
  for (int i = 0; i < 10; ++i) errors += tick();
  // Output from all ten ticks is joined, so this also shows that the message appears just once.
  EXPECT_EQ(errors, "[velarto] relaunch marker already present\n");
  EXPECT_EQ(app.exit_status(), platform::RESTART_STATUS);
}

TEST_F(AutoUpdateTest, AManualCheckThatFindsNothingSaysSoWithTheRunningVersion) {
  std::vector<std::string> during;
  fake->during_check = [&] {
    // Taken inside the check, because the labels and the enabled state are back to normal by the
    // time pick() returns.
    during = {tray_label(), menu_label(), items_enabled() ? "enabled" : "disabled"};
  };
  EXPECT_EQ(pick(), "");
  EXPECT_EQ(during, (std::vector<std::string>{"Checking for Updates…", "Checking for Updates…",
                                              "disabled"}));
  EXPECT_EQ(tray_label(), "Check for Updates");
  EXPECT_EQ(menu_label(), "Check for Updates…");
  EXPECT_TRUE(items_enabled());
  ASSERT_EQ(app.alerts().size(), 1u);
  const platform::AlertRequest& alert = app.alerts()[0];
  EXPECT_EQ(alert.level, platform::AlertLevel::Informational);
  EXPECT_EQ(alert.title, "velarto is up to date");
  EXPECT_EQ(alert.message, "You have the latest version (0.2.7).");
  // A single button, since there is nothing to choose; the failure dialog has two.
  EXPECT_EQ(alert.buttons.size(), 1u);
  EXPECT_EQ(updates->phase(), UpdatePhase::Idle);
}

TEST_F(AutoUpdateTest, AFailedManualCheckWarnsAndMayOpenTheDownloadPage) {
  struct Case {
    std::size_t answer;
    bool opens;
  };
  // The answer is the index of a button: 0 is "Close" and 1 is "Open Download Page", and only the
  // latter may open the address.
  for (const Case c : {Case{0, false}, Case{1, true}}) {
    SCOPED_TRACE(c.answer);
    // Drops the entries of the previous round, so that open_external shows this case alone.
    app.clear_log();
    fake->outcomes.push_back(failed("Could not resolve host"));
    app.queue_alert_answer(c.answer);
    // The menu bar's item starts the same check.
    const std::string errors = stderr_of([&] { app.click_menu("check-update"); });
    EXPECT_EQ(errors, "[velarto] update check failed: Could not resolve host\n");
    // Takes the newest alert, so any from the previous case do not matter.
    const platform::AlertRequest& alert = app.alerts().back();
    EXPECT_EQ(alert.level, platform::AlertLevel::Warning);
    EXPECT_EQ(alert.title, "Couldn't check for updates");
    EXPECT_EQ(alert.message, "Check your internet connection and try again.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Close", "Open Download Page"}));
    EXPECT_EQ(
        app.entries("open_external"),
        c.opens ? std::vector<std::string>{"open_external " + service("/download?installed=0.2.7")}
                : std::vector<std::string>{});
    EXPECT_EQ(tray_label(), "Check for Updates");
    EXPECT_TRUE(items_enabled());
  }
}

TEST_F(AutoUpdateTest, AManualCheckThatFindsAnUpdateRestartsAtOnceWithoutAMarker) {
  fake->outcomes.push_back(downloaded("0.2.8"));
  EXPECT_EQ(pick(), "");
  // The user asked for the update, so it is installed and the app restarts with no dialog and no
  // idle wait.
  EXPECT_TRUE(app.alerts().empty());
  EXPECT_EQ(fake->installs, std::vector<std::string>{"0.2.8:pkg"});
  EXPECT_EQ(app.exit_status(), platform::RESTART_STATUS);
  EXPECT_FALSE(std::filesystem::exists(relaunch_marker()));
}

// A system package or a plain install cannot put a package into place: it never downloads, never
// offers the restart, checks only when asked, and says where the new version comes from.
TEST_F(AutoUpdateTest, ACopyThatCannotInstallUpdatesOnlySaysWhereToGetThem) {
  struct Case {
    updater::InstallKind kind;
    std::string message;
  };
  const Case cases[] = {
      {updater::InstallKind::SystemPackage,
       "Your system's package manager installs it with your other software updates."},
      {updater::InstallKind::Unmanaged,
       "This copy of velarto cannot update itself. Get the new version from the download page."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    app.clear_log();
    fake->kind = c.kind;
    fake->checks = 0;
    // Updates are on offer from the start, so the absence of checks during the ticks below comes
    // from the install kind alone.
    fake->outcomes = {downloaded("0.2.8"), downloaded("0.2.8")};
    // 400 minutes go past both the first tick and the six-hour mark at which other copies check
    // again.
    for (int minute = 0; minute < 400; ++minute) EXPECT_EQ(tick(), "");
    EXPECT_EQ(fake->checks, 0) << "no automatic check";

    // Alerts are counted relative to this point, so the assertion holds in both rounds of the
    // loop.
    const std::size_t alerts_before = app.alerts().size();
    // Picks the second button, which should open the download page.
    app.queue_alert_answer(1);
    EXPECT_EQ(pick(), "");
    EXPECT_EQ(fake->checks, 1);
    // The version was found, yet nothing is installed and the phase goes back to Idle, so no
    // restart is offered.
    EXPECT_TRUE(fake->installs.empty());
    EXPECT_EQ(updates->phase(), UpdatePhase::Idle);
    EXPECT_EQ(tray_label(), "Check for Updates");
    EXPECT_EQ(menu_label(), "Check for Updates…");
    EXPECT_TRUE(items_enabled());
    ASSERT_EQ(app.alerts().size(), alerts_before + 1);
    const platform::AlertRequest& alert = app.alerts().back();
    EXPECT_EQ(alert.level, platform::AlertLevel::Informational);
    EXPECT_EQ(alert.title, "velarto 0.2.8 is available");
    EXPECT_EQ(alert.message, c.message);
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Close", "Open Download Page"}));
    EXPECT_EQ(app.entries("open_external"),
              std::vector<std::string>{"open_external " + service("/download?installed=0.2.7")});
    EXPECT_FALSE(app.exit_status());
  }
  // Nothing newer, or no answer: the same dialogs as any copy.
  fake->outcomes = {updater::NoUpdate{}, failed("Could not resolve host")};
  app.clear_log();
  // This pick takes the NoUpdate outcome from the queue and the next one takes the failure, so
  // their order matters.
  EXPECT_EQ(pick(), "");
  EXPECT_EQ(app.alerts().back().title, "velarto is up to date");
  EXPECT_EQ(pick(), "[velarto] update check failed: Could not resolve host\n");
  EXPECT_EQ(app.alerts().back().title, "Couldn't check for updates");
  EXPECT_EQ(tray_label(), "Check for Updates");
}

TEST_F(AutoUpdateTest, APickWhileBusyIsIgnored) {
  bool picked_again = false;
  fake->during_check = [&] {
    // std::exchange returns the old value, so the first call goes on and a later one returns.
    // Without this, a second pick that did start a check would recurse without end instead of
    // failing the counts below.
    if (std::exchange(picked_again, true)) return;
    app.click_tray("tray-check-update");  // the second pick, while the first check runs
  };
  EXPECT_EQ(pick(), "");
  EXPECT_EQ(fake->checks, 1);
  // One dialog for two picks: the ignored one is dropped, not queued for later.
  EXPECT_EQ(app.alerts().size(), 1u);
}

// The same controller with its workers on threads of their own, as in the product: what a
// worker hands to the main thread arrives there while the worker waits, and the locks keep both
// sides consistent.
class AutoUpdateThreadsTest : public AutoUpdateTest {
 protected:
  void SetUp() override {
    // The base setup runs first, while threads are still held back, so the shell's own checker
    // does not start ticking alongside the tests.
    AutoUpdateTest::SetUp();
    app.use_real_threads();
  }
  // The checker's ticks on a thread of their own while the test plays the main thread, after
  // `meanwhile` ran there.
  void tick_on_checker_thread(
      int ticks, const std::function<void()>& meanwhile = [] {}) {
    // Written by the checker thread and read by the main loop's condition, hence atomic.
    std::atomic<bool> done = false;
    std::thread checker_thread([&] {
      for (int i = 0; i < ticks; ++i) {
        app.advance(UPDATE_CHECKER_TICK);
        update_checker_tick(app, *updates, checker);
      }
      done = true;
    });
    // Runs after the thread has started but before the main loop does, so work handed to the main
    // thread waits until this returns.
    meanwhile();
    // The loop has to run before the join: a tick may wait for an answer from the main thread, and
    // joining first would leave the two waiting for each other.
    EXPECT_TRUE(app.run_main_loop_until([&] { return done.load(); }));
    checker_thread.join();
  }
};

TEST_F(AutoUpdateThreadsTest, AManualCheckRunsOffTheMainThreadAndAsksThere) {
  std::thread::id checked_on;
  // Written on the worker and read only after join_threads(), so the plain variable is not raced
  // on.
  fake->during_check = [&] { checked_on = std::this_thread::get_id(); };
  app.click_tray("tray-check-update");
  // The alert shows that the check got as far as its dialog; the join after it lets the worker
  // finish before labels and phase are read.
  ASSERT_TRUE(app.run_main_loop_until([&] { return app.alerts().size() == 1; }));
  app.join_threads();
  EXPECT_NE(checked_on, std::this_thread::get_id());
  EXPECT_EQ(app.alerts()[0].title, "velarto is up to date");
  EXPECT_EQ(tray_label(), "Check for Updates");
  EXPECT_TRUE(items_enabled());
  EXPECT_EQ(updates->phase(), UpdatePhase::Idle);
}

TEST_F(AutoUpdateThreadsTest, AnUpdateFoundByAManualCheckRestartsFromItsWorker) {
  fake->outcomes.push_back(downloaded("0.2.8"));
  app.click_tray("tray-check-update");
  // The worker needs the main loop to keep running until the restart has been asked for, so the
  // loop waits on the exit status.
  ASSERT_TRUE(app.run_main_loop_until([&] { return app.exit_status().has_value(); }));
  app.join_threads();
  EXPECT_EQ(app.exit_status(), platform::RESTART_STATUS);
  EXPECT_EQ(fake->installs, std::vector<std::string>{"0.2.8:pkg"});
}

TEST_F(AutoUpdateThreadsTest, TheCheckerAsksTheMainThreadAboutWindowsAndRestartsWhenIdle) {
  fake->outcomes.push_back(downloaded("1.2.3"));
  // Ten ticks suffice because the one that installs is also the first idle minute.
  tick_on_checker_thread(10);
  EXPECT_EQ(app.exit_status(), platform::RESTART_STATUS);
  EXPECT_TRUE(std::filesystem::exists(relaunch_marker()));
}

TEST_F(AutoUpdateThreadsTest, APickDuringAnAutomaticCheckIsIgnored) {
  // Two promises fix the order of events: `checking` tells the test that the check has begun, and
  // `release` lets it end.
  std::promise<void> checking;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  fake->during_check = [&] {
    // A promise can be set only once, so a second check would throw here instead of passing
    // unnoticed.
    checking.set_value();
    released.wait();
  };
  tick_on_checker_thread(1, [&] {
    checking.get_future().wait();
    // The check is held open at this point, so the pick is certain to arrive while it runs.
    app.click_tray("tray-check-update");
    release.set_value();
  });
  app.join_threads();
  EXPECT_EQ(fake->checks, 1);
  // An automatic check that finds nothing stays silent, so an alert here could only come from the
  // pick.
  EXPECT_TRUE(app.alerts().empty());
  EXPECT_EQ(tray_label(), "Check for Updates");
  EXPECT_EQ(updates->phase(), UpdatePhase::Idle);
}

}  // namespace
}  // namespace velarto::testing
