#include "updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "updater/archive.h"

namespace velarto::updater {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view MOVE_FAILED = "Failed to move the new app into place";
constexpr std::string_view NEW_PREFIX = ".velarto-update-new-";
constexpr std::string_view OLD_PREFIX = ".velarto-update-old-";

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

// The program must be in the new tree as a regular file its owner may run: a tree made for another
// system or layout would leave an install that cannot start again.
Result<> check_tree_program(const fs::path& tree, const fs::path& program) {
  struct stat found {};
  if (program.is_absolute() || lstat((tree / program).c_str(), &found) != 0 ||
      !S_ISREG(found.st_mode) || (found.st_mode & S_IXUSR) == 0) {
    return fail("the update package holds no program at " + program.string());
  }
  return {};
}

void after(const InstallSteps& steps, InstallStep step) {
  if (steps.after) steps.after(step);
}

// Where the file system cannot swap: the old bundle is moved aside and the new tree renamed into
// its place; on failure the old bundle is put back. Should even that fail, the old bundle is kept
// where it was moved and the error says so.
Result<> move_bundle(const fs::path& new_tree, const fs::path& bundle, TempDir& aside,
                     const InstallSteps& steps) {
  const fs::path old_bundle = aside.path() / "bundle";
  if (steps.rename(bundle, old_bundle)) return fail(std::string(MOVE_FAILED));
  after(steps, InstallStep::MovedAside);
  if (!steps.rename(new_tree, bundle)) return {};
  if (steps.rename(old_bundle, bundle)) {
    aside.release();
    return fail(std::string(MOVE_FAILED) + "; the previous app was left at " + old_bundle.string());
  }
  return fail(std::string(MOVE_FAILED));
}

// Puts the new tree at the bundle path. The swap leaves the old tree where the new one was, in the
// staging directory, which removes it; the fallback moves it into `aside`.
Result<> swap_bundle(const fs::path& new_tree, const fs::path& bundle,
                     std::optional<TempDir>& aside, const InstallSteps& steps) {
  const std::error_code exchanged = steps.exchange(new_tree, bundle);
  if (exchanged) {
    if (exchanged != std::errc::invalid_argument &&
        exchanged != std::errc::function_not_supported) {
      return fail(std::string(MOVE_FAILED));
    }
    auto created = TempDir::create(bundle.parent_path(), OLD_PREFIX);
    if (!created) return std::unexpected(created.error());
    aside.emplace(std::move(*created));
    if (auto moved = move_bundle(new_tree, bundle, *aside, steps); !moved) return moved;
  }
  after(steps, InstallStep::Swapped);
  return {};
}

// An install cut short (the process killed, the power gone) leaves its temporary directories
// beside the bundle. The bundle path is whole by then, so they only take space.
void remove_leftovers(const fs::path& parent) {
  std::vector<fs::path> leftovers;
  std::error_code error;
  for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code kind_error;
    if ((name.starts_with(NEW_PREFIX) || name.starts_with(OLD_PREFIX)) &&
        it->symlink_status(kind_error).type() == fs::file_type::directory) {
      leftovers.push_back(it->path());
    }
  }
  for (const auto& leftover : leftovers) remove_tree(leftover);
}

// Everything but removing the temporary directories, which goes with them.
Result<> replace_bundle(std::span<const std::uint8_t> package, const fs::path& bundle,
                        const fs::path& program, const InstallSteps& steps) {
  std::optional<TempDir> aside;
  auto staging = TempDir::create(bundle.parent_path(), NEW_PREFIX);
  if (!staging) return std::unexpected(staging.error());
  after(steps, InstallStep::Staged);
  const auto new_tree = extract_new_tree(package, *staging);
  if (!new_tree) return std::unexpected(new_tree.error());
  if (auto complete = check_tree_program(*new_tree, program); !complete) return complete;
  after(steps, InstallStep::Extracted);
  if (auto swapped = swap_bundle(*new_tree, bundle, aside, steps); !swapped) return swapped;
  refresh_modification_time(bundle);
  after(steps, InstallStep::Refreshed);
  return {};
}

// The first word of a small marker file that is a regular file (not a link), or "".
std::string read_marker_word(const fs::path& marker) {
  struct stat found {};
  if (lstat(marker.c_str(), &found) != 0 || !S_ISREG(found.st_mode) || found.st_size > 256) {
    return {};
  }
  std::ifstream in(marker);
  std::string word;
  in >> word;
  return word;
}

}  // namespace

Installation find_installation(const fs::path& executable) {
  if (auto bundle = bundle_of(executable)) {
    return {InstallKind::Bundle, *bundle, executable.lexically_relative(*bundle)};
  }
  const fs::path bin = executable.parent_path();
  if (bin.filename() != "bin" || !bin.has_relative_path()) return {};
  const fs::path root = bin.parent_path();
  const std::string format = read_marker_word(root / PACKAGE_FORMAT_MARKER);
  if (format == "bundle") {
    return {InstallKind::Bundle, root, executable.lexically_relative(root)};
  }
  if (format == "deb") return {InstallKind::SystemPackage, {}, {}};
  return {};
}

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

std::error_code exchange_paths(const fs::path& a, const fs::path& b) {
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
  return {errno, std::generic_category()};
}

Result<> install_package(std::span<const std::uint8_t> package, const fs::path& bundle,
                         const fs::path& program, const InstallSteps& steps) {
  if (!bundle_is_writable(bundle)) return fail("Authentication failed or was cancelled");
  remove_leftovers(bundle.parent_path());
  if (auto replaced = replace_bundle(package, bundle, program, steps); !replaced) return replaced;
  after(steps, InstallStep::Done);
  return {};
}

Result<> install_into(std::span<const std::uint8_t> package, const Installation& installation) {
  if (installation.kind != InstallKind::Bundle) {
    return fail("this copy of velarto is not installed as a bundle and cannot update itself");
  }
  return install_package(package, installation.root, installation.program);
}

}  // namespace velarto::updater
