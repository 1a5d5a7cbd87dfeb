// The two system-wide shortcuts: Super+Shift+Space toggles the quick capture popup, Super+Shift+Y
// the task preview popup. Summoning one hides the other. Keys are physical positions (the Y is
// the US-layout Y position whatever the layout prints on it); Super is the Command key on macOS.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace velarto {

inline constexpr std::string_view QUICK_CAPTURE_ACCELERATOR = "Super+Shift+Space";
inline constexpr std::string_view TASK_PREVIEW_ACCELERATOR = "Super+Shift+Y";
inline constexpr std::uint32_t QUICK_CAPTURE_SHORTCUT_ID = 1;
inline constexpr std::uint32_t TASK_PREVIEW_SHORTCUT_ID = 2;
inline constexpr std::string_view QUICK_CAPTURE_DESCRIPTION = "Quick capture";
inline constexpr std::string_view TASK_PREVIEW_DESCRIPTION = "Task preview";

platform::Shortcut quick_capture_shortcut();
platform::Shortcut task_preview_shortcut();

// What the tray needs to know of the registration: an unavailable quick capture shortcut changes
// the label of its "add-task" entry, also when the desktop refuses the shortcut after the start.
struct ShortcutRegistration {
  bool quick_capture = false;
  // Set by the tray once built: relabels the entry.
  std::function<void()> on_quick_capture_lost;
};

// Each reports its own failure, at registration or later, and never stops the start.
bool register_quick_capture_shortcut(platform::App& app,
                                     const std::shared_ptr<ShortcutRegistration>& registration);
void register_task_preview_shortcut(platform::App& app);
std::shared_ptr<ShortcutRegistration> register_global_shortcuts(platform::App& app);

// The handlers act on a press of their own shortcut only.
void quick_capture_shortcut_handler(platform::App& app, const platform::Shortcut& own,
                                    const platform::Shortcut& fired, platform::KeyState state);
void task_preview_shortcut_handler(platform::App& app, const platform::Shortcut& own,
                                   const platform::Shortcut& fired, platform::KeyState state);

// Hide the popup when it is visible; otherwise hide the other one and bring this one up at its
// anchor under the pointer, building it again if it has gone.
void toggle_quick_capture(platform::App& app);
void toggle_task_preview(platform::App& app);

// Whether a command line (the program first) names a popup option.
bool names_a_popup(const std::vector<std::string>& arguments);
// Toggles the popup the command line's first popup option names; false when it names none.
bool toggle_popup_named_in(platform::App& app, const std::vector<std::string>& arguments);

}  // namespace velarto
