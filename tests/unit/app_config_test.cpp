// Where the shell keeps its data, and what it asks the update service for.
#include <gtest/gtest.h>

#include "config/app_config.h"
#include "service/service.h"
#include "url/url.h"

namespace {

using velarto::config::linux_app_data_dir;
using velarto::config::macos_app_data_dir;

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
       {std::pair{"{{target}}", "darwin"}, {"{{arch}}", "x86_64"}, {"{{bundle_type}}", "app"}}) {
    endpoint.replace(endpoint.find(placeholder), std::string_view(placeholder).size(), value);
  }
  const auto url = velarto::url::parse(endpoint);
  ASSERT_TRUE(url);
  EXPECT_TRUE(velarto::is_service_origin(*url));
  EXPECT_EQ(url->path(), "/api/desktop/update/darwin/x86_64/app");
}

}  // namespace
