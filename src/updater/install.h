// Replacing the running application bundle with an update package.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <system_error>

#include "updater/error.h"

namespace velarto::updater {

// The application bundle of an executable: its nearest ancestor directory whose name ends in
// ".app" (/opt/x/velarto.app/Contents/MacOS/velarto-desktop gives /opt/x/velarto.app). Decided
// from the path alone; fails when there is no such ancestor, so that an install never replaces
// an arbitrary directory.
Result<std::filesystem::path> bundle_of(const std::filesystem::path& executable);

// How a copy of the shell was installed, which decides how it is updated.
enum class InstallKind : std::uint8_t {
  Bundle,         // a self-contained folder that the shell replaces with an update package
  SystemPackage,  // a package of the system's package manager, which also updates it
  Unmanaged,      // anything else, such as a plain `cmake --install`: it cannot update itself
};

// The packages write this file, one word ("bundle" or "deb"), below the folder that holds the
// program's "bin" folder.
inline constexpr std::string_view PACKAGE_FORMAT_MARKER = "share/velarto-desktop/package-format";

struct Installation {
  InstallKind kind = InstallKind::Unmanaged;
  std::filesystem::path root;     // the bundle folder; empty unless kind is Bundle
  std::filesystem::path program;  // the program's path inside `root`
};

// Decides from the program's path and the marker below it: a ".app" ancestor (see `bundle_of`) or
// a "bundle" marker makes a bundle, a "deb" marker a system package, anything else an unmanaged
// install. Reads one small file: not for the main thread.
Installation find_installation(const std::filesystem::path& executable);

// True when the current user may write both the bundle and the directory that holds it.
bool bundle_is_writable(const std::filesystem::path& bundle);

// How the installer moves trees; tests put failing ones in to see the rollback.
using RenameFn = std::function<std::error_code(const std::filesystem::path& from,
                                               const std::filesystem::path& to)>;
std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to);
using ExchangeFn =
    std::function<std::error_code(const std::filesystem::path& a, const std::filesystem::path& b)>;
// Swaps two existing entries in one atomic step (renameat2 with RENAME_EXCHANGE). A file system
// without that operation answers EINVAL (or the kernel ENOSYS).
std::error_code exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

// The points an install passes, in order; `MovedAside` only where the file system cannot swap.
enum class InstallStep {
  Staged,      // the temporary directory beside the bundle exists, nothing is extracted yet
  Extracted,   // the new tree is complete in it
  MovedAside,  // the old bundle is out of the way and nothing is at the bundle path
  Swapped,     // the new tree is at the bundle path, the old one in a temporary directory
  Refreshed,   // the bundle's modification time is now
  Done,        // the temporary directories are gone
};

struct InstallSteps {
  ExchangeFn exchange = exchange_paths;
  RenameFn rename = rename_path;
  // Called after each step that was reached.
  std::function<void(InstallStep)> after;
};

// Extracts the verified package into a temporary directory beside the bundle (same file system),
// then swaps it with the bundle in one atomic step, refreshes the bundle's modification time and
// removes the old tree: at every moment the bundle path holds the whole old tree or the whole new
// one. Where the file system cannot swap, the old bundle is moved aside into a second temporary
// directory and the new tree renamed into its place; a failed move puts the old bundle back.
// Temporary directories left by an install that was cut short are removed first; both of this
// install's are removed on every path.
//
// The extracted tree must hold the program at `program` (a path inside the bundle), a regular
// file its owner may run; otherwise nothing is moved. Without write access to the bundle this
// fails with "Authentication failed or was cancelled": see `install_with_admin_rights`.
Result<> install_package(std::span<const std::uint8_t> package, const std::filesystem::path& bundle,
                         const std::filesystem::path& program, const InstallSteps& steps = {});

// `install_package` into the bundle of `installation`; other kinds of install fail.
Result<> install_into(std::span<const std::uint8_t> package, const Installation& installation);

}  // namespace velarto::updater
