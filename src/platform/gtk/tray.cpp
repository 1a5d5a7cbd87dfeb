#include "platform/gtk/tray.h"

#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "assets/packaged_assets.h"
#include "config/app_config.h"
#include "platform/gtk/menu_items.h"

namespace velarto::gtk {

namespace {

using platform::fail;
using platform::Result;

constexpr const char* ICON_NAME = "velarto-tray";

// Writes the default window icon as a PNG into `folder`, created private to the user.
Result<> write_icon_file(const std::filesystem::path& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return fail("cannot create " + folder.string() + ": " + g_strerror(errno));
  }
  const auto rgba = assets::default_window_icon_rgba();
  GBytes* bytes = g_bytes_new_static(rgba.data(), rgba.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
  g_bytes_unref(bytes);
  // Written beside and renamed, so that a panel never reads half a file.
  const std::filesystem::path file = folder / (std::string(ICON_NAME) + ".png");
  const std::filesystem::path partial = folder / (std::string(ICON_NAME) + ".png.part");
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(icon, partial.c_str(), "png", &error, nullptr);
  g_object_unref(icon);
  if (!saved) {
    std::string message = error->message;
    g_error_free(error);
    return fail("cannot write " + partial.string() + ": " + message);
  }
  if (g_rename(partial.c_str(), file.c_str()) != 0) {
    return fail("cannot write " + file.string() + ": " + g_strerror(errno));
  }
  return {};
}

// Panels load an indicator's icon by name from its icon folder, so the icon is written there: in
// the user's private runtime folder, or in the cache folder when that cannot be used. Returns the
// folder.
Result<std::filesystem::path> write_tray_icon() {
  const std::filesystem::path under =
      std::filesystem::path(std::string(config::BUNDLE_IDENTIFIER)) / "tray";
  const std::filesystem::path runtime = std::filesystem::path(g_get_user_runtime_dir()) / under;
  auto written = write_icon_file(runtime);
  if (written) return runtime;
  const std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / under;
  if (cache == runtime || !write_icon_file(cache)) {
    return fail("cannot write the tray icon: " + written.error().message);
  }
  return cache;
}

void discard_menu(GtkWidget* menu) {
  gtk_widget_destroy(menu);
  g_object_unref(menu);
}

}  // namespace

Tray::~Tray() {
  if (indicator_ != nullptr) g_object_unref(indicator_);
  if (menu_ != nullptr) discard_menu(menu_);
}

Result<platform::MenuItems> Tray::build(platform::TraySettings settings) {
  if (indicator_ != nullptr) return fail("the tray icon exists already");
  auto icon_folder = write_tray_icon();
  if (!icon_folder) return std::unexpected(icon_folder.error());

  auto actions = std::make_shared<MenuActions>();
  actions->on_item = std::move(settings.on_menu_event);
  GtkWidget* menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
  platform::MenuItems items;
  if (auto appended = append_menu_entries(GTK_MENU_SHELL(menu), settings.menu, actions, items);
      !appended) {
    discard_menu(menu);
    return std::unexpected(appended.error());
  }

  AppIndicator* indicator =
      app_indicator_new_with_path(std::string(config::PACKAGE_NAME).c_str(), ICON_NAME,
                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_folder->c_str());
  if (indicator == nullptr) {
    discard_menu(menu);
    return fail("cannot create the tray icon");
  }
  // Panels show the title as the icon's tooltip; the description is what screen readers say.
  app_indicator_set_icon_full(indicator, ICON_NAME, settings.tooltip.c_str());
  app_indicator_set_title(indicator, settings.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  indicator_ = indicator;
  menu_ = menu;
  return items;
}

}  // namespace velarto::gtk
