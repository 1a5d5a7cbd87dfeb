/*
 * Builds the tray menu and carries out the clicks on it. The build turns the language, the
 * shortcut state and the login state into a list of entries and gives it to the platform with a
 * callback, which passes each clicked id to one dispatch function. The dispatcher behind that
 * callback is completed only after the platform has returned the finished menu items by id. Those
 * items also let the add-task and update entries change later without a rebuild.
 */
#include "tray/tray.h"

#include "windows/main_window.h"
#include "windows/quick_composer.h"

namespace velarto {

namespace {

constexpr int QUIT_STATUS = 0;

platform::MenuEntry item(std::string_view id, UiText text, UiLanguage language) {
  platform::MenuEntry entry;
  entry.id = std::string(id);
  entry.label = std::string(ui_text(text, language));
  return entry;
}

platform::MenuEntry separator() {
  platform::MenuEntry entry;
  entry.kind = platform::MenuItemKind::Separator;
  return entry;
}

}  // namespace

std::vector<platform::MenuEntry> tray_menu_entries(UiLanguage language,
                                                   bool quick_capture_registered,
                                                   bool with_login_item, bool login_checked) {
  platform::MenuEntry launch_at_login =
      item(TRAY_LAUNCH_AT_LOGIN_ID, UiText::open_at_login, language);
  launch_at_login.kind = platform::MenuItemKind::Check;
  launch_at_login.enabled = with_login_item;
  // Without a login item the entry is disabled and unchecked, even if `login_checked` is true.
  launch_at_login.checked = with_login_item && login_checked;

  return {
      item(TRAY_OPEN_ID, UiText::open_app, language),
      separator(),
      item(TRAY_QUICK_ID, UiText::create_request, language),
      item(TRAY_ADD_TASK_ID,
           quick_capture_registered ? UiText::add_task : UiText::add_task_shortcut_unavailable,
           language),
      separator(),
      std::move(launch_at_login),
      item(TRAY_CHECK_UPDATE_ID, UiText::check_for_updates, language),
      separator(),
      item(TRAY_QUIT_ID, UiText::quit, language),
  };
}

void dispatch_tray_event(platform::App& app, TrayDispatcher& dispatcher, std::string_view id) {
  if (id == TRAY_OPEN_ID) {
    show_main_window(app, true);
  } else if (id == TRAY_QUICK_ID) {
    // The title follows the language at the time of the click, while the menu labels keep the
    // language read at the build.
    open_quick_composer(app, REQUEST_COMPOSER_PATH,
                        ui_text(UiText::create_request, ui_language(app.preferred_languages())),
                        is_request_composer_url);
  } else if (id == TRAY_ADD_TASK_ID) {
    open_quick_composer(app, TASK_COMPOSER_PATH,
                        ui_text(UiText::add_task, ui_language(app.preferred_languages())),
                        is_task_composer_url);
  } else if (id == TRAY_LAUNCH_AT_LOGIN_ID) {
    // Both are needed, the login item to switch and the menu item to show the outcome; without
    // either the click does nothing.
    if (dispatcher.login_item && dispatcher.launch_at_login_item) {
      toggle_launch_at_login(*dispatcher.login_item, *dispatcher.launch_at_login_item);
    }
  } else if (id == TRAY_CHECK_UPDATE_ID) {
    if (dispatcher.updates) check_for_updates_now(app, dispatcher.updates);
  } else if (id == TRAY_QUIT_ID) {
    app.exit(QUIT_STATUS);
  }
}

platform::Result<UiLanguage> build_tray(platform::App& app, ShortcutRegistration& shortcuts,
                                        std::shared_ptr<AutoUpdate> updates) {
  const UiLanguage language = ui_language(app.preferred_languages());

  // The first-run default goes first, so that a first run shows the item checked once enabling
  // succeeded.
  std::optional<LoginItem> login_item = make_login_item(app);
  if (login_item) apply_first_run_default(app, *login_item);
  // Worked out here because `login_item` is moved into the dispatcher below.
  const bool login_checked = login_item && launch_at_login_checked(*login_item);

  // Clicks arrive on the main thread only after setup, when the dispatcher is complete.
  auto dispatcher = std::make_shared<TrayDispatcher>();
  dispatcher->login_item = std::move(login_item);
  dispatcher->updates = updates;

  platform::TraySettings settings;
  settings.tooltip = std::string(TRAY_TOOLTIP);
  settings.menu = tray_menu_entries(language, shortcuts.quick_capture,
                                    dispatcher->login_item.has_value(), login_checked);
  // The callback shares ownership of the dispatcher, so the dispatcher outlives this function, and
  // what is filled in after the build is seen by later clicks. `app` is held by reference and must
  // outlive the tray.
  settings.on_menu_event = [&app, dispatcher](std::string_view id) {
    dispatch_tray_event(app, *dispatcher, id);
  };
  auto items = app.build_tray(std::move(settings));
  if (!items) return std::unexpected(items.error());

  if (auto found = items->find(TRAY_LAUNCH_AT_LOGIN_ID); found != items->end()) {
    dispatcher->launch_at_login_item = found->second;
  }
  if (auto found = items->find(TRAY_ADD_TASK_ID); found != items->end()) {
    // The text is fixed now, so a later loss of the shortcut relabels the entry in the same
    // language as the rest of the menu.
    shortcuts.on_quick_capture_lost =
        [item = found->second, label = std::string(ui_text(UiText::add_task_shortcut_unavailable,
                                                           language))] { item->set_label(label); };
  }
  if (auto found = items->find(TRAY_CHECK_UPDATE_ID); found != items->end() && updates) {
    updates->register_update_item(found->second,
                                  std::string(ui_text(UiText::check_for_updates, language)));
  }
  return language;
}

}  // namespace velarto
