// What behaviour tests of the shell share: a fixture that starts the shell on the test platform,
// and standard-error capture.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell.h"
#include "support/service_urls.h"
#include "support/test_platform.h"

namespace velarto::testing {

// Standard error written while `action` runs.
template <class Action>
std::string stderr_of(Action&& action) {
  ::testing::internal::CaptureStderr();
  action();
  return ::testing::internal::GetCapturedStderr();
}

// Points the user's directories (where launch at login writes its entry) at a directory of the
// test's own for as long as it lives.
class UserDirectoriesOverride {
 public:
  UserDirectoriesOverride();
  ~UserDirectoriesOverride();
  UserDirectoriesOverride(const UserDirectoriesOverride&) = delete;
  UserDirectoriesOverride& operator=(const UserDirectoriesOverride&) = delete;

  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path autostart_entry() const;

 private:
  TempDir home_;
  std::optional<std::string> saved_home_;
  std::optional<std::string> saved_config_home_;
};

class ShellTest : public ::testing::Test {
 protected:
  // Runs the shell with these command-line arguments: its setup runs at once and the returned
  // status is that of an exit it requested (0 when it keeps running).
  int start(std::vector<std::string> arguments = {"velarto"}) {
    app.set_arguments(std::move(arguments));
    return velarto::run(platform);
  }
  // An ordinary start, with the log emptied so that a test sees only what it does next.
  void start_with_splash() {
    ASSERT_EQ(start(), 0);
    app.clear_log();
  }
  // A start at login: no splash, the main window hidden.
  void start_in_background() {
    ASSERT_EQ(start({"velarto", "--autostart"}), 0);
    app.clear_log();
  }

  UserDirectoriesOverride user_directories;
  TestApp app;
  TestPlatform platform{app};
};

}  // namespace velarto::testing
