/*
 * Brings a window to the user in three steps, each tried even if the one before failed.
 */
#include "windows/shell_windows.h"

namespace velarto {

void show_unminimize_focus(platform::Window& window) {
  (void)window.show();
  (void)window.unminimize();
  (void)window.set_focus();
}

}  // namespace velarto
