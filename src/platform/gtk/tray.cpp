#include "platform/gtk/tray.h"

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/files.h"
#include "config/app_config.h"
#include "platform/gtk/default_icon.h"
#include "platform/gtk/menu_items.h"

namespace velarto::gtk {

namespace {

using platform::fail;
using platform::Result;

constexpr const char* ICON_NAME = "velarto-tray";

// Writes the default window icon as a PNG into `root`/<bundle id>/tray, each of those two folders
// made the user's own and private first: a link or another user's folder there is refused, never
// written through.
Result<std::filesystem::path> write_icon_file(const std::filesystem::path& root) {
  const std::filesystem::path ours = root / std::string(config::BUNDLE_IDENTIFIER);
  const std::filesystem::path folder = ours / "tray";
  for (const auto& dir : {ours, folder}) {
    if (auto made = files::make_private_directory(dir); !made) return std::unexpected(made.error());
  }
  OwnedText png;
  gsize size = 0;
  OwnedError error;
  if (!gdk_pixbuf_save_to_buffer(default_icon_pixbuf().get(), png.out(), &size, "png", error.out(),
                                 nullptr)) {
    return fail(std::string("cannot encode the tray icon: ") + error.get()->message);
  }
  // A new file under a name of its own, renamed into place: a panel never reads half a file.
  const std::filesystem::path file = folder / (std::string(ICON_NAME) + ".png");
  if (auto written = files::replace_file(file, std::string_view(png.get(), size), files::FILE_MODE);
      !written) {
    return std::unexpected(written.error());
  }
  return folder;
}

// Panels load an indicator's icon by name from its icon folder, so the icon is written there: in
// the user's private runtime folder, or in the cache folder when that cannot be used. Returns the
// folder.
Result<std::filesystem::path> write_tray_icon() {
  const std::filesystem::path runtime = g_get_user_runtime_dir();
  auto written = write_icon_file(runtime);
  if (written) return written;
  const std::filesystem::path cache = g_get_user_cache_dir();
  if (cache == runtime) return fail("cannot write the tray icon: " + written.error().message);
  auto fallback = write_icon_file(cache);
  if (!fallback) return fail("cannot write the tray icon: " + written.error().message);
  return fallback;
}

}  // namespace

Tray::~Tray() {
  indicator_.reset();
  if (menu_) gtk_widget_destroy(menu_.get());
}

Result<platform::MenuItems> Tray::build(platform::TraySettings settings) {
  if (indicator_) return fail("the tray icon exists already");
  auto icon_folder = write_tray_icon();
  if (!icon_folder) return std::unexpected(icon_folder.error());

  auto actions = std::make_shared<MenuActions>();
  actions->on_item = std::move(settings.on_menu_event);
  auto menu = sink(gtk_menu_new());
  platform::MenuItems items;
  if (auto appended =
          append_menu_entries(GTK_MENU_SHELL(menu.get()), settings.menu, actions, items);
      !appended) {
    gtk_widget_destroy(menu.get());
    return std::unexpected(appended.error());
  }

  auto indicator = adopt(
      app_indicator_new_with_path(std::string(config::PACKAGE_NAME).c_str(), ICON_NAME,
                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_folder->c_str()));
  if (!indicator) {
    gtk_widget_destroy(menu.get());
    return fail("cannot create the tray icon");
  }
  // Panels show the title as the icon's tooltip; the description is what screen readers say.
  app_indicator_set_icon_full(indicator.get(), ICON_NAME, settings.tooltip.c_str());
  app_indicator_set_title(indicator.get(), settings.tooltip.c_str());
  app_indicator_set_menu(indicator.get(), GTK_MENU(menu.get()));
  app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
  indicator_ = std::move(indicator);
  menu_ = std::move(menu);
  return items;
}

}  // namespace velarto::gtk
