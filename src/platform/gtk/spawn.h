// Starting things outside the main loop: the desktop's handler for a URL, a detached thread, and
// the process itself again.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace velarto::gtk {

// Hands `url` to xdg-open, detached, with no inherited streams.
platform::Result<> open_with_default_handler(std::string_view url);

// A detached thread named `name` (cut to the 15 bytes a thread name holds).
platform::Result<> start_detached_thread(std::string_view name, std::function<void()> task);

// Replaces the process with `executable`, given `arguments` without their first (the program name).
// Returns only when that fails.
platform::Error exec_again(const std::filesystem::path& executable,
                           const std::vector<std::string>& arguments);

}  // namespace velarto::gtk
