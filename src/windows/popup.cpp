/*
 * Places floating popups and decides what their pages may load or ask for. Placement goes from the
 * pointer to the display beneath it, then to a physical size and position, and ends in logical
 * coordinates. The arithmetic works on plain values, while place_popup gathers the live readings
 * and moves the window. For URLs, the origin, path and extras are compared first, and the kind of
 * frame then settles whether a request proceeds, is cancelled or runs an action. No state is kept
 * between calls.
 */
#include "windows/popup.h"

#include <cmath>
#include <limits>
#include <vector>

#include "navigation/navigation.h"
#include "service/service.h"

namespace velarto {

namespace {

using I32 = std::numeric_limits<std::int32_t>;
using U32 = std::numeric_limits<std::uint32_t>;

// Rounded half away from zero, then saturated; NaN gives 0.
std::uint32_t round_to_u32(double value) {
  // The range is checked before the cast because converting an out-of-range double to an integer
  // is undefined in C++. So 2.5 gives 3, -0.4 gives 0 and 5e9 gives 4294967295.
  const double rounded = std::round(value);
  if (std::isnan(rounded) || rounded <= 0) return 0;
  if (rounded >= static_cast<double>(U32::max())) return U32::max();
  return static_cast<std::uint32_t>(rounded);
}

std::int32_t round_to_i32(double value) {
  const double rounded = std::round(value);
  // NaN compares false with both limits below, so without this test it would reach the cast.
  if (std::isnan(rounded)) return 0;
  if (rounded <= static_cast<double>(I32::min())) return I32::min();
  if (rounded >= static_cast<double>(I32::max())) return I32::max();
  return static_cast<std::int32_t>(rounded);
}

// A work-area origin plus an offset: kept inside the signed 32-bit range rather than overflowing.
std::int32_t offset(std::int32_t origin, std::int64_t by) {
  // The sum is taken in 64 bits so that it cannot wrap before it is clamped. An origin of
  // 2147483000 plus 1000 is held at 2147483647.
  const std::int64_t sum = std::int64_t{origin} + by;
  if (sum < I32::min()) return I32::min();
  if (sum > I32::max()) return I32::max();
  return static_cast<std::int32_t>(sum);
}

// A zero, negative or non-finite scale would turn positions into infinities.
bool is_usable_scale(double scale) {
  return std::isfinite(scale) && scale > 0;
}

bool has_no_credentials_or_fragment(const url::Url& url) {
  // Presence is tested rather than length, so a fragment that is present but empty also counts.
  return !url.has_credentials() && !url.fragment().has_value();
}

}  // namespace

std::uint32_t anchor_margin(PlacementAnchor anchor) {
  switch (anchor) {
    case PlacementAnchor::TopRight:
      return 12;
    case PlacementAnchor::BottomCentre:
      return 24;
    case PlacementAnchor::TopCentre:
      return 80;
  }
  // Reached only by a value outside the three enumerators.
  return 0;
}

platform::WindowAttributes floating_popup_attributes(std::string_view label,
                                                     std::string_view page_path, std::string title,
                                                     platform::LogicalSize inner_size) {
  platform::WindowAttributes attributes;
  attributes.label = label;
  attributes.page = {platform::WindowPage::Kind::External, service_url(page_path).href()};
  attributes.title = std::move(title);
  attributes.inner_size = inner_size;
  attributes.decorations = false;
  attributes.transparent = true;
  attributes.shadow = false;
  attributes.always_on_top = true;
  attributes.visible_on_all_workspaces = true;
  attributes.resizable = false;
  attributes.minimizable = false;
  attributes.maximizable = false;
  // Placed at the pointer right after creation; centred until then.
  attributes.centered = true;
  // A frameless popup does not belong in a taskbar (or pager) on Linux; macOS has none.
  attributes.skip_taskbar = true;
  // The script gets the same label as the window, so the two have to stay in step.
  attributes.init_script = desktop_bridge_script(label);
  return attributes;
}

std::string popup_title(platform::App& app, UiText key) {
  return std::string(ui_text(key, ui_language(app.preferred_languages())));
}

std::uint32_t saturating_sub(std::uint32_t a, std::uint32_t b) {
  // Compares first because unsigned subtraction wraps: 5 minus 8 gives 0 here, not 4294967293.
  return b > a ? 0 : a - b;
}

platform::PhysicalSize size_on_display(platform::PhysicalSize outer, double window_scale,
                                       double display_scale) {
  // Dividing by the window's scale gives points, and multiplying by the display's gives pixels
  // there: 1080 pixels at scale 2 become 810 at scale 1.5. A window scale of 0 makes the quotient
  // infinite, or NaN for a zero side, and round_to_u32 turns these into its maximum or 0.
  return {round_to_u32(outer.width / window_scale * display_scale),
          round_to_u32(outer.height / window_scale * display_scale)};
}

platform::PhysicalPosition anchored_position(PlacementAnchor anchor,
                                             const platform::Display& display,
                                             platform::PhysicalSize size) {
  const auto [wx, wy] = display.work_area_position;
  const auto [ww, wh] = display.work_area_size;
  // The anchor's margin is in points while the rest of this function works in pixels: 12 points at
  // scale 1.5 are 18 pixels.
  const double margin = static_cast<double>(anchor_margin(anchor)) * display.scale_factor;
  switch (anchor) {
    case PlacementAnchor::TopRight: {
      const std::uint32_t m = round_to_u32(margin);
      // A 300-pixel popup in a work area 1920 wide starting at 0, at scale 1, lands at x = 1920 -
      // 300 - 12 = 1608. One wider than the area gets offset 0, so it starts at the area's left
      // edge instead of beyond it.
      return {offset(wx, saturating_sub(saturating_sub(ww, size.width), m)), offset(wy, m)};
    }
    case PlacementAnchor::BottomCentre: {
      const std::uint32_t m = round_to_u32(margin);
      // Integer division drops the odd pixel: 1920 - 541 = 1379 leaves 689 on the left. A popup
      // too tall for the area is held at its top edge.
      return {offset(wx, saturating_sub(ww, size.width) / 2),
              offset(wy, saturating_sub(saturating_sub(wh, size.height), m))};
    }
    case PlacementAnchor::TopCentre: {
      const std::int32_t m = round_to_i32(margin);
      // With the work area's top at 25 and scale 2, y is 25 + 160 = 185. The popup's height plays
      // no part.
      return {offset(wx, saturating_sub(ww, size.width) / 2), offset(wy, m)};
    }
  }
  return {wx, wy};
}

std::optional<platform::LogicalPosition> popup_position(PlacementAnchor anchor,
                                                        const platform::Display& display,
                                                        platform::PhysicalSize outer,
                                                        double window_scale) {
  const double scale = display.scale_factor;
  // Has to come before the division by the same scale at the end.
  if (!is_usable_scale(scale)) return std::nullopt;
  const platform::PhysicalSize size = size_on_display(outer, window_scale, scale);
  const platform::PhysicalPosition position = anchored_position(anchor, display, size);
  // The quotient is not rounded, so 689 pixels at scale 2 stay 344.5 points.
  return platform::LogicalPosition{position.x / scale, position.y / scale};
}

void place_popup(platform::App& app, platform::Window& window, PlacementAnchor anchor) {
  const auto pointer = app.pointer_position();
  if (!pointer) return;
  const auto primary = app.primary_display();
  if (!primary || !is_usable_scale(primary->scale_factor)) return;
  const double primary_scale = primary->scale_factor;
  // The pointer is divided by the primary display's scale whichever display it is over. The scale
  // of the display found is used only afterwards, for the popup itself.
  const auto target =
      app.display_at({pointer->first / primary_scale, pointer->second / primary_scale});
  // Both layers of the answer are tested before the double dereference below.
  if (!target || !*target) return;
  const auto outer = window.outer_size();
  if (!outer) return;
  const auto window_scale = window.scale_factor();
  if (!window_scale) return;
  const auto position = popup_position(anchor, **target, *outer, *window_scale);
  if (!position) return;
  (void)window.set_position(*position);
}

std::optional<url::FormPairs> match_desktop_action(const url::Url& url,
                                                   std::string_view page_path) {
  if (!is_service_origin(url) || url.path() != page_path) return std::nullopt;
  if (!has_no_credentials_or_fragment(url)) return std::nullopt;
  // The pairs are not judged here; telling one action from another, and refusing an empty list, is
  // left to the caller.
  return url.query_pairs();
}

bool is_popup_page(const url::Url& url, std::string_view page_path) {
  // Because a query rules the page out, a malformed action URL is not mistaken for a reload, and
  // own_page_only_verdict cancels it in the top frame.
  return is_service_origin(url) && url.path() == page_path && !url.query().has_value() &&
         has_no_credentials_or_fragment(url);
}

platform::NavigationVerdict desktop_action_verdict(platform::NavigationFrame frame,
                                                   const std::function<void()>& perform) {
  switch (frame) {
    case platform::NavigationFrame::Undecided:
      // The asking frame is not known yet, so the request goes on without running `perform`;
      // acting here could serve a sub-frame.
      return platform::NavigationVerdict::Proceed;
    case platform::NavigationFrame::Top:
      perform();
      break;
    case platform::NavigationFrame::Sub:
      break;
  }
  return platform::NavigationVerdict::Cancel;
}

platform::NavigationVerdict own_page_only_verdict(const platform::NavigationRequest& request,
                                                  std::string_view page_path) {
  const url::Url& url = request.url;
  switch (request.frame) {
    case platform::NavigationFrame::Undecided:
      // A refusal at this stage could also hit a sub-frame, so web addresses pass for now and the
      // strict page test waits for the top frame.
      return url.scheme() == "https" || url.scheme() == "http" || is_frame_document_url(url)
                 ? platform::NavigationVerdict::Proceed
                 : platform::NavigationVerdict::Cancel;
    case platform::NavigationFrame::Top:
      return is_popup_page(url, page_path) ? platform::NavigationVerdict::Proceed
                                           : platform::NavigationVerdict::Cancel;
    case platform::NavigationFrame::Sub:
      break;
  }
  return platform::NavigationVerdict::Proceed;
}

bool is_task_id(std::string_view text) {
  // Rejecting other lengths first means the fixed hyphen positions are present. They follow from
  // groups of 8, 4, 4, 4 and 12 digits. Version and variant digits are not examined, so zeros
  // throughout would pass.
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace velarto
