// The platform people run on Linux: GTK 3 windows with WebKitGTK 4.1 web views, a
// GtkApplication on the D-Bus session bus as the single-instance guard.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace velarto::gtk {

class GtkPlatform final : public platform::Platform {
 public:
  explicit GtkPlatform(std::vector<std::string> arguments);
  platform::Result<int> run(platform::AppHandlers handlers) override;

  // Replaces the process with a fresh start of the executable at the path this process was
  // started from, with the same options and without the links it was started with. Returns
  // only when that fails.
  platform::Error restart_process() const;

  // The path this process was started from, resolved at start; empty when unknown.
  const std::filesystem::path& executable() const { return executable_; }

 private:
  std::vector<std::string> arguments_;
  std::filesystem::path executable_;
};

}  // namespace velarto::gtk
