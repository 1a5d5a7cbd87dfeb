// The installed program as its own privileged installer: started by pkexec as
// `velarto-desktop --install-update <signature> <version>` with the update package on its
// standard input, it trusts nothing its caller says. It verifies the package with the key it was
// built with, requires a newer version than its own, and installs it into its own bundle.
#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace velarto {

// True when the arguments (argv) ask for the privileged install.
bool is_install_update_command(std::span<const std::string> arguments);

// Runs the install and returns the process's exit status: 0 when installed, 1 otherwise, with
// one line on standard error saying why.
int run_install_update_command(std::span<const std::string> arguments,
                               const std::filesystem::path& executable);

}  // namespace velarto
