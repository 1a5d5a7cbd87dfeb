// Messages pages post to the shell reach the command gateway through the platform, with the window
// and page they came from.
#include <gtest/gtest.h>

#include <string>

#include "config/build_config.h"
#include "support/shell_fixture.h"

namespace velarto::testing {
namespace {

class PageCommandsTest : public ShellTest {};

TEST_F(PageCommandsTest, OnlyPackagedPagesOfTheListedWindowsGetAnswers) {
  ASSERT_EQ(start(), 0);
  const std::string packaged =
      std::string(config::PACKAGED_ASSET_SCHEME) + "://localhost/index.html";
  const std::string version = R"({"cmd":"plugin:app|version"})";

  const auto served = app.post_page_message("main", packaged, version);
  EXPECT_TRUE(served.ok);
  EXPECT_EQ(served.value, "\"" + std::string(config::VERSION) + "\"");

  const auto from_service = app.post_page_message("main", service("/me"), version);
  EXPECT_FALSE(from_service.ok);
  EXPECT_EQ(from_service.value, R"(plugin:app|version not allowed on window "main")");

  const auto from_popup = app.post_page_message("notify", packaged, version);
  EXPECT_FALSE(from_popup.ok);
  EXPECT_EQ(from_popup.value, R"(plugin:app|version not allowed on window "notify")");
}

TEST_F(PageCommandsTest, TheMenuBarIsHostedByTheMainWindow) {
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(app.app_menu_host(), "main");
}

}  // namespace
}  // namespace velarto::testing
