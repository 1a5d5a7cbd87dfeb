// velarto desktop: the shell's entry point on Linux.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/shell.h"
#include "platform/gtk/gtk_platform.h"
#include "update/install_command.h"
#include "update/update_service.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  // Started by pkexec to install an update: no display, no window, nothing else of the shell.
  if (velarto::is_install_update_command(arguments)) {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return velarto::run_install_update_command(arguments, executable);
  }
  velarto::gtk::GtkPlatform platform(std::move(arguments));
  const int status = velarto::run(platform, velarto::make_update_service(platform.executable()));
  if (status == velarto::platform::RESTART_STATUS) {
    const velarto::platform::Error error = platform.restart_process();
    std::fprintf(stderr, "[velarto] failed to restart: %s\n", error.message.c_str());
    return 1;
  }
  return status;
}
