// Installing an update into a bundle the user may not write, such as one under /opt: the
// installed program itself runs with administrator rights (through pkexec, so the desktop asks
// for them), reads the package from its standard input, verifies it again with the key it was
// built with and installs it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "updater/error.h"

namespace velarto::updater {

// The program's argument that selects the privileged install: the program is then started as
// `<program> --install-update <signature> <version>`.
inline constexpr std::string_view INSTALL_UPDATE_ARGUMENT = "--install-update";

// pkexec's statuses when the user dismissed its request or was not authorised.
inline constexpr int PKEXEC_DISMISSED = 126;
inline constexpr int PKEXEC_NOT_AUTHORIZED = 127;

struct AdminInstall {
  std::filesystem::path program;  // the installed program, absolute
  std::string signature;          // base64 of the package's minisign signature
  std::string version;            // the version the service announced
};

// Starts `pkexec` (found on PATH) with the install command, writes the package to its standard
// input and waits for it. A dismissed or refused request fails with "Authentication failed or was
// cancelled"; any other failure with "Failed to move the new app into place".
Result<> install_with_admin_rights(std::span<const std::uint8_t> package,
                                   const AdminInstall& install);

}  // namespace velarto::updater
