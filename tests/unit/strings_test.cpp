// The language choice from the user's first preferred language tag, every text of the table in
// every language, and the "{version}" substitution.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "text/strings.h"

namespace {

using velarto::fill_version;
using velarto::ui_language;
using velarto::ui_text;
using velarto::UI_TEXT_COUNT;
using velarto::UiLanguage;
using velarto::UiText;

// Gives failure messages a readable language name. The switch has no default, so a compiler that
// warns about unhandled enumerators can point here when a language is added; the "?" is reached
// just for a value outside the enumerators.
const char* name_of(UiLanguage language) {
  switch (language) {
    case UiLanguage::Ja:
      return "Ja";
    case UiLanguage::En:
      return "En";
    case UiLanguage::Vi:
      return "Vi";
  }
  return "?";
}

// The language is the text before the first "-" or "_", compared without regard to case. "en" and
// "vi" select their own language, and whatever else, including an empty list, falls back to
// Japanese. The choice looks at the first entry alone: "fr-FR" followed by "en-US" gives Japanese,
// even though the second entry is supported.
TEST(UiLanguageChoice, FirstPreferredLanguageDecides) {
  struct Case {
    std::vector<std::string> preferred;
    UiLanguage expected;
  };
  // The rows with a dot show where the cut falls. "en_US.utf8@euro" is cut at "_" and leaves "en",
  // but "en.UTF-8" is cut at "-" and leaves "en.UTF", which is not a known language. The row
  // ending in the byte FF would also leave "en", yet it is refused, because the whole entry must
  // be valid text before its language counts.
  const Case cases[] = {
      // BCP 47 tags.
      {{"en-US"}, UiLanguage::En},
      {{"EN"}, UiLanguage::En},
      {{"en_GB"}, UiLanguage::En},
      {{"en-Latn-US"}, UiLanguage::En},
      {{"vi-VN"}, UiLanguage::Vi},
      {{"VI"}, UiLanguage::Vi},
      {{"ja-JP"}, UiLanguage::Ja},
      {{"ja"}, UiLanguage::Ja},
      {{"zh-Hant-TW"}, UiLanguage::Ja},
      {{"fr"}, UiLanguage::Ja},
      {{"ko-KR"}, UiLanguage::Ja},
      // Only a two-letter language counts.
      {{"eng"}, UiLanguage::Ja},
      {{"vie-VN"}, UiLanguage::Ja},
      {{"e"}, UiLanguage::Ja},
      {{"-en"}, UiLanguage::Ja},
      {{""}, UiLanguage::Ja},
      // Only the first entry is consulted; no entry at all is the default.
      {{"fr-FR", "en-US"}, UiLanguage::Ja},
      {{"en-US", "vi-VN"}, UiLanguage::En},
      {{}, UiLanguage::Ja},
      // Only "-" and "_" end the language: anything else is part of it, and the platform hands
      // over plain tags.
      {{"vi_VN"}, UiLanguage::Vi},
      {{"en_US.utf8@euro"}, UiLanguage::En},
      {{"en.UTF-8"}, UiLanguage::Ja},
      {{"vi.UTF-8"}, UiLanguage::Ja},
      {{"en@quot"}, UiLanguage::Ja},
      {{"C"}, UiLanguage::Ja},
      // An entry that is not text is no language.
      {{"en_US.\xFF"}, UiLanguage::Ja},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The angle brackets keep an empty list, shown as nothing, apart from a list with one empty
    // tag, shown as "<>".
    for (const std::string& tag : c.preferred) shown += "<" + tag + ">";
    SCOPED_TRACE("preferred " + shown);
    // One side is made a std::string so that the names are compared by content; two plain char
    // pointers would be compared by address.
    EXPECT_EQ(name_of(ui_language(c.preferred)), std::string(name_of(c.expected)));
  }
}

// Pins every text of the table word for word and also proves that the list below is complete. A
// new key therefore needs a row in each of the three languages, and a changed text has to be
// changed here as well.
TEST(UiStrings, EveryKeyInEveryLanguage) {
  struct Case {
    UiLanguage language;
    UiText key;
    std::string_view expected;
  };
  // Texts that carry a version are listed with "{version}" still in them: ui_text() returns the
  // raw template, and fill_version() puts the number in as a separate step. The punctuation counts
  // too, such as the single character "…" and the full-width brackets of the Japanese rows.
  const Case cases[] = {
      {UiLanguage::Ja, UiText::open_app, "velarto を開く"},
      {UiLanguage::Ja, UiText::create_request, "リクエストを作る"},
      {UiLanguage::Ja, UiText::add_task, "タスクを追加"},
      {UiLanguage::Ja, UiText::add_task_shortcut_unavailable,
       "タスクを追加（ショートカット利用不可）"},
      {UiLanguage::Ja, UiText::check_for_updates, "アップデートを確認"},
      {UiLanguage::Ja, UiText::open_at_login, "ログイン時に起動"},
      {UiLanguage::Ja, UiText::quit, "終了"},
      {UiLanguage::Ja, UiText::view_now, "いま見る"},
      {UiLanguage::Ja, UiText::notifications, "通知"},
      {UiLanguage::Ja, UiText::check_for_updates_menu, "アップデートを確認…"},
      {UiLanguage::Ja, UiText::checking_for_updates, "アップデートを確認中…"},
      {UiLanguage::Ja, UiText::restart_to_update, "再起動してアップデート（{version}）"},
      {UiLanguage::Ja, UiText::up_to_date_title, "velarto は最新です"},
      {UiLanguage::Ja, UiText::up_to_date_message, "お使いのバージョン {version} が最新です。"},
      {UiLanguage::Ja, UiText::check_failed_title, "アップデートを確認できませんでした"},
      {UiLanguage::Ja, UiText::check_failed_message,
       "インターネットへの接続を確かめて、もう一度お試しください。"},
      {UiLanguage::Ja, UiText::open_download_page, "ダウンロードページを開く"},
      {UiLanguage::Ja, UiText::close, "閉じる"},
      {UiLanguage::Ja, UiText::about_app, "velarto について"},
      {UiLanguage::Ja, UiText::services, "サービス"},
      {UiLanguage::Ja, UiText::hide_app, "velarto を隠す"},
      {UiLanguage::Ja, UiText::hide_others, "ほかを隠す"},
      {UiLanguage::Ja, UiText::quit_app, "velarto を終了"},
      {UiLanguage::Ja, UiText::file_menu, "ファイル"},
      {UiLanguage::Ja, UiText::edit_menu, "編集"},
      {UiLanguage::Ja, UiText::view_menu, "表示"},
      {UiLanguage::Ja, UiText::window_menu, "ウインドウ"},
      {UiLanguage::Ja, UiText::help_menu, "ヘルプ"},
      {UiLanguage::Ja, UiText::close_window, "ウインドウを閉じる"},
      {UiLanguage::Ja, UiText::undo, "取り消す"},
      {UiLanguage::Ja, UiText::redo, "やり直す"},
      {UiLanguage::Ja, UiText::cut, "カット"},
      {UiLanguage::Ja, UiText::copy, "コピー"},
      {UiLanguage::Ja, UiText::paste, "ペースト"},
      {UiLanguage::Ja, UiText::select_all, "すべてを選択"},
      {UiLanguage::Ja, UiText::toggle_full_screen, "フルスクリーンにする"},
      {UiLanguage::Ja, UiText::minimize, "しまう"},
      {UiLanguage::Ja, UiText::zoom, "拡大／縮小"},
      {UiLanguage::Ja, UiText::update_available_title, "velarto {version} が利用できます"},
      {UiLanguage::Ja, UiText::update_by_package_manager_message,
       "システムのパッケージマネージャーが、ほかのソフトウェアと一緒にアップデートします。"},
      {UiLanguage::Ja, UiText::update_by_download_message,
       "この velarto "
       "は自分ではアップデートできません。ダウンロードページから新しいバージョンを入手してください"
       "。"},
      {UiLanguage::En, UiText::open_app, "Open velarto"},
      {UiLanguage::En, UiText::create_request, "Create a request"},
      {UiLanguage::En, UiText::add_task, "Add a task"},
      {UiLanguage::En, UiText::add_task_shortcut_unavailable, "Add a task (shortcut unavailable)"},
      {UiLanguage::En, UiText::check_for_updates, "Check for Updates"},
      {UiLanguage::En, UiText::open_at_login, "Open at Login"},
      {UiLanguage::En, UiText::quit, "Quit"},
      {UiLanguage::En, UiText::view_now, "View now"},
      {UiLanguage::En, UiText::notifications, "Notifications"},
      {UiLanguage::En, UiText::check_for_updates_menu, "Check for Updates…"},
      {UiLanguage::En, UiText::checking_for_updates, "Checking for Updates…"},
      {UiLanguage::En, UiText::restart_to_update, "Restart to Update ({version})"},
      {UiLanguage::En, UiText::up_to_date_title, "velarto is up to date"},
      {UiLanguage::En, UiText::up_to_date_message, "You have the latest version ({version})."},
      {UiLanguage::En, UiText::check_failed_title, "Couldn't check for updates"},
      {UiLanguage::En, UiText::check_failed_message,
       "Check your internet connection and try again."},
      {UiLanguage::En, UiText::open_download_page, "Open Download Page"},
      {UiLanguage::En, UiText::close, "Close"},
      {UiLanguage::En, UiText::about_app, "About velarto"},
      {UiLanguage::En, UiText::services, "Services"},
      {UiLanguage::En, UiText::hide_app, "Hide velarto"},
      {UiLanguage::En, UiText::hide_others, "Hide Others"},
      {UiLanguage::En, UiText::quit_app, "Quit velarto"},
      {UiLanguage::En, UiText::file_menu, "File"},
      {UiLanguage::En, UiText::edit_menu, "Edit"},
      {UiLanguage::En, UiText::view_menu, "View"},
      {UiLanguage::En, UiText::window_menu, "Window"},
      {UiLanguage::En, UiText::help_menu, "Help"},
      {UiLanguage::En, UiText::close_window, "Close Window"},
      {UiLanguage::En, UiText::undo, "Undo"},
      {UiLanguage::En, UiText::redo, "Redo"},
      {UiLanguage::En, UiText::cut, "Cut"},
      {UiLanguage::En, UiText::copy, "Copy"},
      {UiLanguage::En, UiText::paste, "Paste"},
      {UiLanguage::En, UiText::select_all, "Select All"},
      {UiLanguage::En, UiText::toggle_full_screen, "Toggle Full Screen"},
      {UiLanguage::En, UiText::minimize, "Minimize"},
      {UiLanguage::En, UiText::zoom, "Zoom"},
      {UiLanguage::En, UiText::update_available_title, "velarto {version} is available"},
      {UiLanguage::En, UiText::update_by_package_manager_message,
       "Your system's package manager installs it with your other software updates."},
      {UiLanguage::En, UiText::update_by_download_message,
       "This copy of velarto cannot update itself. Get the new version from the download page."},
      {UiLanguage::Vi, UiText::open_app, "Mở velarto"},
      {UiLanguage::Vi, UiText::create_request, "Tạo yêu cầu"},
      {UiLanguage::Vi, UiText::add_task, "Thêm công việc"},
      {UiLanguage::Vi, UiText::add_task_shortcut_unavailable,
       "Thêm công việc (không dùng được phím tắt)"},
      {UiLanguage::Vi, UiText::check_for_updates, "Kiểm tra bản cập nhật"},
      {UiLanguage::Vi, UiText::open_at_login, "Mở khi đăng nhập"},
      {UiLanguage::Vi, UiText::quit, "Thoát"},
      {UiLanguage::Vi, UiText::view_now, "Xem ngay"},
      {UiLanguage::Vi, UiText::notifications, "Thông báo"},
      {UiLanguage::Vi, UiText::check_for_updates_menu, "Kiểm tra bản cập nhật…"},
      {UiLanguage::Vi, UiText::checking_for_updates, "Đang kiểm tra bản cập nhật…"},
      {UiLanguage::Vi, UiText::restart_to_update, "Khởi động lại để cập nhật ({version})"},
      {UiLanguage::Vi, UiText::up_to_date_title, "velarto đã là bản mới nhất"},
      {UiLanguage::Vi, UiText::up_to_date_message, "Bạn đang dùng phiên bản mới nhất ({version})."},
      {UiLanguage::Vi, UiText::check_failed_title, "Không thể kiểm tra bản cập nhật"},
      {UiLanguage::Vi, UiText::check_failed_message, "Hãy kiểm tra kết nối internet rồi thử lại."},
      {UiLanguage::Vi, UiText::open_download_page, "Mở trang tải xuống"},
      {UiLanguage::Vi, UiText::close, "Đóng"},
      {UiLanguage::Vi, UiText::about_app, "Giới thiệu về velarto"},
      {UiLanguage::Vi, UiText::services, "Dịch vụ"},
      {UiLanguage::Vi, UiText::hide_app, "Ẩn velarto"},
      {UiLanguage::Vi, UiText::hide_others, "Ẩn các ứng dụng khác"},
      {UiLanguage::Vi, UiText::quit_app, "Thoát velarto"},
      {UiLanguage::Vi, UiText::file_menu, "Tệp"},
      {UiLanguage::Vi, UiText::edit_menu, "Chỉnh sửa"},
      {UiLanguage::Vi, UiText::view_menu, "Hiển thị"},
      {UiLanguage::Vi, UiText::window_menu, "Cửa sổ"},
      {UiLanguage::Vi, UiText::help_menu, "Trợ giúp"},
      {UiLanguage::Vi, UiText::close_window, "Đóng cửa sổ"},
      {UiLanguage::Vi, UiText::undo, "Hoàn tác"},
      {UiLanguage::Vi, UiText::redo, "Làm lại"},
      {UiLanguage::Vi, UiText::cut, "Cắt"},
      {UiLanguage::Vi, UiText::copy, "Sao chép"},
      {UiLanguage::Vi, UiText::paste, "Dán"},
      {UiLanguage::Vi, UiText::select_all, "Chọn tất cả"},
      {UiLanguage::Vi, UiText::toggle_full_screen, "Bật/tắt toàn màn hình"},
      {UiLanguage::Vi, UiText::minimize, "Thu nhỏ"},
      {UiLanguage::Vi, UiText::zoom, "Thu phóng"},
      {UiLanguage::Vi, UiText::update_available_title, "Đã có velarto {version}"},
      {UiLanguage::Vi, UiText::update_by_package_manager_message,
       "Trình quản lý gói của hệ thống sẽ cài bản này cùng các bản cập nhật phần mềm khác."},
      {UiLanguage::Vi, UiText::update_by_download_message,
       "Bản velarto này không thể tự cập nhật. Hãy tải phiên bản mới từ trang tải xuống."},
  };

  // Collects each pair of language and key that a row has named, so that the size at the end can
  // be held against the number of pairs there should be.
  std::set<std::pair<UiLanguage, UiText>> covered;
  for (const Case& c : cases) {
    const auto index = static_cast<std::size_t>(c.key);
    SCOPED_TRACE(std::string(name_of(c.language)) + " key #" + std::to_string(index));
    // Keeps keys outside the table from being looked up or counted. Without this bound, a stray
    // key could make up for a missing one in the final count. It is fatal because the lookup below
    // depends on it.
    ASSERT_LT(index, UI_TEXT_COUNT);
    // The second member of the result is false when the pair was already in the set. The check is
    // not fatal, so the remaining rows are still compared.
    EXPECT_TRUE(covered.emplace(c.language, c.key).second) << "listed twice";
    const std::string_view text = ui_text(c.key, c.language);
    EXPECT_EQ(text, c.expected);
    // A string_view does not promise a terminator, and this reads the byte just past its end. The
    // texts must therefore be stored with a zero after them, as string literals are, which lets
    // data() be used as a C string. A table that cut its views out of a longer buffer would fail
    // here.
    EXPECT_EQ(text.data()[text.size()], '\0');
  }
  // The pairs in the set are distinct and their keys are in range, so reaching three times the key
  // count means that no key is missing in any language. With the 41 keys listed here, that is 123
  // pairs. A key added to the enum and counted in UI_TEXT_COUNT, but not listed above, makes this
  // fail.
  EXPECT_EQ(covered.size(), 3 * UI_TEXT_COUNT);
}

// Just the exact text "{version}" is replaced, at each place where it occurs. Text without it, an
// unclosed "{version" and an empty string come back unchanged.
TEST(UiStrings, FillVersionReplacesEveryPlaceholderOnly) {
  struct Case {
    std::string_view text;
    std::string_view version;
    std::string_view expected;
  };
  // The first rows run real templates from the table, and the rest cover the edges of the
  // substitution. In "{{version}}" the inner part matches and the outer braces stay, giving "{2}".
  // A version that is itself "{version}" must appear once as it is: inserted text is not searched
  // again, since a loop that rescanned from the start would find the placeholder each time and not
  // end.
  const Case cases[] = {
      {ui_text(UiText::restart_to_update, UiLanguage::En), "1.4.0", "Restart to Update (1.4.0)"},
      {ui_text(UiText::restart_to_update, UiLanguage::Ja), "1.4.0",
       "再起動してアップデート（1.4.0）"},
      {ui_text(UiText::up_to_date_message, UiLanguage::Vi), "0.2.7",
       "Bạn đang dùng phiên bản mới nhất (0.2.7)."},
      {"{version}/{version}", "2", "2/2"},
      {"{version", "2", "{version"},
      {"{{version}}", "2", "{2}"},
      {"{version}", "{version}", "{version}"},
      {"Quit", "2", "Quit"},
      {"", "2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    // The result is compared by content, so the version may be shorter or longer than the
    // placeholder it replaces: "{version}/{version}" shrinks to "2/2".
    EXPECT_EQ(fill_version(c.text, c.version), c.expected);
  }
}

}  // namespace
