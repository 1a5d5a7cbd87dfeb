// The spine of the shell: the setup sequence that runs once the event loop is ready, and the
// application-wide handlers.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/markers.h"
#include "platform/platform.h"
#include "update/auto_update.h"

namespace velarto {

// Whole argument, byte for byte.
bool has_autostart_flag(const std::vector<std::string>& arguments);

// Consumes the marker an update restart leaves behind; true when it is at most 900 seconds old
// (or dated in the future).
bool consume_relaunch_marker(platform::App& app);

// Runs once on the main thread when the loop is ready. A fatal step ends the loop with a failure
// status.
void run_setup(platform::App& app, const std::shared_ptr<AutoUpdate>& updates);

platform::AppHandlers shell_handlers(std::shared_ptr<AutoUpdate> updates);

// Builds and runs the shell; returns the process exit status. Without an update service every
// update check fails.
int run(platform::Platform& platform, std::shared_ptr<UpdateService> update_service = nullptr);

}  // namespace velarto
