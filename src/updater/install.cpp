#include "updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "updater/archive.h"

namespace velarto::updater {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view MOVE_FAILED = "Failed to move the new app into place";

// The system notices a changed bundle by its modification time; set it to now in-process
// rather than by running a "touch" command.
void refresh_modification_time(const fs::path& bundle) {
  utimensat(AT_FDCWD, bundle.c_str(), nullptr, 0);
}

// Extracts the package into "<staging>/bundle", a directory with no link in its path.
Result<fs::path> extract_new_tree(std::span<const std::uint8_t> package, const TempDir& staging) {
  std::error_code error;
  const fs::path tree = fs::canonical(staging.path(), error) / "bundle";
  if (error || !fs::create_directory(tree, error) || error) {
    return fail("cannot prepare the update in " + staging.path().string() + ": " + error.message());
  }
  fs::permissions(tree,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  error);
  if (auto extracted = extract_package(package, tree); !extracted) {
    return std::unexpected(extracted.error());
  }
  return tree;
}

// Moves the old bundle aside and the new tree into its place; on failure the old bundle is put
// back. Should even that fail, the old bundle is kept where it was moved and the error says so.
Result<> swap_bundle(const fs::path& new_tree, const fs::path& bundle, TempDir& aside,
                     const RenameFn& rename) {
  const fs::path old_bundle = aside.path() / "bundle";
  if (rename(bundle, old_bundle)) return fail(std::string(MOVE_FAILED));
  if (!rename(new_tree, bundle)) return {};
  if (rename(old_bundle, bundle)) {
    aside.release();
    return fail(std::string(MOVE_FAILED) + "; the previous app was left at " + old_bundle.string());
  }
  return fail(std::string(MOVE_FAILED));
}

}  // namespace

Result<fs::path> bundle_of(const fs::path& executable) {
  for (fs::path dir = executable.parent_path(); dir.has_relative_path(); dir = dir.parent_path()) {
    if (dir.extension() == ".app") return dir;
  }
  return fail("the program " + executable.string() + " is not inside an application bundle");
}

bool bundle_is_writable(const fs::path& bundle) {
  const fs::path parent = bundle.parent_path();
  if (bundle.empty() || parent.empty() || parent == bundle) return false;
  return access(bundle.c_str(), W_OK) == 0 && access(parent.c_str(), W_OK) == 0;
}

std::error_code rename_path(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  return error;
}

Result<> install_package(std::span<const std::uint8_t> package, const fs::path& bundle,
                         const RenameFn& rename) {
  if (!bundle_is_writable(bundle)) return fail("Authentication failed or was cancelled");
  const fs::path parent = bundle.parent_path();

  auto staging = TempDir::create(parent, ".velarto-update-new-");
  if (!staging) return std::unexpected(staging.error());
  const auto new_tree = extract_new_tree(package, *staging);
  if (!new_tree) return std::unexpected(new_tree.error());

  auto aside = TempDir::create(parent, ".velarto-update-old-");
  if (!aside) return std::unexpected(aside.error());
  if (auto swapped = swap_bundle(*new_tree, bundle, *aside, rename); !swapped) return swapped;
  refresh_modification_time(bundle);
  return {};
}

Result<> install_update(std::span<const std::uint8_t> package, const fs::path& executable) {
  const auto bundle = bundle_of(executable);
  if (!bundle) return std::unexpected(bundle.error());
  return install_package(package, *bundle);
}

}  // namespace velarto::updater
