// The update check, download and verification as one blocking call, for the update controller.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "updater/endpoint.h"
#include "updater/error.h"
#include "updater/http.h"
#include "updater/manifest.h"
#include "updater/semver.h"

namespace velarto::updater {

struct UpdaterSettings {
  // Endpoint URL templates, asked in order.
  std::vector<std::string> endpoints;
  // Base64 of the publisher's minisign public key file.
  std::string pubkey;
  Version current_version;
  PlatformValues platform = linux_platform(BUNDLE_TYPE_BUNDLE);
  // Off: only a version of higher precedence is an update.
  bool allow_downgrades = false;
  // Off: a signature whose trusted comment names no version is accepted. A version it names
  // must be the announced one and newer than the running one either way.
  bool require_signed_version = true;
  HttpSettings http;
};

struct NoUpdate {};
struct Downloaded {
  UpdateRelease release;
  std::vector<std::uint8_t> package;  // verified against the release's signature
};
struct Failed {
  Error error;
};
using UpdateOutcome = std::variant<NoUpdate, Downloaded, Failed>;

// Asks the endpoints in order: 204 means no update at once; another 2xx answer is the manifest;
// any other status or a transport failure moves on to the next endpoint.
Result<std::optional<UpdateRelease>> check_for_update(const UpdaterSettings& settings);

// The checks a package goes through before it is trusted: the settings' public key and their
// version rules, for the version the service announced.
Result<> verify_update_package(const UpdaterSettings& settings, std::string_view signature_base64,
                               std::span<const std::uint8_t> package,
                               std::string_view announced_version);

// Downloads the release's package and verifies it with the settings' public key.
Result<std::vector<std::uint8_t>> download_package(const UpdateRelease& release,
                                                   const UpdaterSettings& settings);

// The check and, when a newer release is offered, its download and verification. Blocking, on
// the calling thread.
UpdateOutcome check_and_download(const UpdaterSettings& settings);

}  // namespace velarto::updater
