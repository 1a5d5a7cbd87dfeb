// The task preview popup ("preview"): the user's tasks at a glance near the top of the screen.
// Built hidden at start; the task preview shortcut shows it compact, and its page can expand or
// shrink it, close it, or send the user to the main window or to one task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "url/url.h"
#include "windows/shell_windows.h"

namespace velarto {

inline constexpr std::string_view PREVIEW_PAGE = "/desktop/task-preview";
inline constexpr double PREVIEW_WIDTH = 540;
inline constexpr double PREVIEW_COMPACT_HEIGHT = 340;
inline constexpr double PREVIEW_EXPANDED_HEIGHT = 420;

platform::WindowAttributes preview_window_attributes(platform::App& app);

// Builds the window hidden and places it at the top centre under the pointer. Only when no
// "preview" window exists.
platform::Result<> build_preview_window(platform::App& app);

struct PreviewAction {
  enum class Kind : std::uint8_t { Dismiss, OpenMain, OpenTask, Compact, Expanded };
  Kind kind = Kind::Dismiss;
  std::string task_id;  // for OpenTask
};

// The page's "desktop-preview" action, when `url` is exactly one.
std::optional<PreviewAction> preview_action(const url::Url& url);

// The main window's URL of one task: "/me/tasks?d=<id>".
url::Url task_url(std::string_view task_id);

// The page's actions are carried out; only a reload of the page itself proceeds, and nothing is
// ever opened elsewhere.
platform::NavigationVerdict preview_navigation_hook(platform::App& app,
                                                    const platform::NavigationRequest& request);

// Sets the preview to 540 points wide and `height` high, without moving its top edge.
void resize_preview(platform::App& app, double height);

}  // namespace velarto
