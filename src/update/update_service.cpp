#include "update/update_service.h"

#include "config/build_config.h"
#include "platform/proxy.h"
#include "updater/install.h"

namespace velarto {

updater::UpdaterSettings configured_updater_settings() {
  updater::UpdaterSettings settings;
  settings.endpoints = {std::string(config::UPDATE_ENDPOINT)};
  settings.pubkey = std::string(config::UPDATE_PUBLIC_KEY);
  // The version is a build constant, checked by the tests to parse.
  settings.current_version = updater::parse_version(config::VERSION).value_or(updater::Version{});
  settings.require_signed_version = !config::ACCEPT_UNVERSIONED_SIGNATURES;
  settings.http.test_ca_file = std::filesystem::path(config::EXTRA_TRUSTED_CA_FILE);
  // Checks run on the update worker, where the lookup may block.
  settings.http.proxy_for = platform::desktop_proxy_for;
  return settings;
}

ProtocolUpdateService::ProtocolUpdateService(updater::UpdaterSettings settings,
                                             std::filesystem::path executable)
    : settings_(std::move(settings)), executable_(std::move(executable)) {}

updater::UpdateOutcome ProtocolUpdateService::check_and_download() {
  return updater::check_and_download(settings_);
}

platform::Result<> ProtocolUpdateService::install(const updater::UpdateRelease&,
                                                  const std::vector<std::uint8_t>& package) {
  // The package was verified against the release's signature when it was downloaded.
  return updater::install_update(package, executable_);
}

bool ProtocolUpdateService::bundle_is_writable() {
  const auto bundle = updater::bundle_of(executable_);
  return bundle && updater::bundle_is_writable(*bundle);
}

std::shared_ptr<UpdateService> make_update_service(std::filesystem::path executable) {
  return std::make_shared<ProtocolUpdateService>(configured_updater_settings(),
                                                 std::move(executable));
}

}  // namespace velarto
