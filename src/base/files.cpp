#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace velarto::files {

namespace {

bool names_directory(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir that accepts a directory already there (made by someone else in the meantime, too).
Result<> make_one_directory(const std::filesystem::path& dir, mode_t mode) {
  if (::mkdir(dir.c_str(), mode) == 0) return {};
  const int error = errno;
  if (error == EEXIST) {
    if (names_directory(dir)) return {};
    return std::unexpected(error_at(dir, ENOTDIR));
  }
  return std::unexpected(error_at(dir, error));
}

// 0, or the errno of the failed write.
int write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

Error error_at(const std::filesystem::path& path, int error_number) {
  return {path.string() + ": " + std::generic_category().message(error_number)};
}

Result<> create_directories(const std::filesystem::path& dir, mode_t mode) {
  // Walk up to the deepest ancestor that exists, then create downwards: an existing directory is
  // never handed to mkdir, which some file systems answer with a permission error.
  std::filesystem::path at = dir.lexically_normal();
  if (!at.has_filename() && at != at.root_path()) at = at.parent_path();  // "a/b/" is "a/b"
  std::vector<std::filesystem::path> missing;
  while (!at.empty()) {
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return std::unexpected(error_at(at, ENOTDIR));
      break;
    }
    if (errno != ENOENT) return std::unexpected(error_at(at, errno));
    missing.push_back(at);
    at = at.parent_path();
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (auto made = make_one_directory(*it, mode); !made) return made;
  }
  return {};
}

Result<> create_directory(const std::filesystem::path& dir, mode_t mode) {
  return make_one_directory(dir, mode);
}

Result<> make_private_directory(const std::filesystem::path& dir) {
  struct stat entry {};
  if (::lstat(dir.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
    return std::unexpected(Error{dir.string() + ": a symbolic link, not a directory"});
  }
  if (auto made = create_directories(dir, PRIVATE_DIRECTORY_MODE); !made) return made;
  // Checked and changed through one descriptor of the entry itself: a link planted there in the
  // meantime fails to open, and nothing can be swapped in between the check and the change.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(error_at(dir, errno));
  struct stat info {};
  Result<> made;
  if (::fstat(fd, &info) != 0) {
    made = std::unexpected(error_at(dir, errno));
  } else if (info.st_uid != ::geteuid()) {
    made = std::unexpected(Error{dir.string() + ": owned by another user"});
  } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, info.st_mode & 0700) != 0) {
    made = std::unexpected(error_at(dir, errno));
  }
  ::close(fd);
  return made;
}

Result<> replace_file(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  // Hidden and without the target's extension, so that nothing scanning the directory picks up
  // the file before it is complete.
  std::string temporary =
      (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(error_at(path, errno));

  int error = write_all(fd, content);
  if (error == 0 && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  // rename replaces whatever entry is at the target, a planted link included, and never follows
  // it.
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    (void)::unlink(temporary.c_str());
    return std::unexpected(error_at(path, error));
  }
  return {};
}

Result<> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(error_at(path, errno));
}

Result<bool> entry_exists(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return std::unexpected(error_at(path, errno));
}

}  // namespace velarto::files
