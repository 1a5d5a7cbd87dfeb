// The two places a login item can live, and the file each writes.
//
// macOS: a launch agent, the XML property list ~/Library/LaunchAgents/<name>.plist with Label,
// an empty AssociatedBundleIdentifiers, ProgramArguments and RunAtLoad, in that order. It counts
// as registered exactly when the file exists.
//
// Linux: an XDG autostart entry <config home>/autostart/<name>.desktop, config home being
// $XDG_CONFIG_HOME when absolute and ~/.config otherwise. It counts as registered when the entry
// would start this executable at login: a [Desktop Entry] whose Exec runs it (the same path, or a
// link to the same file), not switched off by the user. Hidden=true or
// X-GNOME-Autostart-enabled=false is how desktops record a user's "off", so such an entry reads
// as unregistered and registering replaces it. An entry that runs another program is not ours
// either: it shows unregistered, and registering replaces it with one for this executable.
//
// Text from outside (the executable path above all) is escaped so that it can never change the
// structure of either file; text a format cannot carry (control characters, invalid UTF-8) is
// refused with an error rather than written altered. Files are replaced whole through a
// temporary file and a rename, so a link planted at the target is replaced, not followed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace velarto::os {

// -- macOS launch agent ------------------------------------------------------------------------

platform::Result<std::string> launch_agent_property_list(const platform::LoginProgram& program);

class LaunchAgentFacility final : public platform::LoginItemFacility {
 public:
  explicit LaunchAgentFacility(std::filesystem::path home) : home_(std::move(home)) {}

  platform::Result<bool> is_registered(const platform::LoginProgram& program) override;
  // Creates ~/Library/LaunchAgents (that folder alone) when it is missing.
  platform::Result<> register_program(const platform::LoginProgram& program) override;
  platform::Result<> unregister_program(const platform::LoginProgram& program) override;

 private:
  platform::Result<std::filesystem::path> file_of(const platform::LoginProgram& program) const;

  std::filesystem::path home_;
};

// -- XDG autostart entry -----------------------------------------------------------------------

std::filesystem::path autostart_config_home(const std::filesystem::path& home,
                                            std::string_view xdg_config_home);

// The Exec value as written after "Exec=": each argument quoted by the Desktop Entry rules when
// it holds a reserved character, "%" doubled, then the string escapes of the file format.
platform::Result<std::string> autostart_exec_value(const platform::LoginProgram& program);
// The arguments an Exec value (as written in the file) stands for; nothing when it is malformed.
std::optional<std::vector<std::string>> parse_autostart_exec_value(std::string_view value);

platform::Result<std::string> autostart_entry(const platform::LoginProgram& program);
// The program an entry's text starts at login, or nothing when it starts nothing: no
// [Desktop Entry] group, no usable Exec, or switched off by the user.
std::optional<std::string> autostart_entry_program(std::string_view entry_text);

class AutostartFacility final : public platform::LoginItemFacility {
 public:
  explicit AutostartFacility(std::filesystem::path config_home)
      : config_home_(std::move(config_home)) {}

  platform::Result<bool> is_registered(const platform::LoginProgram& program) override;
  // Creates the missing directories of <config home>/autostart.
  platform::Result<> register_program(const platform::LoginProgram& program) override;
  platform::Result<> unregister_program(const platform::LoginProgram& program) override;

 private:
  platform::Result<std::filesystem::path> file_of(const platform::LoginProgram& program) const;

  std::filesystem::path config_home_;
};

}  // namespace velarto::os
