#include "update/update_service.h"

#include <variant>

#include "config/build_config.h"
#include "platform/proxy.h"
#include "updater/admin_install.h"
#include "updater/archive.h"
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

const updater::Installation& ProtocolUpdateService::installation() {
  std::call_once(found_, [this] { installation_ = updater::find_installation(executable_); });
  return installation_;
}

updater::UpdaterSettings ProtocolUpdateService::settings_for_install() {
  updater::UpdaterSettings settings = settings_;
  if (installation().kind == updater::InstallKind::SystemPackage) {
    settings.platform = updater::linux_platform(updater::BUNDLE_TYPE_DEB);
  }
  return settings;
}

updater::UpdateOutcome ProtocolUpdateService::check_and_download() {
  auto outcome = updater::check_and_download(settings_for_install());
  // A package that would not leave a program where this one is fails now, so that the restart
  // is never offered for an update that cannot be installed.
  if (auto* found = std::get_if<updater::Downloaded>(&outcome)) {
    const std::string program = installation().program.string();
    if (auto complete = updater::check_package_program(found->package, program); !complete) {
      return updater::Failed{complete.error()};
    }
  }
  return outcome;
}

updater::Result<std::optional<updater::UpdateRelease>> ProtocolUpdateService::check_only() {
  return updater::check_for_update(settings_for_install());
}

platform::Result<> ProtocolUpdateService::install(const updater::UpdateRelease& release,
                                                  const std::vector<std::uint8_t>& package) {
  // The package was verified against the release's signature when it was downloaded.
  const updater::Installation& where = installation();
  if (where.kind != updater::InstallKind::Bundle || updater::bundle_is_writable(where.root)) {
    return updater::install_into(package, where);
  }
  return updater::install_with_admin_rights(
      package, {executable_, release.signature, updater::to_string(release.version)});
}

bool ProtocolUpdateService::bundle_is_writable() {
  const updater::Installation& where = installation();
  return where.kind == updater::InstallKind::Bundle && updater::bundle_is_writable(where.root);
}

updater::InstallKind ProtocolUpdateService::install_kind() {
  return installation().kind;
}

std::shared_ptr<UpdateService> make_update_service(std::filesystem::path executable) {
  return std::make_shared<ProtocolUpdateService>(configured_updater_settings(),
                                                 std::move(executable));
}

}  // namespace velarto
