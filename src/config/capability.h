// What pages may ask of the shell itself: the "desktop" capability, resolved when the shell is
// built. It grants the core commands of the default permission set to packaged (local) pages in
// the windows it names; remote pages, the service's included, and every other window get nothing.
// Pages of the service reach the shell only through desktop-action URLs and the bridge globals.
#pragma once

#include <span>
#include <string_view>

namespace velarto::config {

inline constexpr std::string_view DESKTOP_CAPABILITY = "desktop";

enum class ContentKind { Local, Remote };

// Window labels the capability names.
std::span<const std::string_view> desktop_capability_windows();

// Every granted command, written "plugin:<plugin>|<command>".
std::span<const std::string_view> desktop_capability_commands();

// The one check every call from a page goes through.
bool is_command_allowed(std::string_view window_label, ContentKind content,
                        std::string_view command);

}  // namespace velarto::config
