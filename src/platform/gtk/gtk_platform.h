// The platform people run on Linux: GTK 3 windows with WebKitGTK 4.1 web views, a
// GtkApplication on the D-Bus session bus as the single-instance guard.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace velarto::gtk {

class GtkPlatform final : public platform::Platform {
 public:
  explicit GtkPlatform(std::vector<std::string> arguments);
  platform::Result<int> run(platform::AppHandlers handlers) override;

 private:
  std::vector<std::string> arguments_;
};

}  // namespace velarto::gtk
