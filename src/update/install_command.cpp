/*
 * Reads an update package from standard input, repeats the download's checks on it and hands it to
 * the installer. The work is one fixed sequence: count the arguments, read the package to its end,
 * verify it, then install. Each step returns a result and the first failure ends the sequence, so
 * the installer is not reached with a package that did not verify. The outermost function turns
 * that result into a report and an exit status.
 */
#include "update/install_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/report.h"
#include "config/build_config.h"
#include "update/update_service.h"
#include "updater/admin_install.h"
#include "updater/http.h"
#include "updater/install.h"
#include "updater/updater.h"

namespace velarto {
namespace {

// The package, read to its end; a package larger than any download is refused.
platform::Result<std::vector<std::uint8_t>> read_package(int input) {
  std::vector<std::uint8_t> package;
  std::uint8_t block[1 << 16];
  for (;;) {
    const ssize_t got = read(input, block, sizeof block);
    // A read interrupted by a signal has consumed nothing, so it is repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return platform::fail("the update package could not be read");
    if (got == 0) return package;
    // Tested before the block is appended, so the buffer stays within the limit whatever the
    // caller sends.
    if (package.size() + static_cast<std::size_t>(got) > updater::PACKAGE_BODY_LIMIT) {
      return platform::fail("the update package is too large");
    }
    package.insert(package.end(), block, block + got);
  }
}

// The checks of the download, made again here: this process has rights its caller lacks.
platform::Result<> verify(std::span<const std::uint8_t> package, const std::string& signature,
                          const std::string& version) {
  const auto settings = configured_updater_settings();
  // The announced version must be newer too: it is what the caller says it installs.
  const auto announced = updater::parse_version(version);
  // Equal precedence is refused too, so the running version cannot be installed over itself.
  if (!announced || updater::compare_precedence(*announced, settings.current_version) <= 0) {
    return platform::fail("the update " + version + " is not newer than the installed " +
                          std::string(config::VERSION));
  }
  return updater::verify_update_package(settings, signature, package, version);
}

platform::Result<> install(std::span<const std::string> arguments,
                           const std::filesystem::path& executable) {
  // The count includes the program name and the option, which puts the signature at index 2 and
  // the version at 3.
  if (arguments.size() != 4) return platform::fail("usage: --install-update SIGNATURE VERSION");
  const auto package = read_package(STDIN_FILENO);
  if (!package) return std::unexpected(package.error());
  if (auto verified = verify(*package, arguments[2], arguments[3]); !verified) return verified;
  return updater::install_into(*package, updater::find_installation(executable));
}

}  // namespace

bool is_install_update_command(std::span<const std::string> arguments) {
  return arguments.size() >= 2 && arguments[1] == updater::INSTALL_UPDATE_ARGUMENT;
}

int run_install_update_command(std::span<const std::string> arguments,
                               const std::filesystem::path& executable) {
  if (auto installed = install(arguments, executable); !installed) {
    report("failed to install update", installed.error().message);
    return 1;
  }
  return 0;
}

}  // namespace velarto
