/*
 * Finds monitors and the pointer through GDK's default display. GDK measures in logical units, so
 * results are multiplied by the monitor's scale factor, while display_at compares its point before
 * any scaling. A missing display is a failure, but a point outside every monitor is a success with
 * an empty optional.
 */
#include "platform/gtk/displays.h"

#include <cstdint>

namespace velarto::gtk {

namespace {

using platform::fail;
using platform::Result;

// Reports the work area, which leaves out desktop panels, not the full bounds. At scale 2 a work
// area at (0, 27) of 1280 by 693 becomes (0, 54) and 2560 by 1386.
platform::Display describe(GdkMonitor* monitor) {
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return platform::Display{model != nullptr ? model : "",
                           {area.x * scale, area.y * scale},
                           {static_cast<std::uint32_t>(area.width * scale),
                            static_cast<std::uint32_t>(area.height * scale)},
                           static_cast<double>(scale)};
}

// The right and bottom edges lie outside, so neighbours never share a point: with monitors 1920
// wide at x 0 and 1920, x = 1920 belongs to the second only.
bool holds(const GdkRectangle& bounds, platform::LogicalPosition point) {
  return point.x >= bounds.x && point.x < bounds.x + bounds.width && point.y >= bounds.y &&
         point.y < bounds.y + bounds.height;
}

}  // namespace

GdkMonitor* primary_monitor(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

Result<std::pair<double, double>> pointer_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return fail("no display");
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return fail("no pointer");
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  // The scale is that of the monitor under the pointer: x = 500 at scale 2 gives 1000. Without a
  // monitor the position stays unscaled.
  const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
  return std::pair<double, double>{static_cast<double>(x) * scale, static_cast<double>(y) * scale};
}

Result<platform::Display> primary_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return fail("no display");
  GdkMonitor* monitor = primary_monitor(display);
  if (monitor == nullptr) return fail("no monitor");
  return describe(monitor);
}

Result<std::optional<platform::Display>> display_at(platform::LogicalPosition point) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return fail("no display");
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry;
    // The full bounds are tested here, so a point on a desktop panel still finds its monitor,
    // although the display returned describes the work area.
    gdk_monitor_get_geometry(monitor, &geometry);
    if (holds(geometry, point)) return std::optional<platform::Display>(describe(monitor));
  }
  return std::optional<platform::Display>();
}

}  // namespace velarto::gtk
