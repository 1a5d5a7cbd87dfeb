#include "platform/gtk/tray.h"

#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "config/app_config.h"
#include "platform/gtk/default_icon.h"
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
  const auto icon = default_icon_pixbuf();
  // Written beside and renamed, so that a panel never reads half a file.
  const std::filesystem::path file = folder / (std::string(ICON_NAME) + ".png");
  const std::filesystem::path partial = folder / (std::string(ICON_NAME) + ".png.part");
  OwnedError error;
  if (!gdk_pixbuf_save(icon.get(), partial.c_str(), "png", error.out(), nullptr)) {
    return fail("cannot write " + partial.string() + ": " + error.get()->message);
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
