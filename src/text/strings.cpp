/*
 * Holds the shell's texts in a compile-time table and reads them by key and language. A caller
 * first turns the user's preferences into a language, then fetches a text with it, and passes the
 * texts that contain a version placeholder through the filling function. The lookup does no
 * searching: it relies on the table having the same order as the enum, which the assertions
 * enforce at build time. Apart from that constant table nothing is shared, so the functions can be
 * called in any order.
 */
#include "text/strings.h"

#include <array>

#include "url/encoding.h"

namespace velarto {
namespace {

// Rows fill these fields by position, so the order Japanese, English, Vietnamese matters: the
// assertions below check keys, and two swapped translations would still compile.
struct Entry {
  UiText key;
  std::string_view ja;
  std::string_view en;
  std::string_view vi;
};

// One row per key, in the order of UiText, so a key is its own index (checked below).
constexpr std::array<Entry, UI_TEXT_COUNT> TEXTS = {{
    {UiText::open_app, "velarto を開く", "Open velarto", "Mở velarto"},
    {UiText::create_request, "リクエストを作る", "Create a request", "Tạo yêu cầu"},
    {UiText::add_task, "タスクを追加", "Add a task", "Thêm công việc"},
    {UiText::add_task_shortcut_unavailable, "タスクを追加（ショートカット利用不可）",
     "Add a task (shortcut unavailable)", "Thêm công việc (không dùng được phím tắt)"},
    {UiText::check_for_updates, "アップデートを確認", "Check for Updates", "Kiểm tra bản cập nhật"},
    {UiText::open_at_login, "ログイン時に起動", "Open at Login", "Mở khi đăng nhập"},
    {UiText::quit, "終了", "Quit", "Thoát"},
    {UiText::view_now, "いま見る", "View now", "Xem ngay"},
    {UiText::notifications, "通知", "Notifications", "Thông báo"},
    {UiText::check_for_updates_menu, "アップデートを確認…", "Check for Updates…",
     "Kiểm tra bản cập nhật…"},
    {UiText::checking_for_updates, "アップデートを確認中…", "Checking for Updates…",
     "Đang kiểm tra bản cập nhật…"},
    {UiText::restart_to_update, "再起動してアップデート（{version}）",
     "Restart to Update ({version})", "Khởi động lại để cập nhật ({version})"},
    {UiText::up_to_date_title, "velarto は最新です", "velarto is up to date",
     "velarto đã là bản mới nhất"},
    {UiText::up_to_date_message, "お使いのバージョン {version} が最新です。",
     "You have the latest version ({version}).", "Bạn đang dùng phiên bản mới nhất ({version})."},
    {UiText::check_failed_title, "アップデートを確認できませんでした", "Couldn't check for updates",
     "Không thể kiểm tra bản cập nhật"},
    {UiText::check_failed_message, "インターネットへの接続を確かめて、もう一度お試しください。",
     "Check your internet connection and try again.", "Hãy kiểm tra kết nối internet rồi thử lại."},
    {UiText::open_download_page, "ダウンロードページを開く", "Open Download Page",
     "Mở trang tải xuống"},
    {UiText::close, "閉じる", "Close", "Đóng"},
    {UiText::about_app, "velarto について", "About velarto", "Giới thiệu về velarto"},
    {UiText::services, "サービス", "Services", "Dịch vụ"},
    {UiText::hide_app, "velarto を隠す", "Hide velarto", "Ẩn velarto"},
    {UiText::hide_others, "ほかを隠す", "Hide Others", "Ẩn các ứng dụng khác"},
    {UiText::quit_app, "velarto を終了", "Quit velarto", "Thoát velarto"},
    {UiText::file_menu, "ファイル", "File", "Tệp"},
    {UiText::edit_menu, "編集", "Edit", "Chỉnh sửa"},
    {UiText::view_menu, "表示", "View", "Hiển thị"},
    {UiText::window_menu, "ウインドウ", "Window", "Cửa sổ"},
    {UiText::help_menu, "ヘルプ", "Help", "Trợ giúp"},
    {UiText::close_window, "ウインドウを閉じる", "Close Window", "Đóng cửa sổ"},
    {UiText::undo, "取り消す", "Undo", "Hoàn tác"},
    {UiText::redo, "やり直す", "Redo", "Làm lại"},
    {UiText::cut, "カット", "Cut", "Cắt"},
    {UiText::copy, "コピー", "Copy", "Sao chép"},
    {UiText::paste, "ペースト", "Paste", "Dán"},
    {UiText::select_all, "すべてを選択", "Select All", "Chọn tất cả"},
    {UiText::toggle_full_screen, "フルスクリーンにする", "Toggle Full Screen",
     "Bật/tắt toàn màn hình"},
    {UiText::minimize, "しまう", "Minimize", "Thu nhỏ"},
    {UiText::zoom, "拡大／縮小", "Zoom", "Thu phóng"},
    {UiText::update_available_title, "velarto {version} が利用できます",
     "velarto {version} is available", "Đã có velarto {version}"},
    {UiText::update_by_package_manager_message,
     "システムのパッケージマネージャーが、ほかのソフトウェアと一緒にアップデートします。",
     "Your system's package manager installs it with your other software updates.",
     "Trình quản lý gói của hệ thống sẽ cài bản này cùng các bản cập nhật phần mềm khác."},
    {UiText::update_by_download_message,
     "この velarto "
     "は自分ではアップデートできません。ダウンロードページから新しいバージョンを入手してください。",
     "This copy of velarto cannot update itself. Get the new version from the download page.",
     "Bản velarto này không thể tự cập nhật. Hãy tải phiên bản mới từ trang tải xuống."},
}};

// Compares each row's key with its index. A forgotten row is caught too: the array has a fixed
// size, so missing rows at the end are zero-filled and carry key 0, which does not match an index
// such as 40.
constexpr bool rows_follow_keys() {
  for (std::size_t i = 0; i < TEXTS.size(); ++i) {
    if (static_cast<std::size_t>(TEXTS[i].key) != i) return false;
  }
  return true;
}
static_assert(rows_follow_keys(), "TEXTS must list every UiText once, in declaration order");
// The last key has the value 40, and 40 + 1 = 41 ties the count to the enum. A key appended after
// it must take its place in this check, along with a higher count and a new row.
static_assert(static_cast<std::size_t>(UiText::update_by_download_message) + 1 == UI_TEXT_COUNT,
              "UI_TEXT_COUNT must match UiText");

constexpr std::string_view VERSION_PLACEHOLDER = "{version}";

}  // namespace

UiLanguage ui_language(std::span<const std::string> preferred) {
  // An empty list has no front element, so this test has to come before the next line.
  if (preferred.empty()) return UiLanguage::Ja;
  const std::string_view tag = preferred.front();
  // The whole entry is checked, not just its language part, so "en-" followed by a malformed byte
  // gives Ja.
  if (!url::detail::is_valid_utf8(tag)) return UiLanguage::Ja;

  // The language is what precedes the first "-" or "_". A platform whose names carry more (a
  // POSIX charset or modifier) turns them into tags before they come here.
  const std::string_view prefix = tag.substr(0, tag.find_first_of("-_"));
  // Makes the two index reads below valid, and drops an empty entry as well as longer codes: "eng"
  // has three letters and gives Ja. "EN_us" is cut to "EN", passes, and matches after lowercasing.
  // An entry without a separator is taken whole.
  if (prefix.size() != 2) return UiLanguage::Ja;
  const char first = static_cast<char>(url::detail::ascii_lower(prefix[0]));
  const char second = static_cast<char>(url::detail::ascii_lower(prefix[1]));
  if (first == 'e' && second == 'n') return UiLanguage::En;
  if (first == 'v' && second == 'i') return UiLanguage::Vi;
  return UiLanguage::Ja;
}

std::string_view ui_text(UiText key, UiLanguage language) {
  // There is no range check, so `key` must be a declared enumerator; the assertions above
  // guarantee that its row is the right one.
  const Entry& entry = TEXTS[static_cast<std::size_t>(key)];
  switch (language) {
    case UiLanguage::En:
      return entry.en;
    case UiLanguage::Vi:
      return entry.vi;
    case UiLanguage::Ja:
      break;
  }
  return entry.ja;
}

// Copies the text piece by piece, putting the version where each placeholder stood. Text without a
// placeholder comes back unchanged, and an empty version simply removes the placeholders.
std::string fill_version(std::string_view text, std::string_view version) {
  std::string out;
  // Enough for a text with one placeholder; with several, a long version may make the string grow
  // further.
  out.reserve(text.size() + version.size());
  for (std::size_t at = 0;;) {
    const std::size_t found = text.find(VERSION_PLACEHOLDER, at);
    // When nothing more is found, the count is far larger than what remains and substr cuts it to
    // the rest of the text, so the tail is copied before the return. In "velarto {version} is
    // available" the first pass copies 8 characters, and the search resumes at 8 + 9 = 17.
    out.append(text.substr(at, found - at));
    if (found == std::string_view::npos) return out;
    out.append(version);
    at = found + VERSION_PLACEHOLDER.size();
  }
}

}  // namespace velarto
