/*
 * Works out the per-user data directory on macOS and Linux from paths the caller supplies, without
 * touching the disk.
 */
#include "config/app_config.h"

namespace velarto::config {

std::filesystem::path macos_app_data_dir(const std::filesystem::path& home) {
  return home / "Library" / "Application Support" / BUNDLE_IDENTIFIER;
}

std::filesystem::path linux_app_data_dir(const std::filesystem::path& home,
                                         std::string_view xdg_data_home) {
  // The XDG specification has relative paths ignored, so those fall back like an unset one.
  if (!xdg_data_home.empty() && xdg_data_home.front() == '/') {
    return std::filesystem::path(xdg_data_home) / BUNDLE_IDENTIFIER;
  }
  return home / ".local" / "share" / BUNDLE_IDENTIFIER;
}

}  // namespace velarto::config
