#include "base/markers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/files.h"
#include "base/report.h"

namespace velarto {

bool record_marker(const Result<std::filesystem::path>& dir, std::string_view name) {
  if (!dir) return false;
  const std::string description = "failed to record " + std::string(name);
  if (auto made = files::create_directories(*dir, files::PRIVATE_DIRECTORY_MODE); !made) {
    report(description, made.error().message);
    return false;
  }
  const std::filesystem::path marker = *dir / name;
  // O_EXCL: fails on any existing entry, a dangling link included, so the create never lands
  // anywhere but at this name.
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, files::FILE_MODE);
  if (fd < 0) {
    if (errno != EEXIST) report(description, files::error_at(marker, errno).message);
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace velarto
