#include "platform/gtk/default_icon.h"

#include "assets/packaged_assets.h"

namespace velarto::gtk {

Owned<GdkPixbuf> default_icon_pixbuf() {
  constexpr int SIDE = 32;
  const auto rgba = assets::default_window_icon_rgba();
  // The pixbuf takes its own reference to the bytes, which stay in the executable.
  const OwnedBytes bytes(g_bytes_new_static(rgba.data(), rgba.size()));
  return adopt(
      gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, SIDE, SIDE, SIDE * 4));
}

}  // namespace velarto::gtk
