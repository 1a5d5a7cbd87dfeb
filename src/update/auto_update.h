// The update controller: a background checker that looks for a new release a minute after start
// and every six hours after that, installs what it finds into the bundle when it may, and restarts
// the shell into it once no window has been in use for ten minutes (or when the user asks). The
// update menu items of the tray and the menu bar start a check by hand and offer the restart.
//
// State is shared between the main thread, the checker thread and short-lived worker threads under
// two locks, each held only to read or write its fields and never together.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "updater/install.h"
#include "updater/updater.h"

namespace velarto {

// The update protocol as the controller uses it: blocking calls on the calling thread.
class UpdateService {
 public:
  virtual ~UpdateService() = default;
  // Check, download and verification in one. A failure's error is the display text.
  virtual updater::UpdateOutcome check_and_download() = 0;
  // Replaces the running bundle with the package's content. Errors carry a display text.
  virtual platform::Result<> install(const updater::UpdateRelease& release,
                                     const std::vector<std::uint8_t>& package) = 0;
  // Whether the running bundle may be replaced without asking for administrator rights.
  virtual bool bundle_is_writable() = 0;
  // How this copy was installed: only a bundle installs what it downloads. May read the disk.
  virtual updater::InstallKind install_kind() = 0;
  // The check alone, for a copy that cannot install a package: the newer release, if any.
  virtual updater::Result<std::optional<updater::UpdateRelease>> check_only() = 0;
};

enum class UpdatePhase : std::uint8_t { Idle, Busy, Ready };

// Owned by the Ready phase.
struct PendingUpdate {
  std::optional<updater::UpdateRelease> release;  // present while it still has to be installed
  std::vector<std::uint8_t> package;
  std::string version;
  bool installed = false;
};

class AutoUpdate {
 public:
  explicit AutoUpdate(std::shared_ptr<UpdateService> service = nullptr);

  // Registration does not change the item.
  void register_update_item(std::shared_ptr<platform::MenuItem> item, std::string idle_label);

  // Every registered item, in registration order, shows `label` (its idle label when none is
  // given) and takes `enabled`. The changes reach the menus on the main thread.
  void set_update_items(const std::optional<std::string>& label, bool enabled);

  // Drops the pending update of the current phase and stores the new one.
  void set_update_phase(UpdatePhase phase, std::optional<PendingUpdate> pending = std::nullopt);

  UpdatePhase phase();
  std::uint32_t idle_minutes();
  // Null only in a shell built without an update service.
  UpdateService* service() const { return service_.get(); }

  // The phase moves, each under the phase lock alone.
  // Idle to Busy: true when the caller now owns a check.
  bool begin_check();
  // Idle to Busy for a check the user asked for; returns the phase found.
  UpdatePhase begin_manual_check();
  // Ready to Busy: the pending update for the caller to install and restart into. The idle count
  // starts again either way.
  std::optional<PendingUpdate> take_ready_update();
  // Counts a checker tick towards the automatic restart: only an installed update and no window
  // in use count, anything else starts the count again. True once the count reaches ten.
  bool count_idle_tick(bool window_busy);

 private:
  struct UpdateItem {
    std::shared_ptr<platform::MenuItem> item;
    std::string idle_label;
  };

  std::shared_ptr<UpdateService> service_;

  std::mutex phase_lock_;
  UpdatePhase phase_ = UpdatePhase::Idle;
  std::optional<PendingUpdate> pending_;  // only while Ready
  std::uint32_t idle_minutes_ = 0;

  std::mutex items_lock_;
  std::vector<UpdateItem> update_items_;
};

// The checker's own schedule, on the wall clock.
struct UpdateChecker {
  std::chrono::system_clock::time_point next_check;
};

inline constexpr std::chrono::seconds UPDATE_CHECKER_TICK{60};
inline constexpr std::chrono::seconds UPDATE_CHECK_INTERVAL{21600};
inline constexpr std::uint32_t IDLE_TICKS_BEFORE_RESTART = 10;

// Starts the checker on a detached thread of its own; it never ends.
platform::Result<> start_update_checker(platform::App& app, std::shared_ptr<AutoUpdate> updates);

// What the checker does after each sleep: a check when one is due, then the idle count.
void update_checker_tick(platform::App& app, AutoUpdate& updates, UpdateChecker& checker);

// Whether a shell window is visible and not minimized ("notify" is not looked at).
bool window_in_use(platform::App& app);

// The action of both update items: a check the user asked for, or the restart when an update is
// ready. Called on the main thread; returns at once.
void check_for_updates_now(platform::App& app, const std::shared_ptr<AutoUpdate>& updates);

// The manual check as its worker thread runs it. A copy that cannot install updates itself only
// asks whether there is one and says where to get it.
void run_manual_check(platform::App& app, AutoUpdate& updates);

// Installs what needs installing now and moves to Ready with the restart offered.
void accept_update(platform::App& app, AutoUpdate& updates, updater::UpdateRelease release,
                   std::vector<std::uint8_t> package);

// Applies the pending update and restarts; `record_relaunch` only for the automatic restart.
void install_and_restart(platform::App& app, AutoUpdate& updates, bool record_relaunch);

// The service's download page, telling it which version is installed.
std::string download_page_url();

}  // namespace velarto
