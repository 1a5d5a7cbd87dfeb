// The labels of the shell's windows, and the one operation every window that comes forward goes
// through.
#pragma once

#include <string_view>

#include "config/window_labels.h"
#include "platform/platform.h"

namespace velarto {

using config::CAPTURE_LABEL;
using config::MAIN_LABEL;
using config::NOTIFY_LABEL;
using config::PREVIEW_LABEL;
using config::QUICK_LABEL;
using config::SPLASH_LABEL;

// Show, un-minimize and focus; failures are ignored (the window stays as it was).
void show_unminimize_focus(platform::Window& window);

}  // namespace velarto
