// Replacing the running application bundle with an update package.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <system_error>

#include "updater/error.h"

namespace velarto::updater {

// The application bundle of an executable: its nearest ancestor directory whose name ends in
// ".app" (/opt/x/velarto.app/Contents/MacOS/velarto-desktop gives /opt/x/velarto.app). Decided
// from the path alone; fails when there is no such ancestor, so that an install never replaces
// an arbitrary directory.
Result<std::filesystem::path> bundle_of(const std::filesystem::path& executable);

// True when the current user may write both the bundle and the directory that holds it.
bool bundle_is_writable(const std::filesystem::path& bundle);

// How the installer renames; tests put a failing one in to see the rollback.
using RenameFn = std::function<std::error_code(const std::filesystem::path& from,
                                               const std::filesystem::path& to)>;
std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Extracts the verified package into a temporary directory beside the bundle (same file system,
// so both renames are atomic), moves the old bundle aside into a second temporary directory,
// renames the new tree into its place and refreshes its modification time. A failed step leaves
// the old bundle where it was; both temporary directories are removed on every path.
//
// Without write access to the bundle the system would have to ask for administrator rights;
// this build has no such path and fails with "Authentication failed or was cancelled".
Result<> install_package(std::span<const std::uint8_t> package, const std::filesystem::path& bundle,
                         const RenameFn& rename = rename_path);

// `install_package` into the bundle of the running executable.
Result<> install_update(std::span<const std::uint8_t> package,
                        const std::filesystem::path& executable);

}  // namespace velarto::updater
