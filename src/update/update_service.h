// The update controller's service over the update protocol: the configured endpoint and key, the
// running version, and the bundle of the executable the process was started from.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "update/auto_update.h"
#include "updater/updater.h"

namespace velarto {

// The settings the shell was built with. Test builds that trust an extra CA trust it here too.
updater::UpdaterSettings configured_updater_settings();

class ProtocolUpdateService final : public UpdateService {
 public:
  ProtocolUpdateService(updater::UpdaterSettings settings, std::filesystem::path executable);

  updater::UpdateOutcome check_and_download() override;
  platform::Result<> install(const updater::UpdateRelease& release,
                             const std::vector<std::uint8_t>& package) override;
  bool bundle_is_writable() override;
  updater::InstallKind install_kind() override;
  updater::Result<std::optional<updater::UpdateRelease>> check_only() override;

 private:
  // Found on first use, on a worker thread: it reads the install's marker file.
  const updater::Installation& installation();
  // The settings with the bundle type of this install, which the service is told.
  updater::UpdaterSettings settings_for_install();

  updater::UpdaterSettings settings_;
  std::filesystem::path executable_;
  std::once_flag found_;
  updater::Installation installation_;
};

// The service for the executable at `executable`, as resolved when the process started.
std::shared_ptr<UpdateService> make_update_service(std::filesystem::path executable);

}  // namespace velarto
