/*
 * Describes the application menu bar as a tree of entries in one language, hands it to the
 * platform together with the about details, and connects the update item to the updater. Small
 * helpers build the entries, taking their labels from the text table. The update item is the one
 * entry with an id, and that id is how it is found again after installation.
 */
#include "tray/menu_bar.h"

#include "config/app_config.h"
#include "windows/main_window.h"

namespace velarto {

namespace {

using platform::MenuEntry;
using platform::MenuItemKind;
using platform::StandardAction;

// Sets an action and no id: the entry is identified to the platform by its action, and only the
// label depends on the language.
MenuEntry standard(StandardAction action, UiText text, UiLanguage language) {
  MenuEntry entry;
  entry.kind = MenuItemKind::Standard;
  entry.action = action;
  entry.label = std::string(ui_text(text, language));
  return entry;
}

MenuEntry separator() {
  MenuEntry entry;
  entry.kind = MenuItemKind::Separator;
  return entry;
}

MenuEntry submenu(std::string title, std::vector<MenuEntry> children) {
  MenuEntry entry;
  entry.kind = MenuItemKind::Submenu;
  entry.label = std::move(title);
  entry.children = std::move(children);
  return entry;
}

MenuEntry submenu(UiText title, UiLanguage language, std::vector<MenuEntry> children) {
  return submenu(std::string(ui_text(title, language)), std::move(children));
}

// Leaves `kind` at its default, unlike the other helpers, and sets the id that install_menu_bar
// looks up later.
MenuEntry check_update_item(UiLanguage language) {
  MenuEntry entry;
  entry.id = std::string(CHECK_UPDATE_MENU_ID);
  entry.label = std::string(ui_text(UiText::check_for_updates_menu, language));
  return entry;
}

}  // namespace

// The order here is the order of the menus. The first is titled with the product name, which is
// not translated; the others take their titles from the text table. Closing a window is offered
// under both the file and window menus, and the help menu is passed without entries.
std::vector<MenuEntry> menu_bar_entries(UiLanguage language) {
  const auto with = [language](StandardAction action, UiText text) {
    return standard(action, text, language);
  };
  return {
      submenu(
          std::string(config::PRODUCT_NAME),
          {with(StandardAction::About, UiText::about_app), separator(), check_update_item(language),
           separator(), with(StandardAction::Services, UiText::services), separator(),
           with(StandardAction::Hide, UiText::hide_app),
           with(StandardAction::HideOthers, UiText::hide_others), separator(),
           with(StandardAction::Quit, UiText::quit_app)}),
      submenu(UiText::file_menu, language,
              {with(StandardAction::CloseWindow, UiText::close_window)}),
      submenu(UiText::edit_menu, language,
              {with(StandardAction::Undo, UiText::undo), with(StandardAction::Redo, UiText::redo),
               separator(), with(StandardAction::Cut, UiText::cut),
               with(StandardAction::Copy, UiText::copy), with(StandardAction::Paste, UiText::paste),
               with(StandardAction::SelectAll, UiText::select_all)}),
      submenu(UiText::view_menu, language,
              {with(StandardAction::Fullscreen, UiText::toggle_full_screen)}),
      submenu(UiText::window_menu, language,
              {with(StandardAction::Minimize, UiText::minimize),
               with(StandardAction::Zoom, UiText::zoom), separator(),
               with(StandardAction::CloseWindow, UiText::close_window)}),
      submenu(UiText::help_menu, language, {}),
  };
}

platform::AboutInfo about_info() {
  platform::AboutInfo about;
  about.name = std::string(config::PRODUCT_NAME);
  about.version = std::string(config::VERSION);
  // An empty build setting leaves the field at its default instead of storing an empty text; the
  // same goes for the publisher, which would otherwise become a list with one blank author.
  if (!config::COPYRIGHT.empty()) about.copyright = std::string(config::COPYRIGHT);
  if (!config::PUBLISHER.empty()) about.authors = {std::string(config::PUBLISHER)};
  return about;
}

platform::Result<> install_menu_bar(platform::App& app, UiLanguage language,
                                    const std::shared_ptr<AutoUpdate>& updates) {
  auto about = about_info();
  auto items = app.set_app_menu(menu_bar_entries(language), std::move(about), MAIN_LABEL);
  // Leaves before the updater is touched, so no item is registered for a menu that failed to
  // install.
  if (!items) return std::unexpected(items.error());
  // `updates` may be null: the menu is then installed with its update item, but nothing is
  // registered for it. The label passed along uses the same key and language as the entry was
  // built with, so the two agree.
  if (auto found = items->find(CHECK_UPDATE_MENU_ID); found != items->end() && updates) {
    updates->register_update_item(found->second,
                                  std::string(ui_text(UiText::check_for_updates_menu, language)));
  }
  return {};
}

}  // namespace velarto
