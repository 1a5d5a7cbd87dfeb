// What behaviour tests of the shell share: a fixture that starts the shell on the test platform,
// and standard-error capture.
#pragma once

#include <gtest/gtest.h>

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

  TestApp app;
  TestPlatform platform{app};
};

}  // namespace velarto::testing
