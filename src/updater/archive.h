// Update packages (gzip-compressed tar archives) extracted without ever writing outside the
// directory they are extracted into.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "updater/error.h"

namespace velarto::updater {

// A directory made with mkdtemp and removed with everything in it when the object goes.
class TempDir {
 public:
  // Makes "<parent>/<prefix>XXXXXX", readable by the owner only.
  static Result<TempDir> create(const std::filesystem::path& parent, std::string_view prefix);

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&&) = delete;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  // Keeps the directory on disk: it is no longer removed.
  void release() { path_.clear(); }

 private:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Removes a tree, making its directories writable first when that is what stops it.
void remove_tree(const std::filesystem::path& path);

// The path an entry gets in the extracted tree: the archive path without its first component
// ("velarto.app/Contents/x" gives "Contents/x"; empty components and "." are dropped). Empty
// when nothing is left. Absolute paths and ".." components are refused.
Result<std::string> stripped_entry_path(std::string_view entry_path);

// A symbolic link at `link_path` (a stripped path) may point only inside the tree: its target
// is relative, may begin with ".." components that do not climb above the tree's root, and
// otherwise holds plain names. With no "." or ".." after a name, the link resolves to the same
// place whatever the other links in the tree are.
Result<> check_symlink_target(std::string_view link_path, std::string_view target);

// Extracts a gzip-compressed tar package into `destination`, an existing empty directory whose
// path holds no symbolic link. Regular files, directories and symbolic links that stay inside
// the tree are written; any other entry (hard link, device, FIFO, socket), an unsafe path, a path
// given twice or a package without entries fails the whole extraction, possibly after part of it
// was written.
Result<> extract_package(std::span<const std::uint8_t> package,
                         const std::filesystem::path& destination);

// Reads only the entries' headers: succeeds when the package holds, at the stripped path
// `program`, a regular file its owner may run. A package made for another system or another
// layout fails here, before anything is written.
Result<> check_package_program(std::span<const std::uint8_t> package, std::string_view program);

}  // namespace velarto::updater
