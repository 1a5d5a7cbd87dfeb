// The monitors and the pointer, in physical pixels.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <utility>

#include "platform/platform.h"

namespace velarto::gtk {

// The primary monitor, or the first when none is marked primary; null without any.
GdkMonitor* primary_monitor(GdkDisplay* display);

platform::Result<std::pair<double, double>> pointer_position();
platform::Result<platform::Display> primary_display();
// The display whose bounds hold `point`, if any.
platform::Result<std::optional<platform::Display>> display_at(platform::LogicalPosition point);

}  // namespace velarto::gtk
