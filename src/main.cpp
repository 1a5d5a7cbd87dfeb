// velarto desktop: the shell's entry point on Linux.
#include <string>
#include <vector>

#include "app/shell.h"
#include "platform/gtk/gtk_platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  velarto::gtk::GtkPlatform platform(std::move(arguments));
  return velarto::run(platform);
}
