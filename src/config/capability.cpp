/*
 * Answers whether a page may run a shell command, by looking the window label and the command up
 * in two tables fixed at compile time. A call must pass three tests together: local content, a
 * listed window and a listed command. The tables hold no state, so the answer depends on the
 * arguments alone. The two accessors expose the same tables that the check reads, so a listing and
 * a decision cannot disagree.
 */
#include "config/capability.h"

#include <algorithm>
#include <array>

#include "config/window_labels.h"

namespace velarto::config {

namespace {

// The splash, preview and notify windows are left out, so even a local page in one of them is
// refused every command.
constexpr std::array<std::string_view, 3> WINDOWS = {MAIN_LABEL, QUICK_LABEL, CAPTURE_LABEL};

// The default permission set of the core plugins, resolved: no scopes, nothing denied. Nothing
// that moves, resizes, shows, hides, closes or creates a window or view, and nothing of the
// updater, deep links, global shortcuts or single instance.
constexpr std::array<std::string_view, 92> COMMANDS = {
    // path
    "plugin:path|resolve_directory", "plugin:path|resolve", "plugin:path|normalize",
    "plugin:path|join", "plugin:path|dirname", "plugin:path|extname", "plugin:path|basename",
    "plugin:path|is_absolute",
    // event
    "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
    // window: read-only queries and the title bar's maximize toggle
    "plugin:window|get_all_windows", "plugin:window|scale_factor",
    "plugin:window|inner_position", "plugin:window|outer_position", "plugin:window|inner_size",
    "plugin:window|outer_size", "plugin:window|is_fullscreen", "plugin:window|is_minimized",
    "plugin:window|is_maximized", "plugin:window|is_focused", "plugin:window|is_decorated",
    "plugin:window|is_resizable", "plugin:window|is_maximizable", "plugin:window|is_minimizable",
    "plugin:window|is_closable", "plugin:window|is_visible", "plugin:window|is_enabled",
    "plugin:window|is_always_on_top", "plugin:window|title", "plugin:window|theme",
    "plugin:window|current_monitor", "plugin:window|primary_monitor",
    "plugin:window|monitor_from_point", "plugin:window|available_monitors",
    "plugin:window|cursor_position", "plugin:window|activity_name",
    "plugin:window|scene_identifier", "plugin:window|internal_toggle_maximize",
    // webview
    "plugin:webview|get_all_webviews", "plugin:webview|webview_position",
    "plugin:webview|webview_size", "plugin:webview|internal_toggle_devtools",
    // app
    "plugin:app|version", "plugin:app|name", "plugin:app|identifier", "plugin:app|bundle_type",
    "plugin:app|framework_version", "plugin:app|supports_multiple_windows",
    "plugin:app|register_listener", "plugin:app|remove_listener",
    // image
    "plugin:image|new", "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|rgba",
    "plugin:image|size",
    // resources
    "plugin:resources|close",
    // menu
    "plugin:menu|new", "plugin:menu|create_default", "plugin:menu|append", "plugin:menu|prepend",
    "plugin:menu|insert", "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|items",
    "plugin:menu|get", "plugin:menu|popup", "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_window_menu", "plugin:menu|text", "plugin:menu|set_text",
    "plugin:menu|is_enabled", "plugin:menu|set_enabled", "plugin:menu|set_accelerator",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|is_checked", "plugin:menu|set_checked", "plugin:menu|set_icon",
    // tray
    "plugin:tray|new", "plugin:tray|get_by_id", "plugin:tray|remove_by_id",
    "plugin:tray|set_icon", "plugin:tray|set_menu", "plugin:tray|set_tooltip",
    "plugin:tray|set_title", "plugin:tray|set_visible", "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_show_menu_on_left_click",
};

// Compares whole strings, case included: "plugin:app|Name" does not match "plugin:app|name", and a
// bare "name" without its plugin prefix matches nothing.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::span<const std::string_view> desktop_capability_windows() { return WINDOWS; }

// The array's declared size has to equal the number of names in it. One name too many does not
// compile, but one too few leaves an empty entry at the end, and an empty command would then match
// it. Change the number whenever a command is added or removed.
std::span<const std::string_view> desktop_capability_commands() { return COMMANDS; }

bool is_command_allowed(std::string_view window_label, ContentKind content,
                        std::string_view command) {
  // The capability lists no remote URL, so it covers local content only.
  if (content != ContentKind::Local) return false;
  // Each listed window gets every listed command; there is no grant per window. A command added
  // for "main" is therefore open to "quick" and "capture" too.
  return contains(WINDOWS, window_label) && contains(COMMANDS, command);
}

}  // namespace velarto::config
