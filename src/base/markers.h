// Marker files: empty files in the application data directory whose existence (and, for the
// relaunch marker, modification time) is all that counts. The shell never reads their content.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace velarto {

// Left by an automatic restart after an update, consumed at the next start.
inline constexpr std::string_view RELAUNCH_MARKER = "relaunch-after-update";
// Present once the launch-at-login default has been applied for this user; never deleted.
inline constexpr std::string_view LAUNCH_AT_LOGIN_MARKER = "launch-at-login-initialized";

// Creates the marker `name` in `data_dir`, the application data directory (made private to the
// user when missing). True only when this call created it. False without a message when the data
// directory cannot be resolved or the marker is already there (a link at its name counts, and is
// not followed); any other failure is reported as "failed to record <name>: <error>".
bool record_marker(const Result<std::filesystem::path>& data_dir, std::string_view name);

}  // namespace velarto
