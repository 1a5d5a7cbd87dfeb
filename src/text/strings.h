// Every text the shell draws itself (tray, menu bar, popup titles, update labels and dialogs), in
// Japanese, English and Vietnamese, and the choice of language from the user's preferences.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace velarto {

// Japanese is the default: it is what any language other than English or Vietnamese gets.
enum class UiLanguage { Ja, En, Vi };

// The closed set of text keys; each has a text in every language.
enum class UiText {
  open_app,
  create_request,
  add_task,
  add_task_shortcut_unavailable,
  check_for_updates,
  open_at_login,
  quit,
  view_now,
  notifications,
  check_for_updates_menu,
  checking_for_updates,
  restart_to_update,
  up_to_date_title,
  up_to_date_message,
  check_failed_title,
  check_failed_message,
  open_download_page,
  close,
  about_app,
  services,
  hide_app,
  hide_others,
  quit_app,
  file_menu,
  edit_menu,
  view_menu,
  window_menu,
  help_menu,
  close_window,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  toggle_full_screen,
  minimize,
  zoom,
  update_available_title,
  update_by_package_manager_message,
  update_by_download_message,
};

inline constexpr std::size_t UI_TEXT_COUNT = 41;

// Picks the language from the user's preferred languages, most preferred first. Only the first
// entry counts; an empty list gives Ja. The entry may be a BCP 47 tag ("en-US", "vi") or a POSIX
// locale name as the platform reports it ("en_US.UTF-8", "vi_VN", "en@quot", "C.UTF-8", "POSIX"):
// the language is what precedes the first "-", "_", "." or "@", compared without regard to ASCII
// case, so a ".charset" or "@modifier" never hides it. "en" gives En, "vi" gives Vi, and
// everything else gives Ja, including "C", "POSIX", three-letter codes and entries that are not
// valid UTF-8. Keeps no state: the caller reads the preferences afresh for every choice.
UiLanguage ui_language(std::span<const std::string> preferred);

// The constant UTF-8 text of `key` in `language`. The view refers to a NUL-terminated literal, so
// its data() can be handed to C interfaces.
std::string_view ui_text(UiText key, UiLanguage language);

// Replaces every "{version}" in `text` by `version`; nothing else in the text is interpreted, and
// the inserted version is not scanned again.
std::string fill_version(std::string_view text, std::string_view version);

}  // namespace velarto
