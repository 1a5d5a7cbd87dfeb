/*
 * Asks the configured endpoints in turn whether a release is on offer, fetches its package and
 * hands the bytes on once their signature has been verified. check_and_download chains the two
 * steps: the release that check_for_update yields supplies the URL, signature and version that
 * download_package works with. The functions share no state of their own; the same settings,
 * passed down by reference, govern both steps. Errors travel back as values until
 * check_and_download turns them into a Failed outcome.
 */
#include "updater/updater.h"

#include <string_view>
#include <utility>

#include "updater/minisign.h"

namespace velarto::updater {
namespace {

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

// The endpoints with their placeholders filled in, all checked before any request is made.
Result<std::vector<url::Url>> request_urls(const UpdaterSettings& settings) {
  if (settings.endpoints.empty()) return fail("no update endpoint is configured");
  std::vector<url::Url> urls;
  // One bad entry fails the whole check: if the last of three endpoints does not parse, no request
  // goes out, not even to the first two.
  for (const auto& endpoint : settings.endpoints) {
    const auto parsed = url::parse(endpoint);
    if (!parsed) {
      return fail("invalid update endpoint \"" + endpoint + "\": " + parsed.error().message);
    }
    auto expanded = expand_endpoint(*parsed, settings.current_version, settings.platform);
    if (!expanded) return std::unexpected(expanded.error());
    // The expanded URL is checked rather than the template, since it is the one that will be
    // requested.
    if (auto allowed = check_transport(*expanded, settings.http); !allowed) {
      return std::unexpected(allowed.error());
    }
    urls.push_back(std::move(*expanded));
  }
  return urls;
}

Result<std::optional<UpdateRelease>> read_manifest(const std::vector<std::uint8_t>& body,
                                                   const UpdaterSettings& settings) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  const auto manifest = parse_manifest(text);
  if (!manifest) return std::unexpected(manifest.error());
  return evaluate_manifest(*manifest, settings.current_version, settings.platform,
                           settings.allow_downgrades);
}

}  // namespace

Result<std::optional<UpdateRelease>> check_for_update(const UpdaterSettings& settings) {
  const auto urls = request_urls(settings);
  if (!urls) return std::unexpected(urls.error());

  // Keeps the latest transport failure while later endpoints are tried. It takes precedence over a
  // bad status: a timeout from the first endpoint and a 500 from the second report the timeout.
  std::optional<Error> transport_error;
  for (const auto& url : *urls) {
    const auto response = http_get(url, "application/json", settings.http,
                                   {MANIFEST_BODY_LIMIT, settings.http.manifest_time_limit});
    if (!response) {
      transport_error = response.error();
      continue;
    }
    // 204 lies inside the 2xx range, so it must be tested first, or its body would be parsed as a
    // manifest.
    if (response->status == 204) return std::nullopt;
    if (is_success(response->status)) return read_manifest(response->body, settings);
  }
  if (transport_error) return std::unexpected(*transport_error);
  return fail("Could not fetch a valid release JSON from the remote");
}

Result<> verify_update_package(const UpdaterSettings& settings, std::string_view signature_base64,
                               std::span<const std::uint8_t> package,
                               std::string_view announced_version) {
  return verify_package(settings.pubkey, signature_base64, package, announced_version,
                        settings.current_version,
                        {.require_signed_version = settings.require_signed_version,
                         .allow_downgrades = settings.allow_downgrades});
}

Result<std::vector<std::uint8_t>> download_package(const UpdateRelease& release,
                                                   const UpdaterSettings& settings) {
  auto response = http_get(release.url, "application/octet-stream", settings.http,
                           {PACKAGE_BODY_LIMIT, settings.http.package_time_limit});
  if (!response) return std::unexpected(response.error());
  if (!is_success(response->status)) {
    return fail("Download request failed with status: " + std::to_string(response->status) + " " +
                response->reason);
  }
  auto verified = verify_update_package(settings, release.signature, response->body,
                                        to_string(release.version));
  if (!verified) return std::unexpected(verified.error());
  // The body is a member of a local, so without the move the whole package would be copied.
  return std::move(response->body);
}

UpdateOutcome check_and_download(const UpdaterSettings& settings) {
  auto release = check_for_update(settings);
  if (!release) return Failed{release.error()};
  // The outer test rules out a failure, this one an empty answer; after both, the double
  // dereference below is valid.
  if (!*release) return NoUpdate{};
  auto package = download_package(**release, settings);
  if (!package) return Failed{package.error()};
  return Downloaded{std::move(**release), std::move(*package)};
}

}  // namespace velarto::updater
