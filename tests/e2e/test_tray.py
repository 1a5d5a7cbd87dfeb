"""The tray icon and its menu on the real shell, read and clicked over D-Bus as a panel does."""

import stat
import unittest
import urllib.parse
from pathlib import Path

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

from harness import REPO, DesktopTest, session_bus, bus_name_owner, wait_for  # noqa: E402

MENU = {
    "en": ["Open velarto", "", "Create a request", "Add a task", "", "Open at Login",
           "Check for Updates", "", "Quit"],
    "vi": ["Mở velarto", "", "Tạo yêu cầu", "Thêm công việc", "", "Mở khi đăng nhập",
           "Kiểm tra bản cập nhật", "", "Thoát"],
}
OPEN_AT_LOGIN = "Open at Login"


def window_label(report):
    return report["globals"]["__VELARTO_DESKTOP_WINDOW__"]["value"]


class TrayTest(DesktopTest):
    def start(self, language="en"):
        d = self.desktop
        d.env["LANGUAGE"] = language
        d.start_panel()
        d.start_shell("--autostart")  # main stays hidden: the tray is the way in
        return d.tray()

    def assert_default_icon(self, icon: dict):
        """The icon file the panel is told to load is the default window icon."""
        image = GdkPixbuf.Pixbuf.new_from_file(f"{icon['IconThemePath']}/{icon['IconName']}.png")
        self.assertEqual((image.get_width(), image.get_height(), image.get_has_alpha()),
                         (32, 32, True))
        self.assertEqual(image.get_pixels(),
                         (REPO / "assets/icons/default-window-icon.rgba").read_bytes(),
                         "the default window icon, pixel for pixel")

    def autostart_entry(self):
        return self.desktop.home / ".config/autostart/velarto.desktop"

    def login_marker(self):
        return self.desktop.home / ".local/share/com.velarto.desktop/launch-at-login-initialized"

    def composer_load(self, path, query):
        """The quick composer window's load of `path?query`, as its page reported it."""
        d = self.desktop
        return [r for r in d.reports(path) if window_label(r) == "quick"
                and urllib.parse.urlsplit(r["href"]).query == query]


class Menu(TrayTest):
    def test_items_in_order_and_the_icon_in_its_own_colours(self):
        d = self.desktop
        tray = self.start()
        entries = tray.entries()
        self.assertEqual([e["label"] for e in entries], MENU["en"])
        self.assertEqual([e["type"] == "separator" for e in entries],
                         [label == "" for label in MENU["en"]])
        self.assertTrue(all(e["enabled"] and e["visible"] for e in entries))
        login = tray.entry(OPEN_AT_LOGIN)
        self.assertEqual((login["toggle-type"], login["toggle-state"]), ("checkmark", 1),
                         "the first run switches launch at login on")

        self.assertEqual(tray.service, bus_name_owner(session_bus(), "com.velarto.desktop"))
        icon = tray.properties()
        self.assertEqual((icon["Title"], icon["Category"], icon["Status"]),
                         ("velarto", "ApplicationStatus", "Active"))
        self.assert_default_icon(icon)

    def test_labels_in_the_preferred_language(self):
        # A POSIX name, as a Linux session gives it: its charset does not hide the language.
        tray = self.start(language="vi.UTF-8")
        self.assertEqual([e["label"] for e in tray.entries()], MENU["vi"])


class IconFolder(TrayTest):
    """What the shell finds in its icon folder (in the runtime folder, which other programs of the
    user may write) is never written through: the icon goes into a private folder of the shell's
    own, under a name of its own, then into place."""

    def setUp(self):
        super().setUp()
        d = self.desktop
        self.ours = d.runtime / "com.velarto.desktop"
        self.folder = self.ours / "tray"
        self.elsewhere = d.tmp / "elsewhere"
        self.elsewhere.mkdir()
        self.victim = self.elsewhere / "victim"
        self.victim.write_bytes(b"not the shell's\n")
        self.elsewhere.chmod(0o755)

    def icon_folder(self) -> Path:
        icon = self.start().properties()
        self.assert_default_icon(icon)
        return Path(icon["IconThemePath"])

    def assert_elsewhere_untouched(self):
        self.assertEqual(self.victim.read_bytes(), b"not the shell's\n")
        self.assertEqual(sorted(p.name for p in self.elsewhere.iterdir()), ["victim"])
        self.assertEqual(self.elsewhere.stat().st_mode & 0o777, 0o755)

    def test_a_link_at_the_name_of_a_partly_written_icon(self):
        self.folder.mkdir(parents=True, mode=0o700)
        (self.folder / "velarto-tray.png.part").symlink_to(self.victim)
        self.assertEqual(self.icon_folder(), self.folder)
        self.assert_elsewhere_untouched()

    def test_a_link_in_place_of_the_folder_leaves_the_icon_to_the_cache_folder(self):
        self.ours.mkdir(mode=0o700)
        self.folder.symlink_to(self.elsewhere)
        cache = self.desktop.home / ".cache/com.velarto.desktop/tray"
        self.assertEqual(self.icon_folder(), cache)
        info = cache.lstat()
        self.assertEqual((stat.S_ISDIR(info.st_mode), info.st_mode & 0o777), (True, 0o700))
        self.assert_elsewhere_untouched()
        self.assertTrue(self.folder.is_symlink())

    def test_folders_open_to_all_are_closed(self):
        self.folder.mkdir(parents=True)
        for folder in (self.ours, self.folder):
            folder.chmod(0o777)
        self.assertEqual(self.icon_folder(), self.folder)
        self.assertEqual([folder.stat().st_mode & 0o777 for folder in (self.ours, self.folder)],
                         [0o700, 0o700])


class Actions(TrayTest):
    def test_open_shows_the_main_window_and_the_composer_opens_for_a_request_then_a_task(self):
        d = self.desktop
        tray = self.start()
        wait_for(lambda: d.reports("/me"), what="the hidden main window to load /me")
        self.assertFalse(d.viewable("main"))

        tray.click("Open velarto")
        wait_for(lambda: d.viewable("main"), what="the main window")

        tray.click("Create a request")
        wait_for(lambda: d.viewable("quick"), what="the quick composer")
        wait_for(lambda: self.composer_load("/me", "new=1&intent=request"),
                 what="the request composer page")
        self.assertEqual(d.title("quick"), "Create a request")

        tray.click("Add a task")
        wait_for(lambda: self.composer_load("/me/tasks", "new=1"), what="the task composer page")
        self.assertEqual(d.title("quick"), "Add a task")
        self.assertTrue(d.viewable("quick"))

    def test_open_at_login_follows_the_autostart_entry_and_quit_ends_with_status_0(self):
        d = self.desktop
        tray = self.start()
        self.assertTrue(self.autostart_entry().is_file(), "the first run writes the entry")
        self.assertTrue(self.login_marker().is_file())

        for state in (0, 1, 0):
            tray.click(OPEN_AT_LOGIN)
            wait_for(lambda: self.autostart_entry().is_file() == bool(state)
                     and tray.entry(OPEN_AT_LOGIN)["toggle-state"] == state,
                     what=f"launch at login {'on' if state else 'off'}")

        tray.click("Quit")
        self.assertEqual(d.exit_status(), 0)

        # The user's choice stands: a later run does not switch it on again.
        d.start_shell("--autostart")
        tray = d.tray()
        self.assertEqual(tray.entry(OPEN_AT_LOGIN)["toggle-state"], 0)
        self.assertFalse(self.autostart_entry().exists())


if __name__ == "__main__":
    unittest.main(verbosity=2)
