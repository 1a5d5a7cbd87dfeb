// Where the shell keeps its data, and what it asks the update service for.
#include <gtest/gtest.h>

#include "config/build_config.h"
#include "platform/os/user_dirs.h"
#include "service/service.h"
#include "update/update_service.h"
#include "updater/endpoint.h"
#include "url/url.h"

namespace {

using velarto::os::linux_app_data_dir;
using velarto::os::macos_app_data_dir;

// Home directories and XDG values go in as plain strings, so the expected data directories do not
// depend on the account that runs the tests. The update endpoint is then checked twice: once as
// the raw template filled in by hand, and once as the configured settings expanded by the
// updater's own expand_endpoint. Both routes must end at the same path shape under the service
// origin.
TEST(AppConfig, DataDirectoryPerPlatform) {
  EXPECT_EQ(macos_app_data_dir("/Users/a"),
            "/Users/a/Library/Application Support/com.velarto.desktop");
  EXPECT_EQ(linux_app_data_dir("/home/a", ""), "/home/a/.local/share/com.velarto.desktop");
  EXPECT_EQ(linux_app_data_dir("/home/a", "/data"), "/data/com.velarto.desktop");
  // A relative XDG_DATA_HOME is invalid and ignored.
  EXPECT_EQ(linux_app_data_dir("/home/a", "data"), "/home/a/.local/share/com.velarto.desktop");
}

TEST(AppConfig, UpdateEndpointIsOnTheServiceOrigin) {
  std::string endpoint(velarto::config::UPDATE_ENDPOINT);
  for (auto [placeholder, value] :
       {std::pair{"{{target}}", "linux"}, {"{{arch}}", "x86_64"}, {"{{bundle_type}}", "bundle"}}) {
    // The result of find is used as it comes: a template without the placeholder yields npos,
    // replace throws std::out_of_range, and the test fails.
    endpoint.replace(endpoint.find(placeholder), std::string_view(placeholder).size(), value);
  }
  const auto url = velarto::url::parse(endpoint);
  ASSERT_TRUE(url);
  EXPECT_TRUE(velarto::is_service_origin(*url));
  EXPECT_EQ(url->path(), "/api/desktop/update/linux/x86_64/bundle");
}

}  // namespace

namespace velarto {
namespace {

TEST(UpdaterConfiguration, AsksTheServiceEndpointForThisPlatformWithTheRunningVersion) {
  const updater::UpdaterSettings settings = configured_updater_settings();
  EXPECT_EQ(updater::to_string(settings.current_version), std::string(config::VERSION));
  // Exactly one endpoint is expected, and the ASSERT keeps the index below in range.
  ASSERT_EQ(settings.endpoints.size(), 1u);
  const auto endpoint = url::parse(settings.endpoints[0]);
  ASSERT_TRUE(endpoint);
  const auto expanded =
      updater::expand_endpoint(*endpoint, settings.current_version, settings.platform);
  ASSERT_TRUE(expanded);
  // The architecture follows the build, but "linux" is spelled out, so this expectation holds for
  // a Linux build only.
  EXPECT_EQ(expanded->href(), std::string(config::SERVICE_ORIGIN_TEXT) +
                                  "/api/desktop/update/linux/" + std::string(updater::BUILD_ARCH) +
                                  "/bundle");
  EXPECT_FALSE(settings.allow_downgrades);
  EXPECT_EQ(settings.require_signed_version, !config::ACCEPT_UNVERSIONED_SIGNATURES);
  // The three flags are joined, so one that is switched on is enough to fail.
  EXPECT_FALSE(settings.http.dangerous_insecure_transport_protocol ||
               settings.http.dangerous_accept_invalid_certs ||
               settings.http.dangerous_accept_invalid_hostnames);
}

}  // namespace
}  // namespace velarto
