/*
 * Runs the update cycle: find a release, download it, install it, restart. The phase is the gate:
 * a check moves Idle to Busy, an accepted download moves to Ready with a pending update, and a
 * restart takes that update out by moving Ready to Busy again, so two threads do not work on one
 * update. The background checker and the manual check share the accept and restart steps, but only
 * the manual one shows dialogs and changes the menu items while it checks. A dialog blocks its
 * worker thread until the main thread has the answer.
 */
#include "update/auto_update.h"

#include <array>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/markers.h"
#include "base/report.h"
#include "config/build_config.h"
#include "config/window_labels.h"
#include "navigation/navigation.h"
#include "platform/main_thread.h"
#include "service/service.h"
#include "text/strings.h"

namespace velarto {

namespace {

// Looked at in this order; the notification card never counts as in use.
constexpr std::array<std::string_view, 5> WINDOWS_IN_USE_ORDER = {
    config::MAIN_LABEL, config::QUICK_LABEL, config::CAPTURE_LABEL, config::PREVIEW_LABEL,
    config::SPLASH_LABEL};

std::string text(platform::App& app, UiText key) {
  return std::string(ui_text(key, ui_language(app.preferred_languages())));
}

// A modal alert answered on the main thread while this thread waits.
std::optional<std::size_t> ask(platform::App& app, platform::AlertRequest request) {
  auto answer = platform::call_on_main_and_wait<platform::Result<std::size_t>>(
      app, [&app, request = std::move(request)] { return app.show_alert(request); });
  // Two layers can fail, the call to the main thread and the alert itself. Both become nullopt,
  // which is treated as no button pressed.
  if (!answer || !*answer) return std::nullopt;
  return **answer;
}

// Shows a dialog whose buttons end with "Open Download Page" and opens that page when it is the
// answer. The answer is told by the pressed button's text, in the language of the moment.
void ask_and_open_download_page(platform::App& app, const platform::AlertRequest& request) {
  const auto answer = ask(app, request);
  // The index is tested before it is used. With the buttons {Close, Open Download Page}, answer 0
  // does nothing and answer 1 opens the page.
  if (answer && *answer < request.buttons.size() &&
      request.buttons[*answer] == text(app, UiText::open_download_page)) {
    if (auto page = url::parse(download_page_url())) open_external_url(app, *page);
  }
}

void show_up_to_date(platform::App& app) {
  platform::AlertRequest request;
  request.level = platform::AlertLevel::Informational;
  request.title = text(app, UiText::up_to_date_title);
  request.message = fill_version(text(app, UiText::up_to_date_message), config::VERSION);
  request.buttons = {"OK"};
  (void)ask(app, std::move(request));
}

void show_check_failed(platform::App& app) {
  platform::AlertRequest request;
  request.level = platform::AlertLevel::Warning;
  request.title = text(app, UiText::check_failed_title);
  request.message = text(app, UiText::check_failed_message);
  request.buttons = {text(app, UiText::close), text(app, UiText::open_download_page)};
  ask_and_open_download_page(app, request);
}

// A newer release this copy cannot install: the system's package manager brings it, or the user
// gets it from the download page.
void show_update_elsewhere(platform::App& app, updater::InstallKind kind,
                           std::string_view version) {
  platform::AlertRequest request;
  request.level = platform::AlertLevel::Informational;
  request.title = fill_version(text(app, UiText::update_available_title), version);
  request.message = text(app, kind == updater::InstallKind::SystemPackage
                                  ? UiText::update_by_package_manager_message
                                  : UiText::update_by_download_message);
  request.buttons = {text(app, UiText::close), text(app, UiText::open_download_page)};
  ask_and_open_download_page(app, request);
}

// The visitor of an update outcome: one lambda for each alternative.
template <class... Cases>
struct OnOutcome : Cases... {
  using Cases::operator()...;
};

void report_check_failure(const updater::Failed& failed) {
  report("update check failed", failed.error.message);
}

updater::UpdateOutcome check_and_download(AutoUpdate& updates) {
  // A missing service becomes an ordinary failure, so a manual check in such a build ends in the
  // failed-check dialog.
  if (updates.service() == nullptr) {
    return updater::Failed{Error{"this build has no update service"}};
  }
  return updates.service()->check_and_download();
}

// Only a bundle can put what it downloads into place; any other copy would download for nothing.
bool installs_updates_itself(AutoUpdate& updates) {
  return updates.service() != nullptr &&
         updates.service()->install_kind() == updater::InstallKind::Bundle;
}

// The manual check of a copy that cannot install updates: never "Restart to Update", only news.
void run_check_without_install(platform::App& app, AutoUpdate& updates) {
  const auto found = updates.service()->check_only();
  // The phase and the items are given back before any dialog, because a dialog holds this thread
  // until it is answered and would keep further checks locked out for as long as it is open.
  updates.set_update_phase(UpdatePhase::Idle);
  updates.set_update_items(std::nullopt, true);
  if (!found) {
    report_check_failure(updater::Failed{found.error()});
    show_check_failed(app);
  } else if (!*found) {
    show_up_to_date(app);
  } else {
    show_update_elsewhere(app, updates.service()->install_kind(),
                          updater::to_string((*found)->version));
  }
}

void remove_relaunch_marker(platform::App& app) {
  const auto dir = app.app_data_dir();
  if (!dir) return;
  std::error_code ignored;
  std::filesystem::remove(*dir / RELAUNCH_MARKER, ignored);
}

}  // namespace

// -- State ------------------------------------------------------------------------------------

AutoUpdate::AutoUpdate(std::shared_ptr<UpdateService> service) : service_(std::move(service)) {}

void AutoUpdate::register_update_item(std::shared_ptr<platform::MenuItem> item,
                                      std::string idle_label) {
  const std::lock_guard lock(items_lock_);
  update_items_.push_back({std::move(item), std::move(idle_label)});
}

void AutoUpdate::set_update_items(const std::optional<std::string>& label, bool enabled) {
  std::vector<UpdateItem> items;
  {
    // The list is copied so that the lock is not held during the calls on the items; the copied
    // shared pointers keep the items alive meanwhile.
    const std::lock_guard lock(items_lock_);
    items = update_items_;
  }
  for (const UpdateItem& entry : items) {
    entry.item->set_label(label.value_or(entry.idle_label));
    entry.item->set_enabled(enabled);
  }
}

void AutoUpdate::set_update_phase(UpdatePhase phase, std::optional<PendingUpdate> pending) {
  // Declared before the lock because locals are destroyed in reverse order: the old update, with
  // its package bytes, is freed only after the lock is released.
  std::optional<PendingUpdate> dropped;
  const std::lock_guard lock(phase_lock_);
  dropped = std::move(pending_);
  phase_ = phase;
  // An update passed with any other phase is discarded, which keeps `pending_` empty outside
  // Ready.
  pending_ = phase == UpdatePhase::Ready ? std::move(pending) : std::nullopt;
}

UpdatePhase AutoUpdate::phase() {
  const std::lock_guard lock(phase_lock_);
  return phase_;
}

std::uint32_t AutoUpdate::idle_minutes() {
  const std::lock_guard lock(phase_lock_);
  return idle_minutes_;
}

bool AutoUpdate::begin_check() {
  const std::lock_guard lock(phase_lock_);
  // The test and the change share one lock, so of two threads that ask at once only one gets the
  // check.
  if (phase_ != UpdatePhase::Idle) return false;
  phase_ = UpdatePhase::Busy;
  return true;
}

UpdatePhase AutoUpdate::begin_manual_check() {
  const std::lock_guard lock(phase_lock_);
  // The phase is returned as it was before the change: Idle tells the caller that it now owns the
  // check and has to end the Busy phase.
  const UpdatePhase found = phase_;
  if (found == UpdatePhase::Idle) phase_ = UpdatePhase::Busy;
  return found;
}

std::optional<PendingUpdate> AutoUpdate::take_ready_update() {
  const std::lock_guard lock(phase_lock_);
  idle_minutes_ = 0;
  if (phase_ != UpdatePhase::Ready) return std::nullopt;
  phase_ = UpdatePhase::Busy;
  // The exchange leaves `pending_` empty; a plain move would leave it engaged with a moved-from
  // value.
  return std::exchange(pending_, std::nullopt);
}

bool AutoUpdate::count_idle_tick(bool window_busy) {
  const std::lock_guard lock(phase_lock_);
  // An update that still has to be installed does not count, so it waits for the user. Otherwise
  // nine quiet ticks return false and the tenth returns true, while a busy tick after the ninth
  // sends the count back to 0.
  if (phase_ == UpdatePhase::Ready && pending_ && pending_->installed && !window_busy) {
    ++idle_minutes_;
    return idle_minutes_ >= IDLE_TICKS_BEFORE_RESTART;
  }
  idle_minutes_ = 0;
  return false;
}

// -- The checker ------------------------------------------------------------------------------

platform::Result<> start_update_checker(platform::App& app, std::shared_ptr<AutoUpdate> updates) {
  return app.spawn_detached("update checker", [&app, updates] {
    // The first mark falls at the end of the first sleep, so the first check comes about a minute
    // after the start. The lambda's shared pointer keeps the controller alive for the thread.
    UpdateChecker checker{app.now() + UPDATE_CHECKER_TICK};
    for (;;) {
      app.sleep_for(UPDATE_CHECKER_TICK);
      update_checker_tick(app, *updates, checker);
    }
  });
}

void update_checker_tick(platform::App& app, AutoUpdate& updates, UpdateChecker& checker) {
  const auto now = app.now();
  // A check due at second 60 sets the next mark to 21660. If the phase is not Idle at that moment,
  // no other background check is tried until then.
  if (now >= checker.next_check) {
    // Moved on before the phase is looked at: a skipped check waits for the next mark.
    checker.next_check = now + UPDATE_CHECK_INTERVAL;
    // A system package is updated by the package manager; a copy that cannot install anything
    // checks only when the user asks.
    if (installs_updates_itself(updates) && updates.begin_check()) {
      // The download runs on this thread, so no ticks are counted during it. The outcome is a
      // temporary, which lets the Downloaded case move the package instead of copying it. Every
      // case has to leave Busy, or later checks would stay locked out.
      std::visit(OnOutcome{
                     [&](updater::Downloaded&& found) {
                       accept_update(app, updates, std::move(found.release),
                                     std::move(found.package));
                     },
                     [&](const updater::Failed& failed) {
                       report_check_failure(failed);
                       updates.set_update_phase(UpdatePhase::Idle);
                     },
                     [&](const updater::NoUpdate&) { updates.set_update_phase(UpdatePhase::Idle); },
                 },
                 check_and_download(updates));
    }
  }
  const bool busy = window_in_use(app);
  if (updates.count_idle_tick(busy)) install_and_restart(app, updates, true);
}

bool window_in_use(platform::App& app) {
  const auto in_use = platform::call_on_main_and_wait<bool>(app, [&app] {
    for (std::string_view label : WINDOWS_IN_USE_ORDER) {
      const platform::WindowRef window = app.find_window(label);
      if (!window) continue;
      const auto visible = window->is_visible();
      if (!visible || !*visible) continue;
      const auto minimized = window->is_minimized();
      // Unlike an unreadable visibility, which skips the window, an unreadable minimized state
      // counts as in use: a visible window holds back the restart unless it is known to be
      // minimized.
      if (!minimized || !*minimized) return true;
    }
    return false;
  });
  // Without an answer nobody can be using a window: the loop has ended.
  return in_use.value_or(false);
}

// -- Checks the user asked for ----------------------------------------------------------------

void check_for_updates_now(platform::App& app, const std::shared_ptr<AutoUpdate>& updates) {
  // The cases are the phase as found. In the Idle case it is already Busy, so a failed start has
  // to reset it.
  switch (updates->begin_manual_check()) {
    case UpdatePhase::Busy:
      return;
    // The phase stays Ready until the new thread takes the update, so if the thread cannot start,
    // the next click tries again.
    case UpdatePhase::Ready: {
      auto started = app.spawn_detached(
          "update restart", [&app, updates] { install_and_restart(app, *updates, false); });
      if (!started) report("failed to start the update", started.error().message);
      return;
    }
    case UpdatePhase::Idle: {
      updates->set_update_items(text(app, UiText::checking_for_updates), false);
      auto started =
          app.spawn_detached("update check", [&app, updates] { run_manual_check(app, *updates); });
      if (!started) {
        // Without its thread the check never ends: give the items back at once.
        report("failed to start the update check", started.error().message);
        updates->set_update_phase(UpdatePhase::Idle);
        updates->set_update_items(std::nullopt, true);
      }
      return;
    }
  }
}

void run_manual_check(platform::App& app, AutoUpdate& updates) {
  // A null service skips this branch, which would dereference it, and turns into a failure in the
  // check below.
  if (updates.service() != nullptr && !installs_updates_itself(updates)) {
    run_check_without_install(app, updates);
    return;
  }
  std::visit(OnOutcome{
                 [&](const updater::NoUpdate&) {
                   updates.set_update_phase(UpdatePhase::Idle);
                   updates.set_update_items(std::nullopt, true);
                   show_up_to_date(app);
                 },
                 [&](const updater::Failed& failed) {
                   report_check_failure(failed);
                   updates.set_update_phase(UpdatePhase::Idle);
                   updates.set_update_items(std::nullopt, true);
                   show_check_failed(app);
                 },
                 [&](updater::Downloaded&& found) {
                   accept_update(app, updates, std::move(found.release), std::move(found.package));
                   // A check the user asked for goes straight on to the restart, without a
                   // relaunch marker.
                   install_and_restart(app, updates, false);
                 },
             },
             check_and_download(updates));
}

// -- Installing and restarting ----------------------------------------------------------------

void accept_update(platform::App& app, AutoUpdate& updates, updater::UpdateRelease release,
                   std::vector<std::uint8_t> package) {
  PendingUpdate pending;
  pending.version = updater::to_string(release.version);
  const bool writable = updates.service() != nullptr && updates.service()->bundle_is_writable();
  if (writable) {
    auto installed = updates.service()->install(release, package);
    if (installed) {
      pending.installed = true;
    } else {
      report("failed to install update " + pending.version, installed.error().message);
    }
  }
  // Whether the install was skipped or failed, the release and its package are kept, and
  // install_and_restart installs them later. After a successful install both stay empty, and the
  // restart has nothing left to install.
  if (!pending.installed) {
    pending.release = std::move(release);
    pending.package = std::move(package);
  }
  const std::string version = pending.version;
  // The phase changes before the label, so a click on the restart label already finds Ready.
  updates.set_update_phase(UpdatePhase::Ready, std::move(pending));
  updates.set_update_items(fill_version(text(app, UiText::restart_to_update), version), true);
}

void install_and_restart(platform::App& app, AutoUpdate& updates, bool record_relaunch) {
  // Taking the update moves Ready to Busy, so a click and the automatic restart cannot both apply
  // it: the second one gets nothing and returns.
  std::optional<PendingUpdate> pending = updates.take_ready_update();
  if (!pending) return;
  // The marker is recorded ahead of the install, which is why a failed install below has to remove
  // it. A marker that cannot be recorded is reported and does not stop the restart.
  if (record_relaunch && !record_marker(app.app_data_dir(), RELAUNCH_MARKER)) {
    report("relaunch marker already present");
  }
  if (pending->release) {
    auto installed = updates.service() != nullptr
                         ? updates.service()->install(*pending->release, pending->package)
                         : platform::fail("this build has no update service");
    if (!installed) {
      report("failed to install update " + pending->version, installed.error().message);
      if (record_relaunch) remove_relaunch_marker(app);
      // The whole update goes back, package included, so that a later click can try the install
      // again.
      updates.set_update_phase(UpdatePhase::Ready, std::move(pending));
      return;
    }
  }
  app.restart();
}

std::string download_page_url() {
  url::Url page = service_url("/download");
  // For an installed version 1.2.3 the query would be `installed=1.2.3`.
  page.set_query_pairs({{"installed", std::string(config::VERSION)}});
  return page.href();
}

}  // namespace velarto
