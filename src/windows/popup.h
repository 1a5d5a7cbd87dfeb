// What the small floating popups ("capture", "preview", "notify") share: their attribute set, the
// placement at an anchor of the work area under the pointer, and the desktop-action URLs through
// which their pages ask the shell to act.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "text/strings.h"
#include "url/url.h"

namespace velarto {

// Where a popup sits in the work area of the display under the pointer. Each anchor carries its
// own margin in logical points: top right 12, bottom centre 24, top centre 80.
enum class PlacementAnchor : std::uint8_t { TopRight, BottomCentre, TopCentre };

std::uint32_t anchor_margin(PlacementAnchor anchor);

// The floating-popup attribute set with its page, title and size; the caller adds its hooks,
// visibility, focus and backdrop.
platform::WindowAttributes floating_popup_attributes(std::string_view label,
                                                     std::string_view page_path, std::string title,
                                                     platform::LogicalSize inner_size);

// The title of a popup in the language of the user's preferences as they are now.
std::string popup_title(platform::App& app, UiText key);

// -- Placement arithmetic, in the integer types the platform speaks ------------------------------

std::uint32_t saturating_sub(std::uint32_t a, std::uint32_t b);

// A window's outer size in its own pixels (`window_scale`) taken to a display of `display_scale`:
// rounded half away from zero, saturating at 0 and 4294967295 (NaN gives 0).
platform::PhysicalSize size_on_display(platform::PhysicalSize outer, double window_scale,
                                       double display_scale);

// The physical top-left position of a window of physical size `size` at `anchor` in the work area
// of `display`.
platform::PhysicalPosition anchored_position(PlacementAnchor anchor,
                                             const platform::Display& display,
                                             platform::PhysicalSize size);

// Steps of `place_popup` after the display has been found: the logical position to move a window
// of outer size `outer` and scale `window_scale` to. Nothing when the display's scale factor is
// not a positive finite number, since no position can be had from it.
std::optional<platform::LogicalPosition> popup_position(PlacementAnchor anchor,
                                                        const platform::Display& display,
                                                        platform::PhysicalSize outer,
                                                        double window_scale);

// Moves `window` to `anchor` on the display under the mouse pointer. Whatever cannot be read
// leaves the window where it is; nothing is reported.
void place_popup(platform::App& app, platform::Window& window, PlacementAnchor anchor);

// -- Desktop actions --------------------------------------------------------------------------

// The query pairs of `url` when it is the service page `page_path` itself (exact origin, no
// credentials, no fragment), in order and form-decoded; nothing otherwise.
std::optional<url::FormPairs> match_desktop_action(const url::Url& url, std::string_view page_path);

// Exactly the popup's own page: exact origin and path, no query at all, no fragment, no
// credentials. A reload of the page is allowed; nothing else loads in the preview or notify popup.
bool is_popup_page(const url::Url& url, std::string_view page_path);

// A desktop action is the popup's own page asking the shell for something, so it is taken only
// once the response shows that the top frame asked (`perform` runs then); the action never loads,
// and a sub-frame that asks gets nothing.
platform::NavigationVerdict desktop_action_verdict(platform::NavigationFrame frame,
                                                   const std::function<void()>& perform);

// The preview and notify popups: their top frame shows only their own page, their sub-frames may
// show what they like, and nothing goes to another program.
platform::NavigationVerdict own_page_only_verdict(const platform::NavigationRequest& request,
                                                  std::string_view page_path);

// A canonical lower-case UUID: 36 bytes, hyphens at 8, 13, 18 and 23, lower-case hex elsewhere.
bool is_task_id(std::string_view text);

}  // namespace velarto
